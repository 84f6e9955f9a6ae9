#include "engine/pipeline.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/fft.h"
#include "dsp/kernels.h"
#include "engine/work_pool.h"

namespace {

// The first constant is 2 pi / 3800, the second 2^-13.
constexpr double kWindowStep = 0.0016534698176788383;
constexpr double kWindowScale = 0.0001220703125;

// Frames in flight per worker thread: enough that every worker finds a frame to transform
// while the ordered steps and the file wait for the oldest one.
constexpr int kSlotsPerThread = 4;
constexpr int kMaxSlots = 64;

// The kernel that does nothing but make the spectrum Hermitian, as the real kernels do
// after their work: X[4096 - k] = conj(X[k]).
void MirrorOnly(ComplexVector& spectrum) {
    ComplexFloat* x = spectrum.Data();
    for (int32_t k = 1; k <= kFrameSize / 2; ++k) {
        x[kFrameSize - k].re = x[k].re;
        x[kFrameSize - k].im = -x[k].im;
    }
}

bool Acceptable(const PipelineJob& job, int channels) {
    return job.source != nullptr && job.target != nullptr && job.window != nullptr &&
           job.window->Count() == kWindowSize && job.source->Usable() && job.target->Usable() &&
           job.source->Channels() == channels && job.target->Channels() == channels &&
           (job.source->Frames() == kUnknownFrames ||
            (job.source->Frames() >= 0 && job.source->Frames() <= INT32_MAX));
}

// Frames in flight: kSlotsPerThread per thread for one or two channels; a frame of more
// channels keeps as many threads busy with fewer frames, so their memory stays that of
// stereo's.
int SlotsFor(int threads, int channels) {
    return std::clamp(kSlotsPerThread * threads * 2 / std::max(channels, 2) + 2, 4, kMaxSlots);
}

// Runs on the process's pool at this moment (several files cleaned at once).
std::atomic<int> g_runsOnProcessPool{0};

// Frames in flight of a run: those of its share of the pool's threads (all of them, or an
// equal part when other runs share the pool: their frames keep the threads busy too), and
// no more than the file has frames. `sharing`, when not null, counts this run in.
int SlotCount(int threads, int channels, int64_t length, std::atomic<int>* sharing) {
    const int runs = sharing != nullptr ? sharing->fetch_add(1) + 1 : 1;
    int slots = SlotsFor(std::max(1, threads / runs), channels);
    if (length != kUnknownFrames) {
        slots =
            static_cast<int>(std::min<int64_t>(slots, std::max<int64_t>(length / kHopSize + 3, 4)));
    }
    return slots;
}

// One file through the frame loop, frame f having its middle at input frame pos = 1900 f.
//
// Each frame and channel goes through four steps:
//   Transform  read samples to frame values, window, RealFft, and BasicGate, or Clarify's
//              magnitudes, harmonic protection and ratios (ClarifyRatios)
//   Smooth     Clarify only: the gains against the previous frame's (ClarifySmooth)
//   Inverse    Clarify's scaling and mirror (ApplyRatios), the inverse ComplexFft
//   Overlap    hop f = the second half of frame f - 1 plus the first half of frame f,
//              converted to output samples (frames f >= 1)
// Transform and Inverse of different frames are independent and run on any thread at once;
// Smooth and Overlap run frame after frame for each channel, one frame at a time. The
// caller's thread reads the samples and writes the hops, both in file order, and runs steps
// itself whenever it has nothing of its own to do; with one thread it does everything, and
// the run is the plain serial loop.
//
// Every value is computed by the same operations whichever thread computes it, so the
// output is the same bits for any number of threads. Frames live in a ring of slots: frame f
// takes slot f % K when it is read and gives it back once hop f + 1 is written (its second
// half is part of that hop), so memory does not grow with the file.
class FrameRun {
  public:
    // threads: 0 runs the frames on the process's pool; 1 on the caller's thread alone;
    // more on a pool of its own with threads - 1 workers (tests, benchmarks).
    FrameRun(const PipelineJob& job, int channels, int threads)
        : m_ownPool(threads > 0 ? std::make_unique<WorkPool>(threads - 1) : nullptr),
          m_pool(m_ownPool ? *m_ownPool : WorkPool::Process()),
          m_group(m_pool),
          m_job(job),
          m_source(*job.source),
          m_target(*job.target),
          m_channels(channels),
          m_length(job.source->Frames()),
          // The first frame whose middle is at or past the end is the last; a stream's is
          // known when its end has been read.
          m_lastFrame(m_length == kUnknownFrames ? INT64_MAX
                                                 : (m_length + kHopSize - 1) / kHopSize),
          m_sharing(m_ownPool ? nullptr : &g_runsOnProcessPool),
          m_slotCount(SlotCount(m_pool.Workers() + 1, channels, job.source->Frames(), m_sharing)),
          m_state(channels) {}

