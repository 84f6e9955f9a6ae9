// What a cleaning did, as spectra over time: the input's, the result's and the removed part's
// (input minus result), gathered while the pipeline runs, without reading anything twice.
//
// A source and a target wrap the pipeline's own ends: the source hands every block it reads
// to the recorder (on the caller's thread, in file order), the target keeps each hop's
// overlap-added values until the hop is written. The channels are mixed to one (their mean)
// in the frame scale, and the three signals are cut into windows of kSpectrogramWindow
// samples (a Hann window each, no overlap), whose power spectra are summed into columns.
// Memory stays flat whatever the length: when the columns reach twice kSpectrogramColumns,
// each pair is merged into one and a column takes twice as many windows.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "dsp/vector.h"
#include "engine/frames.h"

inline constexpr int32_t kSpectrogramWindow = 2048;
inline constexpr int32_t kSpectrogramBins =
    kSpectrogramWindow / 2;  // 0 ... rate/2, without the top bin
inline constexpr int kSpectrogramColumns = 600;

enum SpectrogramPart { kInputPart = 0, kResultPart = 1, kRemovedPart = 2 };

class SpectrogramRecorder {
  public:
    // `fullScale`: the frame scale's full scale (32768, or 128 for an 8-bit result).
    SpectrogramRecorder(double rate, double fullScale);

    // The caller's thread, in order: mono samples of the input and of the result.
    void AddInput(const float* samples, int32_t count);
    void AddResult(const double* samples, int32_t count);
    // After the last hop: the samples of a last, partial window are analysed too.
    void Flush();
    // Forgets everything, for a reading from the first frame again.
    void Restart();

    double Rate() const { return m_rate; }
    // Columns gathered, and the input seconds that each stands for.
    int Columns() const { return static_cast<int>(m_columns.size()); }
    double SecondsPerColumn() const;
    double Seconds() const { return m_samples / m_rate; }
    // The mean power of bin k (0 ... kSpectrogramBins - 1) of `part` in column c, in dB of full
    // scale (a full-scale sine's peak bin reads about 0 dB); -inf for silence.
    double LevelDb(SpectrogramPart part, int column, int bin) const;

  private:
    struct Column {
        std::array<std::vector<float>, 3> power;  // summed |X|^2 per bin
        int windows = 0;                          // windows taken
        double weight = 0.0;  // their samples in whole windows: a last, partial one counts
                              // by its share, so that its zeros do not lower the mean
    };
    void AnalyseWindow(int32_t count);

    double m_rate, m_fullScale;
    int m_windowsPerColumn = 1;
    int64_t m_samples = 0;                       // result samples analysed or waiting
    std::deque<float> m_pendingInput;            // input samples whose result has not come yet
    std::array<std::vector<float>, 3> m_window;  // the window being filled
    int32_t m_filled = 0;
    std::vector<Column> m_columns;
    RealVector m_frame, m_hann;
    ComplexVector m_spectrum;
};

// The pipeline's source, passing everything through and handing the recorder what it reads.
class SpectrogramSource : public FrameSource {
  public:
    SpectrogramSource(FrameSource& inner, SpectrogramRecorder& recorder);

    bool Usable() const override { return m_inner.Usable(); }
    int Channels() const override { return m_inner.Channels(); }
    int64_t Frames() const override { return m_inner.Frames(); }
    int32_t FrameBytes() const override { return m_inner.FrameBytes(); }
    int32_t Read(int64_t first, int32_t count, void* block) override;
    const char* ReadFailure() const override { return m_inner.ReadFailure(); }
    void Convert(const void* block, int32_t count, int channel, float* out) const override {
        m_inner.Convert(block, count, channel, out);
    }

  private:
    FrameSource& m_inner;
    SpectrogramRecorder& m_recorder;
    std::vector<float> m_values, m_mono;
};

// The pipeline's target, passing everything through and handing the recorder each hop's
// values once the hop is written.
class SpectrogramTarget : public FrameTarget {
  public:
    SpectrogramTarget(FrameTarget& inner, SpectrogramRecorder& recorder);

    bool Usable() const override { return m_inner.Usable(); }
    int Channels() const override { return m_inner.Channels(); }
    int32_t FrameBytes() const override { return m_inner.FrameBytes(); }
    void Convert(const double* values, int32_t count, int channel, void* block) const override;
    int32_t Write(int32_t count, const void* block) override;
    bool CommitHop(int64_t frames) override { return m_inner.CommitHop(frames); }
    bool Finish(int64_t frames, bool completed) override;

  private:
    struct Held {
        const void* block = nullptr;
        std::vector<double> sum;  // the channels' values added up, by frame
        int channels = 0;         // channels added so far
    };
    FrameTarget& m_inner;
    SpectrogramRecorder& m_recorder;
    mutable std::mutex m_mutex;
    mutable std::vector<Held> m_held;  // one per block in flight
    std::vector<double> m_mono;
};
