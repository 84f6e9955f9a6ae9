/*
 * Walks the chunks of a WAVE file and returns, as one byte string, those that do not describe or
 * hold the sound, each with its 8-byte header and padded to even length. OtherChunks reads through
 * a Reader, which owns the file handle and refuses any range outside the file. The walk ends
 * quietly at the first thing that does not fit, and what was gathered until then is returned.
 */
#include "audio/wav_chunks.h"

#include <cstring>
#include <vector>

#include "platform/os/files.h"

namespace {

// Little-endian, whatever the host's byte order: bytes 10 00 01 00 in hex give 65552.
uint32_t U32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A chunk identifier as writers make them: four printable ASCII characters.
bool LooksLikeId(const uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

class Reader {
  public:
    explicit Reader(const std::string& drivePath)
        : m_file(plat::FileOpen(drivePath.c_str(), plat::OpenMode::ReadExisting)) {
        // A length of -1 stands for a file that did not open; At then fails its range check before
        // using the handle.
        m_length = m_file == plat::kNoFile ? -1 : plat::FileLength64(m_file);
    }
    ~Reader() {
        if (m_file != plat::kNoFile) {
            plat::FileClose(m_file);
        }
    }
    int64_t Length() const { return m_length; }
    // Exactly `count` bytes at `offset`; false otherwise.
    bool At(int64_t offset, void* out, uint32_t count) {
        uint32_t done = 0;
        return offset >= 0 && offset + count <= m_length && offset < (int64_t{1} << 32) &&
               plat::FileSeek(m_file, static_cast<uint32_t>(offset)) &&
               plat::FileRead(m_file, out, count, &done) && done == count;
    }

  private:
    plat::FileHandle m_file;
    int64_t m_length = -1;
};

}  // namespace

std::string OtherChunks(const std::string& drivePath) {
    Reader file(drivePath);
    uint8_t head[12];
    // The first four bytes are not compared, so only the form type at offset 8 decides.
    if (file.Length() < 12 || !file.At(0, head, 12) || std::memcmp(head + 8, "WAVE", 4) != 0) {
        return {};
    }
    std::string carried;
    int64_t at = 12;
    uint8_t chunk[8];
    while (at + 8 <= file.Length() && file.At(at, chunk, 8)) {
        const int64_t size = U32(chunk + 4);
        const int64_t body = at + 8;
        if (!LooksLikeId(chunk) || body + size > file.Length()) {
            break;  // not a chunk, or one that claims more than the file holds
        }
        const bool sound = std::memcmp(chunk, "fmt ", 4) == 0 ||
                           std::memcmp(chunk, "fact", 4) == 0 ||
                           std::memcmp(chunk, "data", 4) == 0 || std::memcmp(chunk, "ds64", 4) == 0;
        if (!sound) {
            // Checked before the buffer is allocated, so a large size field cannot demand more
            // than kMaxCarriedBytes. The extra 1 allows for a pad byte even when the size is even.
            if (static_cast<int64_t>(carried.size()) + 8 + size + 1 > kMaxCarriedBytes) {
                break;
            }
            std::vector<char> bytes(static_cast<size_t>(size));
            if (size > 0 && !file.At(body, bytes.data(), static_cast<uint32_t>(size))) {
                break;
            }
            carried.append(reinterpret_cast<const char*>(chunk), 8);
            carried.append(bytes.data(), bytes.size());
            // The pad is added whether or not the source had one: a 5-byte body takes 8 + 5 + 1 =
            // 14 bytes here.
            if (size % 2 != 0) {
                carried.push_back('\0');
            }
        }
        at = body + size;
        if (size % 2 != 0) {
            // The pad byte, where the file has one: the next identifier starts after it.
            uint8_t next[5];
            // The byte is skipped only when no identifier starts at it and one starts right after,
            // so files written without padding are followed too.
            if (file.At(at, next, 5) && !LooksLikeId(next) && LooksLikeId(next + 1)) {
                ++at;
            }
        }
    }
    return carried;
}