    // The tasks still queued or running refer to the frames: m_group waits for them first.
    ~FrameRun() {
        m_group.Wait();
        if (m_sharing != nullptr) {
            m_sharing->fetch_sub(1);
        }
    }

    // False when the frames' memory cannot be had.
    bool Prepare() {
        try {
            m_slots = std::make_unique<Slot[]>(m_slotCount);
            for (int s = 0; s < m_slotCount; ++s) {
                Slot& slot = m_slots[s];
                slot.ch.resize(m_channels);
                slot.in.resize(static_cast<size_t>(kHopSize) * m_source.FrameBytes());
                slot.out.resize(static_cast<size_t>(kHopSize) * m_target.FrameBytes());
                for (int c = 0; c < m_channels; ++c) {
                    if (!slot.ch[c].frame.Resize(kFrameSize)) {
                        return false;
                    }
                    slot.ch[c].sums.resize(kHopSize);
                    if (m_job.kernel == PipelineKernel::Clarify) {
                        slot.ch[c].gain.resize(kSpectrumBins);
                    }
                }
            }
            for (int stage = 0; stage < kOrderedStages; ++stage) {
                m_ordered[stage] = std::make_unique<Ordered[]>(m_channels);
                for (int c = 0; c < m_channels; ++c) {
                    m_ordered[stage][c].arrived.assign(m_slotCount, 0);
                }
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    PipelineResult Run();

  private:
    enum Stage { Transform, Smooth, Inverse, Overlap };
    static constexpr int kOrderedStages = 2;  // Smooth and Overlap, by their index below

    struct Task {
        Stage stage;
        int64_t frame;
        int channel;
    };

    struct ChannelFrame {
        RealVector frame;          // x: 3800 windowed samples, then zeros up to 4096
        ComplexVector spectrum;    // X = RealFft(x), attenuated in place by the kernel
        ComplexVector inverse;     // y = ComplexFft(X, -1); only the real parts are used
        std::vector<double> sums;  // the hop this frame completes, before conversion
        std::vector<double> gain;  // Clarify: bin k's ratio, then its gain (kSpectrumBins)
    };

    struct Slot {
        int32_t got = 0;               // samples read: the frame's second half, up to 1900
        std::vector<uint8_t> in;       // the samples read, as the source stores them
        std::vector<uint8_t> out;      // the hop's output samples, as the target stores them
        std::vector<ChannelFrame> ch;  // one per channel
    };

    // A step that runs frame after frame for one channel: frames arrive in any order and
    // are taken in order by whichever thread holds the turn. Each has its own lock (and
    // cache line), so that the channels' steps and the queue do not wait for each other.
    struct alignas(64) Ordered {
        std::mutex mutex;               // guards running and arrived, and the turn's steps
        std::atomic<int64_t> next = 0;  // the frame whose turn it is; written under the mutex
        bool running = false;           // a thread is taking frames
        std::vector<char> arrived;      // by slot: the frame in it is ready for this step
        std::atomic<int> holders = 0;   // debug builds: the threads inside the turn
    };

    Slot& SlotOf(int64_t frame) { return m_slots[frame % m_slotCount]; }
    const Slot& SlotOf(int64_t frame) const { return m_slots[frame % m_slotCount]; }

    // Hands a step to the pool.
    void Queue(const Task& task) {
        m_group.Submit([this, task] { Execute(task); });
    }

    // The caller's thread sleeps until hop `frame` is ready, unless it is already.
    void AwaitHop(int64_t frame) {
        std::unique_lock<std::mutex> lock(m_callerMutex);
        m_callerAwaits.store(frame);
        // Seen after the store above: a worker that made the hop ready before it will not
        // have seen the store, and one that makes it ready after it will wake this thread.
        if (!HopReady(frame)) {
            m_caller.wait(lock);
        }
        m_callerAwaits.store(-1);
    }

    // After a channel's Overlap (its `next` stored): wakes the caller's thread if it sleeps
    // for a hop that is now ready.
    void NotifyCaller() {
        int64_t awaited = m_callerAwaits.load();
        if (awaited >= 0 && HopReady(awaited) &&
            m_callerAwaits.compare_exchange_strong(awaited, -1)) {
            std::lock_guard<std::mutex> lock(m_callerMutex);
            m_caller.notify_one();
        }
    }

    // Called without any lock held.
    void Execute(const Task& task) {
        Slot& slot = SlotOf(task.frame);
        ChannelFrame& ch = slot.ch[task.channel];
        switch (task.stage) {
            case Transform:
                TransformFrame(task.frame, slot, ch, task.channel);
                // The frame's data is in this thread's cache: it goes on here when it can.
                if (m_job.kernel != PipelineKernel::Clarify ||
                    Arrive(Smooth, task.frame, task.channel)) {
                    InverseFrame(ch);
                    Arrive(Overlap, task.frame, task.channel);
                }
                break;
            case Inverse:
                InverseFrame(ch);
                Arrive(Overlap, task.frame, task.channel);
                break;
            case Smooth:
            case Overlap:
                break;  // not queued: Arrive runs them
        }
    }

    // One channel's frame from the samples read: convert, zero-fill, window, transform, and
    // the kernels that need no other frame.
    void TransformFrame(int64_t frame, Slot& slot, ChannelFrame& ch, int c) {
        float* x = ch.frame.Data();
        const float* w = m_job.window->Data();
        // The first half: frame - 1's samples (its slot is given back only after this
        // frame's hop is written); frame 0 starts with a hop of silence.
        const Slot* previous = frame > 0 ? &SlotOf(frame - 1) : nullptr;
        const int32_t before = previous != nullptr ? previous->got : 0;
        if (before > 0) {
            m_source.Convert(previous->in.data(), before, c, x);
        }
        std::fill(x + before, x + kHopSize, 0.0f);
        m_source.Convert(slot.in.data(), slot.got, c, x + kHopSize);
        std::fill(x + kHopSize + slot.got, x + kFrameSize, 0.0f);
        for (int32_t i = 0; i < kWindowSize; ++i) {
            x[i] *= w[i];
        }
        RealFft(ch.frame, ch.spectrum);
        switch (m_job.kernel) {
            case PipelineKernel::Gate:
                BasicGate(ch.spectrum, m_job.threshold);
                break;
            case PipelineKernel::Identity:
                MirrorOnly(ch.spectrum);
                break;
            case PipelineKernel::Clarify:
                // The smoothing against the previous frame follows in Smooth.
                ClarifyRatios(ch.spectrum, m_job.threshold, ch.gain.data());
                break;
        }
    }

    void InverseFrame(ChannelFrame& ch) {
        if (m_job.kernel == PipelineKernel::Clarify) {
            ApplyRatios(ch.spectrum, ch.gain.data());
        }
        ComplexFft(ch.spectrum, -1, ch.inverse);
    }

    void SmoothFrame(int64_t frame, int c) {
        ClarifySmooth(SlotOf(frame).ch[c].gain.data(), m_state[c]);
    }

    // Hop `frame` of channel c: frame - 1's second half plus this frame's first half, as
    // output samples. Frame 0 completes no hop.
    void OverlapFrame(int64_t frame, int c) {
        if (frame == 0) {
            return;
        }
        Slot& slot = SlotOf(frame);
        const ComplexFloat* tail = SlotOf(frame - 1).ch[c].inverse.Data() + kHopSize;
        const ComplexFloat* y = slot.ch[c].inverse.Data();
        double* sums = slot.ch[c].sums.data();
        const int32_t count = HopFrames(frame);
        for (int32_t j = 0; j < count; ++j) {
            sums[j] = double(tail[j].re) + double(y[j].re);
        }
        m_target.Convert(sums, count, c, slot.out.data());
    }

    // Output frames of hop `frame`: the samples frame - 1 read for its second half (its
    // slot is held until this hop is written), 1900 but for the last.
    int32_t HopFrames(int64_t frame) const { return SlotOf(frame - 1).got; }

    // Frame `frame` of channel c is ready for the ordered step `stage`; runs it, and the
    // frames after it that are ready too, unless another thread holds the turn. After
    // Smooth, each frame's Inverse is queued, except that of `frame` when this thread has
    // smoothed it: then the result is true, and the caller runs it.
    bool Arrive(Stage stage, int64_t frame, int c) {
        Ordered& order = m_ordered[stage == Smooth ? 0 : 1][c];
        std::unique_lock<std::mutex> lock(order.mutex);
        order.arrived[frame % m_slotCount] = 1;
        if (order.running) {
            return false;
        }
        bool own = false;
        order.running = true;
        assert(order.holders.fetch_add(1) == 0 && "two threads hold an ordered step's turn");
        for (int64_t f = order.next.load(); order.arrived[f % m_slotCount]; ++f) {
            order.arrived[f % m_slotCount] = 0;
            lock.unlock();
            assert(order.holders.load() == 1 && "two threads hold an ordered step's turn");
            if (stage == Smooth) {
                SmoothFrame(f, c);
            } else {
                OverlapFrame(f, c);
            }
            lock.lock();
            order.next.store(f + 1);
            if (stage == Overlap) {
                NotifyCaller();
            } else if (f == frame) {
                own = true;
            } else {
                Queue({Inverse, f, c});
            }
        }
        assert(order.holders.fetch_sub(1) == 1);
        order.running = false;
        return own;
    }

    // Hop `frame` is ready, in every channel. Safe on any thread, without a lock: a hop
    // found ready has its samples in the slot.
    bool HopReady(int64_t frame) const {
        for (int c = 0; c < m_channels; ++c) {
            if (m_ordered[1][c].next.load() <= frame) {
                return false;
            }
        }
        return true;
    }
    bool AllFramesDone() const { return HopReady(m_issued - 1); }

    // Reads frame m_issued and hands it to the workers; after the last frame, or when the
    // read fails, no more are read.
    void IssueFrame();
    // Writes hop `frame` and commits it; false when it cannot be written.
    bool WriteHop(int64_t frame);

    std::unique_ptr<WorkPool> m_ownPool;
    WorkPool& m_pool;
    TaskGroup m_group;  // first to be destroyed of these three: it waits for the tasks
    const PipelineJob& m_job;
    FrameSource& m_source;
    FrameTarget& m_target;
    const int m_channels;
    // L, and the last frame of the loop: for a stream, kUnknownFrames and INT64_MAX until
    // its end is read (both the caller's thread's only).
    int64_t m_length;
    int64_t m_lastFrame;
    // The count of runs on the process's pool, this one included while it lives (null on a
    // pool of its own).
    std::atomic<int>* const m_sharing;
    const int m_slotCount;  // K
    std::unique_ptr<Slot[]> m_slots;
    std::vector<ClarifyState> m_state;  // S of each channel, used by Smooth only

    std::unique_ptr<Ordered[]> m_ordered[kOrderedStages];  // by channel

    std::mutex m_callerMutex;                  // with m_caller, for the caller's thread's sleep
    std::condition_variable m_caller;          // the hop m_callerAwaits is ready
    std::atomic<int64_t> m_callerAwaits = -1;  // while the caller's thread sleeps: its hop

    // The caller's thread only.
    int64_t m_issued = 0;         // frames read and handed on
    bool m_issuing = true;        // more frames are to be read
    int64_t m_readFailedAt = -1;  // the frame whose read failed
    int64_t m_written = 0;        // output frames written
};

void FrameRun::IssueFrame() {
    const int64_t frame = m_issued;
    const int64_t pos = frame * kHopSize;
    // The frame covers input frames pos - 1900 ... pos + 1899; before 0 and from L on it is
    // silence, and only frames before L are read. Its first half is frame - 1's second half,
    // already in that frame's slot, so the read fetches pos ... pos + 1899 only and each
    // sample is read once. The first frame whose window reaches a failing sample is the one
    // whose second half holds it: a read fails at the same frame as a read of the whole
    // window would.
    Slot& slot = SlotOf(frame);
    if (m_length == kUnknownFrames) {
        // A stream ends where a read comes back short without a failure.
        slot.got = m_source.Read(pos, kHopSize, slot.in.data());
        if (slot.got < kHopSize) {
            if (m_source.ReadFailure()[0] != '\0' || slot.got < 0) {
                slot.got = 0;
                m_readFailedAt = frame;
                m_issuing = false;
                return;
            }
            m_length = pos + slot.got;
            m_lastFrame = (m_length + kHopSize - 1) / kHopSize;
        }
    } else {
        slot.got =
            static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(kHopSize, m_length - pos)));
        if (slot.got > 0 && m_source.Read(pos, slot.got, slot.in.data()) < slot.got) {
            m_readFailedAt = frame;
            m_issuing = false;
            return;
        }
    }
    ++m_issued;
    for (int c = 0; c < m_channels; ++c) {
        Queue({Transform, frame, c});
    }
    if (frame == m_lastFrame) {
        m_issuing = false;
    }
}

bool FrameRun::WriteHop(int64_t frame) {
    Slot& slot = SlotOf(frame);
    const int32_t count = HopFrames(frame);
    // With the cache flushed after every hop, a full disk shows in the commit and not in the
    // write: the hop only counts once it is on disk.
    if (m_target.Write(count, slot.out.data()) < count || !m_target.CommitHop(m_written + count)) {
        if (m_job.writeFailed) {
            m_job.writeFailed();
        }
        return false;
    }
    if (m_written == 0 && m_job.firstBlockWritten) {
        m_job.firstBlockWritten();
    }
    m_written += count;
    return true;
}

// The caller's thread keeps the order of the serial loop for everything that can be seen:
// frame f starts (stop flag, progress, and the end if its read failed) only after hop f - 1
// is written, and hop f is written only after frame f has started. Reading and the steps run
// ahead of that by up to K frames; what they computed beyond the end is dropped, so a stop,
// a failed read or a failed write leaves the same file as in a serial run. A frame starts
// when its hop is ready, so that its progress and its hop follow each other closely, as
// they do in the serial loop.
PipelineResult FrameRun::Run() {
    PipelineResult result{PipelineEnd::Completed, 0};
    int64_t nextStart = 0;  // the next frame to start
    int64_t nextHop = 1;    // the next hop to write: hop f once frame f has gone through Overlap
    bool ending = false;    // the result is known: only what is in flight is waited for
    for (;;) {
        if (ending) {
            if (AllFramesDone()) {
                break;
            }
        } else if (nextStart <= nextHop && nextStart <= m_lastFrame &&
                   (nextStart == 0 || nextStart == m_readFailedAt ||
                    (nextStart < m_issued && HopReady(nextStart)))) {
            const int64_t frame = nextStart++;
            if (m_job.stopRequested != nullptr &&
                m_job.stopRequested->load(std::memory_order_relaxed)) {
                result.end = PipelineEnd::Stopped;
                ending = true;
            } else {
                if (m_job.progress) {
                    // A file of no frames has no fraction done until it is over.
                    m_job.progress(m_length > 0 ? static_cast<double>(frame) * kHopSize * 100.0 /
                                                      static_cast<double>(m_length)
                                                : 0.0);
                }
                if (frame == m_readFailedAt) {
                    result.end = PipelineEnd::ReadFailed;
                    ending = true;
                }
            }
            if (ending) {
                m_issuing = false;
            }
            continue;
        } else if (nextHop > m_lastFrame && nextStart > m_lastFrame) {
            ending = true;  // every hop is written
            continue;
        } else if (nextHop < nextStart && nextHop < m_issued && HopReady(nextHop)) {
            const bool written = WriteHop(nextHop);
            ++nextHop;
            if (!written) {
                result.end = PipelineEnd::WriteFailed;
                m_issuing = false;
                ending = true;
            }
            continue;
        }
        // Frame f needs a slot that frame f - K has left: its hop f - K + 1 is written.
        if (m_issuing && m_issued < nextHop - 1 + m_slotCount) {
            IssueFrame();
            if (m_readFailedAt >= 0 && m_readFailedAt < nextStart && !ending) {
                // The frame has already started: the serial loop would end right here.
                result.end = PipelineEnd::ReadFailed;
                ending = true;
            }
            continue;
        }
        if (m_pool.RunOne()) {
            continue;
        }
        // Whatever comes next waits for a hop: the one to start or write, or at the end the
        // last one in flight.
        AwaitHop(ending ? m_issued - 1 : std::min(nextStart, nextHop));
    }
    m_target.Finish(m_written, result.end == PipelineEnd::Completed);
    result.framesWritten = m_written;
    return result;
}

PipelineResult RunFrames(const PipelineJob& job, int channels) {
    auto end = [&job](PipelineResult result) {
        if (job.progress) {
            job.progress(100.0);
        }
        if (job.finished) {
            job.finished();
        }
        return result;
    };
    if (channels < 1 || channels > kMaxPipelineChannels || !Acceptable(job, channels)) {
        // Whatever output was opened for this job holds no frame; its header says so.
        if (job.target != nullptr) {
            job.target->Finish(0, false);
        }
        return end({PipelineEnd::Refused, 0});
    }
    FrameRun run(job, channels, job.threads);
    if (!run.Prepare()) {
        job.target->Finish(0, false);
        return end({PipelineEnd::Refused, 0});
    }
    return end(run.Run());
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

PipelineResult RunMono(const PipelineJob& job) {
    return RunFrames(job, 1);
}

PipelineResult RunStereo(const PipelineJob& job) {
    return RunFrames(job, 2);
}

PipelineResult RunPipeline(const PipelineJob& job) {
    return RunFrames(job, job.source != nullptr ? job.source->Channels() : 1);
}
