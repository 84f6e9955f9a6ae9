// Shell-link (.lnk) files: header, target ID list, link info, string data and extra data
// are walked with bounds checks, and the target path is taken from the link info (or,
// without link info, from the relative-path string). Any inconsistency means "no target".
#include "platform/os/shell_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/os/files.h"

namespace plat {
namespace {

constexpr uint32_t kHeaderSize = 0x4C;
constexpr uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// LinkFlags
constexpr uint32_t kHasIdList = 0x1;
constexpr uint32_t kHasLinkInfo = 0x2;
constexpr uint32_t kHasName = 0x4;
constexpr uint32_t kHasRelativePath = 0x8;
constexpr uint32_t kHasWorkingDir = 0x10;
constexpr uint32_t kHasArguments = 0x20;
constexpr uint32_t kHasIconLocation = 0x40;
constexpr uint32_t kIsUnicode = 0x80;
constexpr uint32_t kForceNoLinkInfo = 0x100;

// LinkInfoFlags
constexpr uint32_t kVolumeAndLocalBase = 0x1;
constexpr uint32_t kNetworkRelativeLink = 0x2;

// A window on the file image; every read is checked against its end.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t size() const { return m_size; }
    bool Has(size_t offset, size_t count) const {
        return offset <= m_size && count <= m_size - offset;
    }
    std::optional<uint16_t> U16(size_t offset) const {
        if (!Has(offset, 2)) {
            return std::nullopt;
        }
        return static_cast<uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
    }
    std::optional<uint32_t> U32(size_t offset) const {
        if (!Has(offset, 4)) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(m_data[offset]) |
               (static_cast<uint32_t>(m_data[offset + 1]) << 8) |
               (static_cast<uint32_t>(m_data[offset + 2]) << 16) |
               (static_cast<uint32_t>(m_data[offset + 3]) << 24);
    }
    // The part [offset, offset + count), or an empty window with ok false.
    std::optional<Bytes> Sub(size_t offset, size_t count) const {
        if (!Has(offset, count)) {
            return std::nullopt;
        }
        return Bytes(m_data + offset, count);
    }
    const uint8_t* data() const { return m_data; }

