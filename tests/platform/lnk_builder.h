// Builds shell-link (.lnk) file images from their documented layout, for tests and seeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/little_endian.h"

namespace lnk {

using le::Bytes;
using le::Put32;
using le::U16;
using le::U32;

inline void Ansi(Bytes& b, const std::string& s, bool nul = true) {
    b.insert(b.end(), s.begin(), s.end());
    if (nul) {
        b.push_back(0);
    }
}
// UTF-16LE of a UTF-8 string (BMP and supplementary planes).
inline void Utf16(Bytes& b, const std::u16string& s, bool nul = true) {
    for (char16_t c : s) {
        U16(b, c);
    }
    if (nul) {
        U16(b, 0);
    }
}

enum : uint32_t {
    kHasIdList = 0x1,
    kHasLinkInfo = 0x2,
    kHasName = 0x4,
    kHasRelativePath = 0x8,
    kHasWorkingDir = 0x10,
    kIsUnicode = 0x80,
    kForceNoLinkInfo = 0x100,
};

struct LinkInfo {
    std::string base, suffix;                      // ANSI strings
    std::optional<std::u16string> baseU, suffixU;  // Unicode strings (header size 0x24)
    std::optional<std::string> netName;            // network form instead of a local path
};

// Positions inside the image that tests want to break.
struct Layout {
    size_t linkInfo = 0;  // start of the link info
    size_t idList = 0;    // start of the ID list size field
    size_t strings = 0;   // start of the string data
    size_t extra = 0;     // start of the extra data
};

struct LinkParts {
    uint32_t extraFlags = 0;
    std::vector<Bytes> idItems;  // item bodies, each gets its size prefix
    std::optional<LinkInfo> info;
    std::vector<std::pair<uint32_t, std::u16string>> strings;  // flag bit, text, in order
    std::vector<Bytes> extraBlocks;                            // whole blocks (size field included)
};

inline Bytes BuildLinkInfo(const LinkInfo& li) {
    const bool unicode = li.baseU.has_value() || li.suffixU.has_value();
    const uint32_t headerSize = unicode ? 0x24 : 0x1C;
    Bytes b(headerSize, 0);
    const uint32_t flags = li.netName ? 0x2 : 0x1;
    Put32(b, 4, headerSize);
    Put32(b, 8, flags);
    if (!li.netName) {
        Put32(b, 12, static_cast<uint32_t>(b.size()));  // volume ID
        U32(b, 0x11);
        U32(b, 3);           // fixed drive
        U32(b, 0x12345678);  // serial
        U32(b, 0x10);        // label offset
        b.push_back(0);      // empty label
        Put32(b, 16, static_cast<uint32_t>(b.size()));
        Ansi(b, li.base);
    } else {
        Put32(b, 20, static_cast<uint32_t>(b.size()));
        size_t at = b.size();
        U32(b, 0);  // size, patched below
        U32(b, 0);  // flags
        U32(b, 0x14);
        U32(b, 0);
        U32(b, 0x20000);
        Ansi(b, *li.netName);
        Put32(b, at, static_cast<uint32_t>(b.size() - at));
    }
    Put32(b, 24, static_cast<uint32_t>(b.size()));
    Ansi(b, li.suffix);
    if (unicode) {
        if (li.baseU) {
            Put32(b, 28, static_cast<uint32_t>(b.size()));
            Utf16(b, *li.baseU);
        }
        if (li.suffixU) {
            Put32(b, 32, static_cast<uint32_t>(b.size()));
            Utf16(b, *li.suffixU);
        }
    }
    Put32(b, 0, static_cast<uint32_t>(b.size()));
    return b;
}

inline Bytes Build(const LinkParts& parts, Layout* layout = nullptr) {
    Layout where;
    uint32_t flags = parts.extraFlags;
    if (!parts.idItems.empty()) {
        flags |= kHasIdList;
    }
    if (parts.info) {
        flags |= kHasLinkInfo;
    }
    for (const auto& s : parts.strings) {
        flags |= s.first;
    }
    Bytes b;
    U32(b, 0x4C);
    const uint8_t clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    b.insert(b.end(), clsid, clsid + 16);
    U32(b, flags);
    b.resize(0x4C, 0);
    if (flags & kHasIdList) {
        where.idList = b.size();
        Bytes list;
        for (const Bytes& item : parts.idItems) {
            U16(list, static_cast<uint32_t>(item.size() + 2));
            list.insert(list.end(), item.begin(), item.end());
        }
        U16(list, 0);
        U16(b, static_cast<uint32_t>(list.size()));
        b.insert(b.end(), list.begin(), list.end());
    }
    if (parts.info) {
        where.linkInfo = b.size();
        Bytes li = BuildLinkInfo(*parts.info);
        b.insert(b.end(), li.begin(), li.end());
    }
    where.strings = b.size();
    for (const auto& s : parts.strings) {
        U16(b, static_cast<uint32_t>(s.second.size()));
        if (flags & kIsUnicode) {
            Utf16(b, s.second, false);
        } else {
            for (char16_t c : s.second) {
                b.push_back(static_cast<uint8_t>(c));
            }
        }
    }
    where.extra = b.size();
    for (const Bytes& block : parts.extraBlocks) {
        b.insert(b.end(), block.begin(), block.end());
    }
    U32(b, 0);  // terminal block
    if (layout != nullptr) {
        *layout = where;
    }
    return b;
}

}  // namespace lnk
