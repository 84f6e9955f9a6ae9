#include "engine/pipeline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

#include "dsp/fft.h"
#include "dsp/kernels.h"

namespace {

// The first constant is 2 pi / 3800, the second 2^-13.
constexpr double kWindowStep = 0.0016534698176788383;
constexpr double kWindowScale = 0.0001220703125;

// Working state of one channel for one file.
struct Channel {
    RealVector frame;        // x: 3800 windowed samples, then zeros up to 4096
    ComplexVector spectrum;  // X = RealFft(x), attenuated in place by the kernel
    ComplexVector inverse;   // y = ComplexFft(X, -1); only the real parts are used
    ClarifyState state;      // S: the Clarify gains of the previous frame, -1 at the start
    float tail[kHopSize];    // y[1900 ... 3799].re of the previous frame
};

// Rounds down a value already clamped to the int16 range (so the conversion cannot
// overflow): the same result as floor, without a library call per sample.
inline int32_t FloorToInt(float v) {
    const int32_t t = static_cast<int32_t>(v);
    return (static_cast<float>(t) > v) ? t - 1 : t;
}

// The kernel that does nothing but make the spectrum Hermitian, as the real kernels do
// after their work: X[4096 - k] = conj(X[k]).
void MirrorOnly(ComplexVector& spectrum) {
    ComplexFloat* x = spectrum.Data();
    for (int32_t k = 1; k <= kFrameSize / 2; ++k) {
        x[kFrameSize - k].re = x[k].re;
        x[kFrameSize - k].im = -x[k].im;
    }
}

// The transforms keep their twiddle tables in process-wide caches that are not
// synchronised; the two channels of a stereo file run on two threads, so every transform
// call of the pipeline holds this lock. The kernels share nothing and run unlocked.
std::mutex& TransformLock() {
    static std::mutex lock;
    return lock;
}

// Runs one task on a thread of its own, once per Start, while the caller does something
// else until Wait. Used for the second channel: the channels of a frame are independent,
// and the kernel, which is most of the work, runs in parallel. Each channel's arithmetic is
// the same whichever thread does it, so the results are too.
class ChannelThread {
  public:
    explicit ChannelThread(std::function<void()> task) : m_task(std::move(task)) {
        try {
            m_thread = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            // No thread: Start runs the task itself, and the file is done on one thread.
        }
    }
    ~ChannelThread() {
        if (m_thread.joinable()) {
            m_quit = true;
            m_go.release();
            m_thread.join();
        }
    }
    void Start() {
        if (m_thread.joinable()) {
            m_go.release();
        } else {
            m_task();
        }
    }
    void Wait() {
        if (m_thread.joinable()) {
            m_done.acquire();
        }
    }

  private:
    void Loop() {
        for (;;) {
            m_go.acquire();
            if (m_quit) {
                return;
            }
            m_task();
            m_done.release();
        }
    }

