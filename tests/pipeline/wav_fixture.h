// Test fixtures: PCM WAV files written and read byte by byte, independently of the
// program's own reader and writer, in a scratch folder that is removed afterwards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fixture {

inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A canonical 44-byte-header PCM WAV file. `data` holds the sample bytes as stored.
inline void WriteWav(const std::string& path, int channels, int bits, uint32_t rate,
                     const std::vector<uint8_t>& data, uint16_t formatTag = 1) {
    std::vector<uint8_t> out;
    const uint32_t blockAlign = channels * ((bits + 7) / 8);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLe(out, 36 + static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, formatTag, 2);
    PutLe(out, channels, 2);
    PutLe(out, rate, 4);
    PutLe(out, rate * blockAlign, 4);
    PutLe(out, blockAlign, 2);
    PutLe(out, bits, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

inline void WriteWav16(const std::string& path, int channels, const std::vector<int16_t>& samples,
                       uint32_t rate = 44100) {
    std::vector<uint8_t> data;
    for (int16_t s : samples) {
        PutLe(data, static_cast<uint16_t>(s), 2);
    }
    WriteWav(path, channels, 16, rate, data);
}

// Interleaved full-scale noise with both extremes in it, the same for the same seed.
inline std::vector<int16_t> Noise16(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(value(random));
    }
    if (count > 2) {
        samples[count / 3] = 32767;
        samples[count / 2] = -32768;
    }
    return samples;
}

// What a WAV file on disk says about itself and holds.
struct WavFile {
    bool valid = false;  // RIFF/WAVE with "fmt " and "data" chunks found
    int channels = 0;
    int bits = 0;
    uint32_t rate = 0;
    uint32_t dataBytes = 0;     // the "data" chunk's size field
    uint64_t bytesPresent = 0;  // sample bytes actually in the file after the data header
    std::vector<uint8_t> data;  // min(dataBytes, bytesPresent) bytes
    int64_t Frames() const { return channels * bits > 0 ? dataBytes / (channels * bits / 8) : -1; }
    std::vector<int16_t> Samples16() const {
        std::vector<int16_t> out(data.size() / 2);
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        }
        return out;
    }
};

inline uint32_t GetLe(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    }
    return v;
}

inline WavFile ReadWav(const std::string& path) {
    WavFile w;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
        return w;
    }
    bool haveFmt = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + at, b.begin() + at + 4);
        const uint32_t size = GetLe(b, at + 4, 4);
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= b.size()) {
            w.channels = static_cast<int>(GetLe(b, body + 2, 2));
            w.rate = GetLe(b, body + 4, 4);
            w.bits = static_cast<int>(GetLe(b, body + 14, 2));
            haveFmt = true;
        } else if (id == "data" && haveFmt) {
            w.dataBytes = size;
            w.bytesPresent = b.size() - body;
            const size_t take = std::min<uint64_t>(size, w.bytesPresent);
            w.data.assign(b.begin() + body, b.begin() + body + take);
            w.valid = true;
            return w;
        }
        at = body + size;
    }
    return w;
}

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::random_device seed;
        m_path = std::filesystem::temp_directory_path() /
                 ("tidalux-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string Path(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& Root() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

}  // namespace fixture
