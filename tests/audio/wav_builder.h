// Byte-level WAV files laid out as other tools write them, and small file helpers.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/little_endian.h"

namespace wav {

using le::Bytes;
using le::Get16;
using le::Get32;
using le::U16;
using le::U32;

inline void Id(Bytes& b, const char* id) {
    b.insert(b.end(), id, id + 4);
}

// A "fmt " body: 16 bytes, or 18 with the extra-size field.
inline Bytes Fmt(uint32_t channels, uint32_t rate, int bits, uint32_t tag = 1, bool extra = false) {
    Bytes b;
    const uint32_t align = channels * ((bits + 7) / 8);
    U16(b, tag);
    U16(b, channels);
    U32(b, rate);
    U32(b, rate * align);
    U16(b, align);
    U16(b, static_cast<uint16_t>(bits));
    if (extra) {
        U16(b, 0);
    }
    return b;
}

// An extensible "fmt " body (format tag 0xFFFE, 40 bytes): the PCM fields, then the
// extra size 22, the valid bits, the channel mask and the sub-format identifier whose code
// is `subFormat` (1 PCM, 3 float). `tail0` replaces the identifier's first fixed byte.
inline Bytes FmtExtensible(uint32_t channels, uint32_t rate, int bits, uint16_t subFormat = 1,
                           uint8_t tail0 = 0x00) {
    Bytes b = Fmt(channels, rate, bits, 0xFFFE);
    U16(b, 22);
    U16(b, static_cast<uint16_t>(bits));
    U32(b, channels == 1 ? 0x4 : 0x3);
    U16(b, subFormat);
    const uint8_t tail[14] = {tail0, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00,  0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 14);
    return b;
}

// A chunk; `statedSize` replaces the body's real size in the size field when given.
inline Bytes Chunk(const char* id, const Bytes& body, int64_t statedSize = -1, bool pad = false) {
    Bytes b(id, id + 4);  // as in Riff
    U32(b,
        statedSize >= 0 ? static_cast<uint32_t>(statedSize) : static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && body.size() % 2 == 1) {
        b.push_back(0);
    }
    return b;
}

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Riff(const std::vector<Bytes>& chunks, const char* riff = "RIFF",
                  const char* wave = "WAVE") {
    // Made with its first four bytes: g++ 12 under ThreadSanitizer takes an insert into an
    // empty vector for an overflow (-Wstringop-overflow, a false positive).
    Bytes b(riff, riff + 4);
    U32(b, 0);
    Id(b, wave);
    for (const Bytes& c : chunks) {
        b.insert(b.end(), c.begin(), c.end());
    }
    const uint32_t size = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    return b;
}

// What a recorder writes about a recording, before and after its sound: a broadcast
// extension, LIST/INFO of odd size, cue points, iXML of odd size and a sampler chunk. The
// sound goes between `before` and `after`; `carried` is what a result must hold after its
// own data chunk: every one of them in file order, each odd body padded.
struct Metadata {
    Bytes before, after, carried;
};
inline Metadata RecorderChunks(bool padded) {
    const Bytes bext(602, 'b');
    const Bytes info = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5,
                        0,   0,   0,   't', 'a', 'k', 'e', '1'};
    const Bytes cue = {1,   0,   0, 0, 1, 0, 0, 0, 0, 0, 0,    0, 'd', 'a',
                       't', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0,   0};
    const Bytes ixml = {'<', 'B', 'W', 'F', 'X', 'M', 'L', '/', '>'};
    const Bytes smpl(36, 's');
    Metadata m;
    m.before = Cat(Chunk("bext", bext), Chunk("LIST", info, -1, padded));
    m.after = Cat(Cat(Chunk("cue ", cue), Chunk("iXML", ixml, -1, padded)), Chunk("smpl", smpl));
    m.carried = Cat(Cat(Cat(Chunk("bext", bext), Chunk("LIST", info, -1, true)),
                        Cat(Chunk("cue ", cue), Chunk("iXML", ixml, -1, true))),
                    Chunk("smpl", smpl));
    return m;
}

// "" when `result` is our writer's 58-byte header, its data, then (after a pad byte when the
// data's size is odd) exactly `carried`, with a RIFF size that counts them; else what is
// wrong.
inline std::string CarriedAfterData(const Bytes& result, const Bytes& carried) {
    if (result.size() < 58 || std::string(result.begin() + 38, result.begin() + 42) != "fact" ||
        std::string(result.begin() + 50, result.begin() + 54) != "data" ||
        Get32(result, 16) != 18) {
        return "not our 58-byte header";
    }
    const size_t data = Get32(result, 54), end = 58 + data + data % 2;
    if (Get32(result, 4) != result.size() - 8) {
        return "the RIFF size does not count the whole file";
    }
    if (result.size() < end ||
        Bytes(result.begin() + static_cast<long>(end), result.end()) != carried) {
        return "the chunks after the data are not the input's";
    }
    return "";
}

inline Bytes Slurp(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void Spit(const std::string& host, const Bytes& bytes) {
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// Runs `body` in a child process whose files may not grow beyond `limitBytes` (SIGXFSZ
// ignored, so writes come back short) and returns the text the body produced.
inline std::string WithFileSizeLimit(rlim_t limitBytes, const std::function<std::string()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return "pipe failed";
    }
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {limitBytes, limitBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string out = body();
        ssize_t ignored = write(pipeFds[1], out.data(), out.size());
        (void)ignored;
        _exit(0);
    }
    close(pipeFds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out += " [child did not exit cleanly]";
    }
    return out;
}

}  // namespace wav
