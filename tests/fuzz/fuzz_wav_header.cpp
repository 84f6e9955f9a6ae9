// Fuzzes the WAV reader: OpenRead with its header walk, then frame reads, then a file
// written with the format that was read, which must read back with the same format.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/waveform.h"
#include "tests/fuzz/memory_file.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_wav_header: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemoryFile input("wav-in");
    static MemoryFile output("wav-out");
    input.Fill(data, size);

    Waveform_ source;
    std::string path = input.path();
    if (!source.OpenRead(path, 0)) {
        Check(source.m_error == Waveform_::ErrorHeader &&
                  source.m_errorDetail >= DetailOf(HeaderFault::Riff) &&
                  source.m_errorDetail <= DetailOf(HeaderFault::Data),
              "a refused file has a header error that names a part of the header");
        Check(source.Close() == 1, "Close after a refused header");
        return 0;
    }
    Check(source.m_channels >= 1 && source.m_bits >= 1 && source.m_frames >= 0,
          "an accepted format can be used");

    // Read a few chunks of frames in both ways; short counts at the end are fine.
    const int kFrames = std::max(1, std::min(1000, 65536 / source.m_channels));
    std::vector<int16_t> samples(static_cast<size_t>(kFrames) * source.m_channels * 3 + 8);
    int got = source.m_bits <= 8 ? source.Read8(kFrames, reinterpret_cast<uint8_t*>(samples.data()))
                                 : source.Read16(kFrames, samples.data());
    Check(got >= 0 && got <= kFrames, "frame count within what was asked");
    if (source.m_channels <= 8) {
        std::vector<std::vector<int16_t>> channels(source.m_channels,
                                                   std::vector<int16_t>(kFrames));
        std::vector<int16_t*> buffers;
        for (auto& c : channels) {
            buffers.push_back(c.data());
        }
        source.Seek(0, 0, 0);
        int delivered = source.ReadChannels(kFrames, buffers.data());
        Check(delivered >= 0 && delivered <= kFrames, "channel frames within what was asked");
    }

    // Write a file of that format and read its header back.
    Waveform_ target;
    target.m_channels = source.m_channels;
    target.m_bits = source.m_bits;
    target.m_sampleRate = source.m_sampleRate;
    target.m_frames = got;
    std::string outPath = output.path();
    Check(target.OpenWrite(outPath) == 1, "OpenWrite of a memory file");
    if (got > 0 && (source.m_bits == 8 || source.m_bits == 16)) {
        int put = source.m_bits == 8
                      ? target.Write8(got, reinterpret_cast<uint8_t*>(samples.data()))
                      : target.Write16(got, samples.data());
        Check(put == got, "all frames written");
    }
    Check(target.Close() == 1, "Close of the written file");

    Waveform_ back;
    std::string backPath = output.path();
    Check(back.OpenRead(backPath, 0) == 1, "the written file reads back");
    Check(back.m_channels == source.m_channels && back.m_bits == source.m_bits &&
              back.m_sampleRate == source.m_sampleRate,
          "the written format reads back");
    const int64_t dataBytes = int64_t{source.m_bytesPerSample} * source.m_channels * got;
    if (source.m_bits != 8 && source.m_bits != 16) {
        // Only the header was written: its count claims frames the file does not hold.
        Check(back.m_frames == 0, "a claim beyond the file is not believed");
    } else if (dataBytes < (int64_t{1} << 31)) {
        Check(back.m_frames == got, "the written frame count reads back");
    }
    Check(back.m_dataBytes <= back.m_dataClaimed && back.m_dataBytes >= 0,
          "the data taken is at most the claim");
    return 0;
}
