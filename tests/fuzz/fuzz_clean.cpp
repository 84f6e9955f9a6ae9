// Fuzzes the whole cleaning of one small file: the header, the frames, both kernels, the
// output's conversions and its writing, as tidalux-cli runs them.
//
// The first two bytes choose the settings, the rest is the input file:
//   byte 0  bit 0 Clarify, bit 1 Scrub, bit 2 the wide formats (24/32-bit, float),
//           bits 3-5 the output width, bit 6 also run on two worker threads
//   byte 1  strength (modulo 101)
// A completed cleaning must give a well-formed output that reads back with the source's
// frames, channels and rate, and the pooled run the same bytes as the serial one.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/clean.h"
#include "engine/pipeline.h"
#include "engine/wave_sinks.h"
#include "engine/wide_frames.h"
#include "tests/fuzz/memory_file.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_clean: %s\n", what);
        std::abort();
    }
}

const RealVector& Window() {
    static RealVector window;
    static const bool filled = FillAnalysisWindow(window);
    Check(filled, "the analysis window");
    return window;
}

struct Run {
    CleanReport result;
    std::vector<uint8_t> output;  // the output file's bytes when the cleaning completed
};

std::vector<uint8_t> Contents(const std::string& hostPath) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(hostPath.c_str(), "rb")) {
        uint8_t buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        std::fclose(f);
    }
    return bytes;
}

Run Clean(MemoryFile& input, MemoryFile& output, const CleanSettings& settings, int threads) {
    Run run;
    Waveform_ source;
    source.m_acceptFloat = settings.wideFormats;
    std::string path = input.path();
    if (!source.OpenRead(path, 0)) {
        run.result.end = CleanEnd::Unsupported;
        return run;
    }
    const int64_t sourceFrames = source.m_frames;
    Waveform_ target;
    std::atomic<int> stop{0};
    output.Fill(nullptr, 0);
    WaveformInput in(source, path);
    WaveFileSink sink(target, output.path(), HeaderCommits::AtEnd);
    CleanJob job;
    job.input = &in;
    job.result = &sink;
    job.settings = settings;
    job.window = &Window();
    job.stopRequested = &stop;
    job.threads = threads;
    run.result = CleanOne(job);
    source.Close();
    const CleanEnd end = run.result.end;
    Check(end == CleanEnd::Completed || end == CleanEnd::Unsupported || end == CleanEnd::ReadFailed,
          "no stop, no write failure, no creation failure on a memory file");
    Check(end == CleanEnd::Completed || !run.result.reason.empty(), "a refusal says why");
    if (end != CleanEnd::Completed) {
        return run;
    }
    Check(run.result.framesWritten == sourceFrames, "every input frame is in the output");
    const int channels = run.result.output.channels;
    const int sampleBytes = (run.result.output.bits + 7) / 8;
    const double rate = run.result.output.rate;

    // The output reads back as what was written.
    Waveform_ back;
    back.m_acceptFloat = true;
    std::string out = output.path();
    Check(back.OpenRead(out, 0) == 1, "the output is a WAV file");
    Check(back.m_channels == channels && back.m_bytesPerSample == sampleBytes &&
              back.m_sampleRate == rate && back.m_frames == sourceFrames,
          "the output's header states what was written");
    Check(back.m_dataClaimed == back.m_dataBytes, "the output holds what its header claims");
    back.Close();
    run.output = Contents(output.hostPath());
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile input("clean-in");
    static MemoryFile output("clean-out");
    if (size < 2) {
        return 0;
    }
    static const int kWidths[8] = {16, 8, 0, 24, 32, kOutFloat, kOutDefault, 16};
    CleanSettings settings;
    settings.clarify = (data[0] & 1) != 0;
    settings.scrub = (data[0] & 2) != 0;
    settings.wideFormats = (data[0] & 4) != 0;
    settings.outBits = kWidths[(data[0] >> 3) & 7];
    settings.strength = data[1] % 101;
    const bool pooled = (data[0] & 0x40) != 0;
    input.Fill(data + 2, size - 2);

    const Run serial = Clean(input, output, settings, 1);
    if (pooled && serial.result.end == CleanEnd::Completed) {
        const Run parallel = Clean(input, output, settings, 2);
        Check(parallel.result.end == CleanEnd::Completed, "the pooled run completes too");
        Check(parallel.output == serial.output, "the pooled run gives the same bytes");
    }
    return 0;
}
