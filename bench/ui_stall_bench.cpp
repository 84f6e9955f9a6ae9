// How long the window's user-interface thread goes without dispatching while a run cleans
// a ten-minute stereo file, and how long a click on Stop takes until the run has stopped.
//
// The real main window runs on Qt's offscreen platform with the program's resources. A 1 ms
// precise timer on the user-interface thread records the gaps between its ticks: the longest
// gap is the longest time the thread could not dispatch (painting, input, the progress
// timer). The goal is a frame: 16 ms.
//
//     build/bench/bench_ui_stall --benchmark_repetitions=5
//
// Counters: gap_max_ms (longest gap of the run), gap_p99_ms, ticks, stop_ms (the click on
// Stop, during the run, to no worker left), run_s (the whole clean, for scale).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/testing.h"
#include "platform/os/files.h"
#include "tests/pipeline/wav_fixture.h"
#include "ui/main_dlg.h"
#include "ui/noise_app.h"

CNoiseApp theApp;

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path root;
    Folder() {
        char pattern[] = "/tmp/tidalux-bench-ui-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root = pattern;
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        fs::create_directories(root / "temp");
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

std::string Drive(const fs::path& host) {
    std::string drive;
    plat::ToDrivePath(host.string(), drive);
    return drive;
}

// Ten minutes of 44.1 kHz 16-bit stereo noise, written once.
const fs::path& TenMinuteStereo(const Folder& folder) {
    static const fs::path path = [&] {
        const fs::path p = folder.root / "ten-minutes.wav";
        fixture::WriteWav16(p.string(), 2, fixture::Noise16(size_t(600) * 44100 * 2, 11), 44100);
        return p;
    }();
    return path;
}

// The gaps between the ticks of a 1 ms timer on the user-interface thread.
class GapProbe {
  public:
    GapProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0) {
                m_gaps.push_back(double(now - m_last) * 1e-6);
            }
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double Max() const {
        return m_gaps.empty() ? 0.0 : *std::max_element(m_gaps.begin(), m_gaps.end());
    }
    double Percentile(double p) {
        if (m_gaps.empty()) {
            return 0.0;
        }
        std::vector<double> sorted = m_gaps;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }
    size_t Ticks() const { return m_gaps.size(); }

  private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    std::vector<double> m_gaps;
};

void RunAndStop(benchmark::State& state) {
    guitest::EnsureApplication();
    static Folder folder;
    const fs::path& input = TenMinuteStereo(folder);
    double gapMax = 0.0, gapP99 = 0.0, stopMs = 0.0, runSeconds = 0.0;
    double ticks = 0.0;
    for (auto _ : state) {
        CMainDlg dlg;
        dlg.m_strength = 25;
        dlg.m_clarify = 1;
        dlg.m_outBits = 16;
        dlg.m_tempDir = Drive(folder.root / "temp");
        guitest::OnNextDialog([&](HWND) {
            dlg.TakeCommandLine({CString(Drive(input).c_str())});
            // One whole run, watched.
            {
                GapProbe probe;
                QElapsedTimer run;
                run.start();
                guitest::Click(dlg.m_btnStart.GetSafeHwnd());
                AfxPumpMessagesUntil([&] { return !dlg.WorkerActive(); });
                runSeconds = double(run.nsecsElapsed()) * 1e-9;
                gapMax = std::max(gapMax, probe.Max());
                gapP99 = std::max(gapP99, probe.Percentile(0.99));
                ticks = double(probe.Ticks());
            }
            // Stop in the middle of a second run.
            guitest::Click(dlg.m_btnStart.GetSafeHwnd());
            AfxPumpMessagesUntil(
                [&] { return dlg.m_progressPercent > 30.0 || !dlg.WorkerActive(); });
            QElapsedTimer stop;
            stop.start();
            guitest::Click(dlg.m_btnStart.GetSafeHwnd());
            AfxPumpMessagesUntil([&] { return !dlg.WorkerActive(); });
            stopMs = std::max(stopMs, double(stop.nsecsElapsed()) * 1e-6);
            dlg.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
    }
    state.counters["gap_max_ms"] = gapMax;
    state.counters["gap_p99_ms"] = gapP99;
    state.counters["ticks"] = ticks;
    state.counters["stop_ms"] = stopMs;
    state.counters["run_s"] = runSeconds;
}

BENCHMARK(RunAndStop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