  private:
    const uint8_t* m_data;
    size_t m_size;
};

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ANSI strings of links come from the Western code page Windows-1252; our paths are UTF-8.
// Code points of 0x80..0x9F; 0 marks the five bytes that code page leaves undefined.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// `count` bytes of ANSI text (no NUL inside) as UTF-8; nullopt for a byte with no meaning.
std::optional<std::string> DecodeAnsi(const uint8_t* p, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = p[i];
        if (b == 0) {
            return std::nullopt;
        }
        uint32_t cp = b;
        if (b >= 0x80 && b < 0xA0) {
            cp = kCp1252High[b - 0x80];
            if (cp == 0) {
                return std::nullopt;
            }
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// `units` UTF-16LE code units (no NUL inside) as UTF-8; nullopt for unpaired surrogates.
std::optional<std::string> DecodeUtf16(const uint8_t* p, size_t units) {
    std::string out;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = p[2 * i] | (p[2 * i + 1] << 8);
        if (u == 0) {
            return std::nullopt;
        }
        if (u >= 0xD800 && u < 0xDC00) {
            if (i + 1 >= units) {
                return std::nullopt;
            }
            uint32_t low = p[2 * i + 2] | (p[2 * i + 3] << 8);
            if (low < 0xDC00 || low >= 0xE000) {
                return std::nullopt;
            }
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u < 0xE000) {
            return std::nullopt;
        }
        AppendUtf8(out, u);
    }
    return out;
}

// The NUL-terminated ANSI string at `offset` inside `area`.
std::optional<std::string> AnsiZ(const Bytes& area, uint32_t offset) {
    if (offset >= area.size()) {
        return std::nullopt;
    }
    const uint8_t* start = area.data() + offset;
    const void* nul = std::memchr(start, 0, area.size() - offset);
    if (nul == nullptr) {
        return std::nullopt;
    }
    return DecodeAnsi(start, static_cast<const uint8_t*>(nul) - start);
}

// The NUL-terminated UTF-16LE string at `offset` inside `area`.
std::optional<std::string> Utf16Z(const Bytes& area, uint32_t offset) {
    if (offset >= area.size()) {
        return std::nullopt;
    }
    size_t units = (area.size() - offset) / 2;
    const uint8_t* start = area.data() + offset;
    for (size_t i = 0; i < units; ++i) {
        if (start[2 * i] == 0 && start[2 * i + 1] == 0) {
            return DecodeUtf16(start, i);
        }
    }
    return std::nullopt;
}

bool IsDriveForm(const std::string& path) {
    return path.size() >= 3 &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && path[2] == '\\';
}

struct LinkInfo {
    Bytes area;
    uint32_t headerSize;
    uint32_t flags;
    uint32_t volumeIdOffset, localBaseOffset, networkOffset, suffixOffset;
    uint32_t localBaseOffsetUnicode = 0, suffixOffsetUnicode = 0;
};

std::optional<LinkInfo> ParseLinkInfo(const Bytes& file, size_t at) {
    auto size = file.U32(at);
    if (!size || *size < 0x1C) {
        return std::nullopt;
    }
    auto area = file.Sub(at, *size);
    if (!area) {
        return std::nullopt;
    }
    auto headerSize = area->U32(4);
    if (*headerSize < 0x1C || (*headerSize > 0x1C && *headerSize < 0x24) || *headerSize > *size) {
        return std::nullopt;
    }
    LinkInfo info{*area,          *headerSize,    *area->U32(8), *area->U32(12),
                  *area->U32(16), *area->U32(20), *area->U32(24)};
    if (*headerSize >= 0x24) {
        info.localBaseOffsetUnicode = *area->U32(28);
        info.suffixOffsetUnicode = *area->U32(32);
    }
    return info;
}

// A string of the link info, at an offset that must lie past the link info's header: an
// offset into the header would read the offset fields themselves as text.
std::optional<std::string> InfoString(const LinkInfo& info, uint32_t offset, bool unicode) {
    if (offset < info.headerSize) {
        return std::nullopt;
    }
    return unicode ? Utf16Z(info.area, offset) : AnsiZ(info.area, offset);
}

// The common path suffix, Unicode form preferred.
std::optional<std::string> Suffix(const LinkInfo& info) {
    if (info.suffixOffsetUnicode != 0) {
        return InfoString(info, info.suffixOffsetUnicode, true);
    }
    return InfoString(info, info.suffixOffset, false);
}

std::string LocalTarget(const LinkInfo& info) {
    // The volume ID must lie inside the link info even though the path does not need it.
    auto volumeSize = info.area.U32(info.volumeIdOffset);
    if (info.volumeIdOffset < info.headerSize || !volumeSize || *volumeSize < 0x10 ||
        !info.area.Has(info.volumeIdOffset, *volumeSize)) {
        return "";
    }
    std::optional<std::string> base = info.localBaseOffsetUnicode != 0
                                          ? InfoString(info, info.localBaseOffsetUnicode, true)
                                          : InfoString(info, info.localBaseOffset, false);
    std::optional<std::string> suffix = Suffix(info);
    if (!base || !suffix || !IsDriveForm(*base)) {
        return "";
    }
    return *base + *suffix;
}

std::string NetworkTarget(const LinkInfo& info) {
    if (info.networkOffset < info.headerSize) {
        return "";
    }
    auto size = info.area.U32(info.networkOffset);
    if (!size || *size < 0x14) {
        return "";
    }
    auto link = info.area.Sub(info.networkOffset, *size);
    if (!link) {
        return "";
    }
    // Its header is 0x14 bytes, or 0x1C with the Unicode offsets (a net name offset above
    // 0x14 says they are there); the names lie past it.
    uint32_t netNameOffset = *link->U32(8);
    const uint32_t linkHeader = netNameOffset > 0x14 ? 0x1C : 0x14;
    if (netNameOffset < linkHeader) {
        return "";
    }
    std::optional<std::string> name;
    if (netNameOffset > 0x14) {
        auto unicodeOffset = link->U32(0x14);
        if (!unicodeOffset || (*unicodeOffset != 0 && *unicodeOffset < linkHeader)) {
            return "";
        }
        name = *unicodeOffset != 0 ? Utf16Z(*link, *unicodeOffset) : AnsiZ(*link, netNameOffset);
    } else {
        name = AnsiZ(*link, netNameOffset);
    }
    std::optional<std::string> suffix = Suffix(info);
    if (!name || !suffix || name->size() < 3 || (*name)[0] != '\\' || (*name)[1] != '\\') {
        return "";
    }
    std::string target = *name;
    if (!suffix->empty() && target.back() != '\\') {
        target += '\\';
    }
    return target + *suffix;
}

// `relative` taken from the folder of the link file `linkPath`, with "." and ".." resolved
// where the folder allows.
std::string FromLinkFolder(std::string_view linkPath, const std::string& relative) {
    if (relative.empty()) {
        return "";
    }
    if (IsDriveForm(relative) || relative[0] == '\\') {
        return "";  // not a relative path: ignore it rather than guess
    }
    size_t cut = linkPath.find_last_of('\\');
    std::string joined = (cut == std::string_view::npos)
                             ? relative
                             : std::string(linkPath.substr(0, cut)) + "\\" + relative;
    // Resolve "." and ".." components; a drive root ("X:") is never climbed above.
    std::vector<std::string> parts;
    size_t i = 0;
    bool rooted = IsDriveForm(joined);
    while (i <= joined.size()) {
        size_t j = joined.find('\\', i);
        if (j == std::string::npos) {
            j = joined.size();
        }
        std::string part = joined.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty() && parts.back() != ".." && !(rooted && parts.size() == 1)) {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (size_t k = 0; k < parts.size(); ++k) {
        out += parts[k];
        if (k + 1 < parts.size() || (rooted && parts.size() == 1)) {
            out += '\\';
        }
    }
    return out;
}

}  // namespace

std::string ShellLinkTarget(const uint8_t* bytes, size_t size, std::string_view linkPath) {
    if (bytes == nullptr) {
        return "";
    }
    Bytes file(bytes, size);
    if (file.U32(0) != kHeaderSize || !file.Has(0, kHeaderSize) ||
        std::memcmp(bytes + 4, kLinkClsid, sizeof kLinkClsid) != 0) {
        return "";
    }
    const uint32_t flags = *file.U32(20);
    size_t pos = kHeaderSize;

    if (flags & kHasIdList) {
        auto listSize = file.U16(pos);
        if (!listSize || !file.Has(pos + 2, *listSize)) {
            return "";
        }
        size_t item = pos + 2, end = pos + 2 + *listSize;
        for (;;) {
            if (end - item < 2) {
                return "";  // no terminator inside the list
            }
            uint16_t itemSize = *file.U16(item);
            if (itemSize == 0) {
                break;
            }
            if (itemSize < 2 || itemSize > end - item) {
                return "";
            }
            item += itemSize;
        }
        pos = end;
    }

    // With HasLinkInfo the structure is there; ForceNoLinkInfo only says not to use it.
    std::optional<LinkInfo> info;
    if (flags & kHasLinkInfo) {
        info = ParseLinkInfo(file, pos);
        if (!info) {
            return "";
        }
        pos += info->area.size();
        if (flags & kForceNoLinkInfo) {
            info.reset();
        }
    }

    // String data, in flag order; only the relative path is kept.
    std::optional<std::string> relative;
    const size_t charBytes = (flags & kIsUnicode) ? 2 : 1;
    for (uint32_t bit :
         {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation}) {
        if (!(flags & bit)) {
            continue;
        }
        auto count = file.U16(pos);
        if (!count || !file.Has(pos + 2, *count * charBytes)) {
            return "";
        }
        if (bit == kHasRelativePath) {
            relative = charBytes == 2 ? DecodeUtf16(bytes + pos + 2, *count)
                                      : DecodeAnsi(bytes + pos + 2, *count);
            if (!relative) {
                return "";
            }
        }
        pos += 2 + *count * charBytes;
    }

    // Extra data blocks, up to the terminal block (size below 4).
    for (;;) {
        auto blockSize = file.U32(pos);
        if (!blockSize) {
            return "";
        }
        if (*blockSize < 4) {
            break;
        }
        if (*blockSize < 8 || !file.Has(pos, *blockSize)) {
            return "";
        }
        pos += *blockSize;
    }

    std::string target;
    if (info) {
        if (info->flags & kNetworkRelativeLink) {
            target = NetworkTarget(*info);
        } else if (info->flags & kVolumeAndLocalBase) {
            target = LocalTarget(*info);
        }
    } else if (relative) {
        target = FromLinkFolder(linkPath, *relative);
    }
    if (target.size() + 1 > static_cast<size_t>(kMaxPath)) {
        return "";
    }
    return target;
}

std::string ReadShellLink(std::string_view linkPath) {
    std::string path(linkPath);
    FileHandle file = FileOpen(path.c_str(), OpenMode::ReadExisting);
    if (file == kNoFile) {
        return "";
    }
    std::vector<uint8_t> bytes(kMaxShellLinkBytes + 1);
    uint32_t got = 0;
    bool ok = FileRead(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &got);
    int saved = errno;
    FileClose(file);
    errno = saved;
    if (!ok || got > kMaxShellLinkBytes) {
        return "";
    }
    return ShellLinkTarget(bytes.data(), got, linkPath);
}

}  // namespace plat
