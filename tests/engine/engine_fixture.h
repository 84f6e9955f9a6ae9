// WAV files of every format the engine reads, written byte by byte (plain or extensible
// headers), and one cleaning of a file through CleanOne.
#pragma once

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/clean.h"
#include "engine/pipeline.h"
#include "engine/wave_sinks.h"
#include "engine/wide_frames.h"
#include "platform/os/files.h"
#include "tests/pipeline/wav_fixture.h"

namespace enginefix {

using fixture::PutLe;

// Whatever is not named here counts as 4 bytes: Signed32 and Float32, but Other as well.
inline int BytesOf(SampleFormat f) {
    return f == SampleFormat::Unsigned8  ? 1
           : f == SampleFormat::Signed16 ? 2
           : f == SampleFormat::Signed24 ? 3
                                         : 4;
}

// Samples in the 16-bit frame scale, stored in `format` (the value * 256 for 24 bits, * 65536
// for 32, / 32768 for float; callers pass values that those hold exactly).
inline std::vector<uint8_t> Encode(const std::vector<double>& values, SampleFormat format) {
    std::vector<uint8_t> data;
    for (double v : values) {
        switch (format) {
            case SampleFormat::Unsigned8:
                // Unsigned samples have their zero at 128: -32768 gives 0, 0 gives 128 and 32512
                // gives 255. From 32640 on the sum rounds to 256, which no longer fits a byte, so
                // values must stay below that.
                data.push_back(static_cast<uint8_t>(std::lround(v / 256) + 128));
                break;
            case SampleFormat::Signed16:
                PutLe(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))), 2);
                break;
            case SampleFormat::Signed24:
                // Only the low three bytes are stored: -1 becomes -256, or 0xFFFFFF00, and is
                // written as 00 FF FF.
                PutLe(data, static_cast<uint32_t>(std::llround(v * 256)), 3);
                break;
            case SampleFormat::Signed32:
                // The product needs a value below 32768 to fit 32 bits; -32768 gives exactly the
                // lowest int32_t.
                PutLe(data, static_cast<uint32_t>(static_cast<int32_t>(std::llround(v * 65536))),
                      4);
                break;
            case SampleFormat::Float32: {
                const float f = static_cast<float>(v / 32768);
                uint32_t u;
                // Copies the bits of the float rather than converting its value: 16384 becomes 0.5
                // and is stored as 0x3F000000.
                std::memcpy(&u, &f, 4);
                PutLe(data, u, 4);
                break;
            }
            case SampleFormat::Other:
                break;
        }
    }
    return data;
}