    std::function<void()> m_task;
    std::binary_semaphore m_go{0}, m_done{0};
    bool m_quit = false;  // written before the last release of m_go
    std::thread m_thread;
};

bool Acceptable(const PipelineJob& job, int channels) {
    return job.source != nullptr && job.target != nullptr && job.window != nullptr &&
           job.window->Count() == kWindowSize && job.source->Usable() && job.target->Usable() &&
           job.source->Channels() == channels && job.target->Channels() == channels &&
           job.source->Frames() >= 0 && job.source->Frames() <= INT32_MAX;
}

template <int C>
PipelineResult RunFrames(const PipelineJob& job) {
    auto end = [&job](PipelineResult result) {
        if (job.progress) {
            job.progress(100.0);
        }
        if (job.finished) {
            job.finished();
        }
        return result;
    };
    if (!Acceptable(job, C)) {
        // Whatever output was opened for this job holds no frame; its header says so.
        if (job.target != nullptr) {
            job.target->Finish(0, false);
        }
        return end({PipelineEnd::Refused, 0});
    }

    FrameSource& source = *job.source;
    FrameTarget& target = *job.target;
    const float* w = job.window->Data();
    const int32_t length = static_cast<int32_t>(source.Frames());  // L

    auto channels = std::make_unique<Channel[]>(C);
    for (int c = 0; c < C; ++c) {
        if (!channels[c].frame.Resize(kFrameSize)) {
            return end({PipelineEnd::Refused, 0});
        }
        channels[c].frame.Fill(0.0);
    }
    std::vector<uint8_t> in(static_cast<size_t>(kWindowSize) * source.FrameBytes());
    std::vector<uint8_t> out(static_cast<size_t>(kHopSize) * target.FrameBytes());
    std::vector<double> sums(kHopSize);

    // One channel's frame from the samples read: convert, zero-fill, window, transform,
    // attenuate, transform back.
    int32_t frameIndex = 0, frameGot = 0;
    auto transformChannel = [&](int c) {
        Channel& ch = channels[c];
        float* x = ch.frame.Data();
        source.Convert(in.data(), frameGot, c, x + frameIndex);
        std::fill(x + frameIndex + frameGot, x + kFrameSize, 0.0f);
        for (int32_t i = 0; i < kWindowSize; ++i) {
            x[i] *= w[i];
        }
        {
            std::lock_guard<std::mutex> lock(TransformLock());
            ch.spectrum = RealFft(ch.frame);
        }
        switch (job.kernel) {
            case PipelineKernel::Gate:
                BasicGate(ch.spectrum, job.threshold);
                break;
            case PipelineKernel::Clarify:
                ClarifyMask(ch.spectrum, ch.state, job.threshold);
                break;
            case PipelineKernel::Identity:
                MirrorOnly(ch.spectrum);
                break;
        }
        std::lock_guard<std::mutex> lock(TransformLock());
        ch.inverse = ComplexFft(ch.spectrum, -1);
    };
    std::unique_ptr<ChannelThread> second;
    if (C == 2) {
        second = std::make_unique<ChannelThread>([&transformChannel] { transformChannel(1); });
    }

    PipelineResult result{PipelineEnd::Completed, 0};
    int64_t written = 0;
    int64_t pos = 0;  // input frame at the middle of the current frame
    for (;;) {
        if (job.stopRequested != nullptr && job.stopRequested->load(std::memory_order_relaxed)) {
            result.end = PipelineEnd::Stopped;
            break;
        }
        if (job.progress) {
            // A file of no frames has no fraction done until it is over.
            job.progress(length > 0 ? static_cast<double>(pos) * 100.0 / length : 0.0);
        }

        // The frame covers input frames pos - 1900 ... pos + 1899; before 0 it is silence.
        // Only frames before L are read: at pos 0 the frame starts at input frame 0, so a
        // file shorter than a hop must not be read past its data's end into whatever follows.
        const int32_t index = (pos == 0) ? kHopSize : 0;
        const int64_t first = (pos == 0) ? 0 : pos - kHopSize;
        const int32_t wanted = static_cast<int32_t>(
            std::max<int64_t>(0, std::min<int64_t>(kWindowSize - index, length - first)));
        if (wanted > 0 && source.Read(first, wanted, in.data()) < wanted) {
            result.end = PipelineEnd::ReadFailed;
            break;
        }

        frameIndex = index;
        frameGot = wanted;
        if (C == 2) {
            second->Start();
            transformChannel(0);
            second->Wait();
        } else {
            transformChannel(0);
        }

        if (pos > 0) {
            // The hop for input frames pos - 1900 ... pos - 1: the previous frame's second
            // half plus this frame's first half.
            const int32_t outCount =
                static_cast<int32_t>(std::min<int64_t>(kHopSize, length - written));
            for (int c = 0; c < C; ++c) {
                const float* tail = channels[c].tail;
                const ComplexFloat* y = channels[c].inverse.Data();
                for (int32_t j = 0; j < outCount; ++j) {
                    sums[j] = double(tail[j]) + double(y[j].re);
                }
                target.Convert(sums.data(), outCount, c, out.data());
            }
            // With the cache flushed after every hop, a full disk shows in the commit and not
            // in the write: the hop only counts once it is on disk.
            if (target.Write(outCount, out.data()) < outCount ||
                !target.CommitHop(written + outCount)) {
                result.end = PipelineEnd::WriteFailed;
                if (job.writeFailed) {
                    job.writeFailed();
                }
                break;
            }
            if (written == 0 && job.firstBlockWritten) {
                job.firstBlockWritten();
            }
            written += outCount;
        }
        for (int c = 0; c < C; ++c) {
            const ComplexFloat* y = channels[c].inverse.Data();
            for (int32_t j = 0; j < kHopSize; ++j) {
                channels[c].tail[j] = y[kHopSize + j].re;
            }
        }

        const int64_t previous = pos;
        pos += kHopSize;
        if (previous >= length) {
            break;  // the last frame was the first whose middle is at or past the end
        }
    }

    target.Finish(written, result.end == PipelineEnd::Completed);
    result.framesWritten = written;
    return end(result);
}

}  // namespace

bool FillAnalysisWindow(RealVector& window) {
    if (!window.Resize(kWindowSize)) {
        return false;
    }
    for (int32_t i = 0; i < kWindowSize; ++i) {
        window[i] = static_cast<float>((1.0 - std::cos(i * kWindowStep)) * kWindowScale);
    }
    return true;
}

float FrameValue8(uint8_t sample, int outputBits) {
    const int centred = static_cast<int>(sample) - 128;
    return static_cast<float>(outputBits == 16 ? centred * 256 : centred);
}

float FrameValue16(int16_t sample, int outputBits) {
    return outputBits == 8 ? static_cast<float>(sample * 0.00390625) : static_cast<float>(sample);
}

int16_t OutputSample16(float v) {
    if (v > 32767.0f) {
        return 32767;
    }
    if (v < -32768.0f) {
        return -32768;
    }
    return static_cast<int16_t>(FloorToInt(v));
}

uint8_t OutputSample8(float v) {
    if (v > 255.0f) {
        return 255;
    }
    if (v < 0.0f) {
        return 0;
    }
    return static_cast<uint8_t>(FloorToInt(v));
}

PipelineResult RunMono(const PipelineJob& job) {
    return RunFrames<1>(job);
}

PipelineResult RunStereo(const PipelineJob& job) {
    return RunFrames<2>(job);
}

PipelineResult RunPipeline(const PipelineJob& job) {
    if (job.source != nullptr && job.source->Channels() == 2) {
        return RunStereo(job);
    }
    return RunMono(job);
}
