/*
 * Compares a finished result with its input, and separately asks the pipeline's measurement for a
 * strength and scrub setting. Both functions open the files anew from their paths and report
 * failure by returning false, in which case the numbers they would hand back keep their old
 * values; ResultChange also gives the reason in why.
 */
#include "engine/unchanged.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/waveform.h"
#include "engine/run_rules.h"
#include "engine/wave_frames.h"
#include "engine/wave_sinks.h"
#include "engine/wide_frames.h"

bool ResultChange(const std::string& inputPath, const std::string& resultPath, double& rms,
                  double& inputRms, std::string& why) {
    std::string inputName = inputPath, resultName = resultPath;
    Waveform_ input, output;
    input.m_acceptFloat = output.m_acceptFloat = true;
    if (!input.OpenRead(inputName, 0) || !output.OpenRead(resultName, 0)) {
        why = "cannot be opened again to compare it with its result";
        return false;
    }
    // Both in the result's frame scale.
    const FrameFormat scale = FrameFormatOf(output);
    const std::unique_ptr<FrameSource> in = MakeFrameSource(input, scale);
    const std::unique_ptr<FrameSource> out = MakeFrameSource(output, scale);
    if (!in || !out || !in->Usable() || !out->Usable() || in->Channels() != out->Channels() ||
        in->Frames() != out->Frames()) {
        why = "its result does not have the input's length and channels";
        return false;
    }
    constexpr int32_t kBlock = 4096;
    const int channels = in->Channels();
    std::vector<unsigned char> inBlock(static_cast<size_t>(kBlock) * in->FrameBytes());
    std::vector<unsigned char> outBlock(static_cast<size_t>(kBlock) * out->FrameBytes());
    std::vector<float> a(kBlock), b(kBlock);
    double sum = 0.0, inputSum = 0.0;
    for (int64_t first = 0; first < in->Frames(); first += kBlock) {
        // The last block takes what is left: 10000 frames are read as 4096, 4096 and 1808.
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(kBlock, in->Frames() - first));
        if (in->Read(first, count, inBlock.data()) != count) {
            why = std::string("cannot be read again: ") + in->ReadFailure();
            return false;
        }
        if (out->Read(first, count, outBlock.data()) != count) {
            why = std::string("its result cannot be read back: ") + out->ReadFailure();
            return false;
        }
        for (int c = 0; c < channels; ++c) {
            in->Convert(inBlock.data(), count, c, a.data());
            out->Convert(outBlock.data(), count, c, b.data());
            for (int32_t i = 0; i < count; ++i) {
                // Widened before subtracting and squaring, so that the sums over a long file do
                // not lose small differences to float rounding.
                const double d = static_cast<double>(a[i]) - b[i];
                sum += d * d;
                inputSum += static_cast<double>(a[i]) * a[i];
            }
        }
    }
    // The mean runs over the samples of all channels together: differences of 3 in one and 4 in
    // the other channel of a single frame give sqrt(25 / 2), about 3.54. An empty file gives 0 for
    // both.
    const double samples = static_cast<double>(in->Frames()) * channels;
    rms = samples > 0 ? std::sqrt(sum / samples) : 0.0;
    inputRms = samples > 0 ? std::sqrt(inputSum / samples) : 0.0;
    return true;
}

bool SuggestSetting(const std::string& inputPath, const CleanSettings& settings,
                    const RealVector& window, const std::atomic<int>& stop, int& strength,
                    bool& scrub, int threads) {
    std::string path = inputPath;
    Waveform_ source;
    source.m_acceptFloat = settings.wideFormats;
    if (!source.OpenRead(path, 0)) {
        return false;
    }
    WaveformInput input(source, path);
    CleanJob job;
    job.input = &input;
    job.settings = settings;
    // Set on the job's own copy of the settings, so the caller's stay as they are.
    job.settings.autoStrength = true;
    job.settings.scrub = false;
    // The job holds only pointers to these, so the input, window and stop flag must live until
    // MeasureInput returns.
    job.window = &window;
    job.stopRequested = &stop;
    job.threads = threads;
    const CleanReport measured = MeasureInput(job);
    // A stopped run, or one that finished without a measurement, gives no suggestion.
    if (measured.end != CleanEnd::Completed || !measured.measured) {
        return false;
    }
    strength = measured.strength;
    scrub = measured.scrub;
    return true;
}