// A WAV file of `format`, with a plain 16-byte "fmt " or an extensible one.
inline void WriteFile(const std::string& path, int channels, SampleFormat format,
                      const std::vector<uint8_t>& data, bool extensible, uint32_t rate = 44100) {
    const int bits = BytesOf(format) * 8;
    // The WAVE format codes: 3 is IEEE float, 1 is integer PCM.
    const uint16_t code = format == SampleFormat::Float32 ? 3 : 1;
    if (!extensible) {
        fixture::WriteWav(path, channels, bits, rate, data, code);
        return;
    }
    std::vector<uint8_t> out;
    const uint32_t align = channels * (bits / 8);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes. The 60 are 4 for "WAVE", 8 + 40 for the "fmt
    // " chunk and 8 for the header of "data".
    PutLe(out, 60 + static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The 16 bytes of a plain format, 2 for the size of the extension and its 22 bytes. A field
    // added or dropped below must change this number and the 60 above.
    PutLe(out, 40, 4);
    // Marks the format as extensible; the real code follows in the subformat.
    PutLe(out, 0xFFFE, 2);
    PutLe(out, channels, 2);
    PutLe(out, rate, 4);
    PutLe(out, rate * align, 4);
    PutLe(out, align, 2);
    PutLe(out, bits, 2);
    PutLe(out, 22, 2);
    PutLe(out, bits, 2);
    // The speaker mask: front centre for mono, front left and right for any other channel count.
    PutLe(out, channels == 1 ? 0x4 : 0x3, 4);
    // The code opens the 16-byte subformat identifier; the 14 bytes after it are the same for PCM
    // and float.
    PutLe(out, code, 2);
    out.insert(out.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
                           0x9B, 0x71});
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// Every sample of a file read back by the fixture's reader, in the 16-bit frame scale.
inline std::vector<double> Decode(const fixture::WavFile& w, SampleFormat format) {
    std::vector<double> out;
    const int b = BytesOf(format);
    // Stops before an incomplete sample at the end, so a cut file yields only its whole samples.
    for (size_t at = 0; at + b <= w.data.size(); at += b) {
        const uint32_t u = fixture::GetLe(w.data, at, b);
        switch (format) {
            case SampleFormat::Unsigned8:
                out.push_back((static_cast<int>(u) - 128) * 256.0);
                break;
            case SampleFormat::Signed16:
                out.push_back(static_cast<int16_t>(u));
                break;
            case SampleFormat::Signed24:
                // The shift left brings the sign bit of the 24 to the top, and the signed shift
                // back spreads it: 0xFFFF00 becomes -256 and then -1, the value Encode started
                // from.
                out.push_back((static_cast<int32_t>(u << 8) >> 8) / 256.0);
                break;
            case SampleFormat::Signed32:
                out.push_back(static_cast<int32_t>(u) / 65536.0);
                break;
            case SampleFormat::Float32: {
                float f;
                std::memcpy(&f, &u, 4);
                out.push_back(f * 32768.0);
                break;
            }
            case SampleFormat::Other:
                break;
        }
    }
    return out;
}

// The window is computed on the first call and shared by every later one. The reference stays
// valid until the program ends, so jobs may hold its address.
inline const RealVector& Window() {
    static RealVector window = [] {
        RealVector w;
        FillAnalysisWindow(w);
        return w;
    }();
    return window;
}

inline std::string Drive(const std::string& host) {
    std::string drive;
    plat::ToDrivePath(host, drive);
    return drive;
}

// Cleans `inHost` into `outHost` (and the residue into `residueHost` when it is not empty)
// as tidalux-cli does, with results that are kept only when the cleaning completed.
inline CleanReport Clean(const std::string& inHost, const std::string& outHost,
                         const CleanSettings& settings, const std::string& residueHost = "") {
    // Declared before the input and the sinks that are built on them, so they are destroyed after
    // them.
    Waveform_ source, target, residue;
    source.m_acceptFloat = true;
    std::string in = Drive(inHost);
    CleanReport report;
    if (!source.OpenRead(in, 0)) {
        // No sink exists yet, so nothing is created. The end keeps the default of CleanReport, and
        // only the reason tells this case apart.
        report.reason = "cannot open";
        return report;
    }
    std::atomic<int> stop{0};
    WaveformInput input(source, in);
    WaveFileSink result(target, Drive(outHost), HeaderCommits::AtEnd);
    // Built even when no residue is wanted; the null job.residue below is what keeps it out of the
    // run.
    WaveFileSink difference(residue, residueHost.empty() ? "" : Drive(residueHost),
                            HeaderCommits::AtEnd);
    CleanJob job;
    job.input = &input;
    job.result = &result;
    job.residue = residueHost.empty() ? nullptr : &difference;
    job.settings = settings;
    job.window = &Window();
    job.stopRequested = &stop;
    return CleanOne(job);
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    // Binary mode keeps line ends as they are, so files can be compared byte for byte. A file that
    // cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gaussian noise of standard deviation `sigma` (16-bit scale), `count` values, seeded.
inline std::vector<double> Gaussian(size_t count, double sigma, uint32_t seed) {
    // One seed repeats the same values within a build, but normal_distribution may differ between
    // standard libraries, so exact values should not be written into tests.
    std::mt19937 random(seed);
    std::normal_distribution<double> value(0.0, sigma);
    std::vector<double> out(count);
    for (double& v : out) {
        v = value(random);
    }
    return out;
}

}  // namespace enginefix
