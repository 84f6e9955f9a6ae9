// The user-interface thread: Qt's application object, our message queue on top of its
// event loop, timers, modal loops and the quit message.
#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/gui/src/internal.h"

namespace gui {
namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x5A1);
const QEvent::Type kForeignEvent = static_cast<QEvent::Type>(QEvent::User + 0x5A2);

void RunJobs();
void TakeForeignMessages();

// Takes one queued message per wake event, so Qt's own events and ours stay in order.
// Other threads never create Qt events: they queue under our mutex and wake the
// user-interface thread's event dispatcher, whose `awake` turns that into an event here.
class Dispatcher : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() == kWakeEvent) {
            DispatchPending();
            return true;
        }
        if (e->type() == kForeignEvent) {
            RunJobs();
            TakeForeignMessages();
            return true;
        }
        return QObject::event(e);
    }
};

struct Job {
    const std::function<void()>* fn;
    bool done = false;
};

std::mutex g_jobMutex;
std::condition_variable g_jobDone;
std::deque<Job*> g_jobs;  // guarded by g_jobMutex
std::atomic<bool> g_foreignPending{false};
std::atomic<int> g_foreignMessages{0};  // messages queued by other threads, not yet woken for
std::atomic<QAbstractEventDispatcher*> g_eventDispatcher{nullptr};
std::mutex g_wakeMutex;              // held while waking, so the dispatcher cannot go meanwhile
std::atomic<bool> g_appGone{false};  // the application object has been destroyed

std::mutex g_queueMutex;
std::deque<MSG> g_queue;  // guarded by g_queueMutex
std::atomic<Dispatcher*> g_dispatcher{nullptr};
std::atomic<bool> g_quit{false};
std::vector<bool*> g_modalLoops;        // user-interface thread only
std::vector<QEventLoop*> g_eventLoops;  // user-interface thread only

BOOL PostHook(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostToQueue(h, message, wParam, lParam);
}

// The program's pictures are drawn on the classic button face and copied opaquely, so the
// windows use the classic 3-D colours (and GetSysColor reports them) whatever the desktop's
// theme: face 192, highlight 255, shadow 128.
void SetClassicPalette() {
    QPalette p = QApplication::palette();
    const QColor face(192, 192, 192);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, face);
        p.setColor(g, QPalette::Button, face);
        p.setColor(g, QPalette::Light, QColor(255, 255, 255));
        p.setColor(g, QPalette::Midlight, QColor(223, 223, 223));
        p.setColor(g, QPalette::Mid, QColor(160, 160, 160));
        p.setColor(g, QPalette::Dark, QColor(128, 128, 128));
        p.setColor(g, QPalette::Shadow, QColor(0, 0, 0));
        p.setColor(g, QPalette::Base, QColor(255, 255, 255));
        p.setColor(g, QPalette::Highlight, QColor(0, 0, 128));
        p.setColor(g, QPalette::HighlightedText, QColor(255, 255, 255));
        const QColor text = g == QPalette::Disabled ? QColor(128, 128, 128) : QColor(0, 0, 0);
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::ButtonText, text);
    }
    QApplication::setPalette(p);
}

int g_argc = 1;
char g_arg0[] = "tidalux";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

void EnsureApp() {
    if (g_appGone.load()) {
        return;  // the program is ending: no new application object
    }
    if (!QCoreApplication::instance()) {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
            std::getenv("WAYLAND_DISPLAY") == nullptr) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        new QApplication(g_argc, g_argv);  // lives until the process ends
    }
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setQuitOnLastWindowClosed(false);
    }
    if (!g_dispatcher.load()) {
        SetClassicPalette();
        auto* d = new Dispatcher;
        d->moveToThread(QCoreApplication::instance()->thread());
        QAbstractEventDispatcher* ed = QAbstractEventDispatcher::instance(d->thread());
        if (ed) {
            QObject::connect(
                ed, &QAbstractEventDispatcher::awake, d,
                [d] {
                    if (g_foreignPending.exchange(false)) {
                        QCoreApplication::postEvent(d, new QEvent(kForeignEvent));
                    }
                },
                Qt::DirectConnection);
        }
        g_eventDispatcher.store(ed);
        // When the application object goes, before its event dispatcher does: later posts from
        // other threads (a sound device closing late) then fail instead of waking a dead loop.
        qAddPostRoutine([] {
            g_appGone.store(true);
            SetPostMessageHook(nullptr);
            {
                std::lock_guard<std::mutex> lock(g_wakeMutex);
                g_eventDispatcher.store(nullptr);
            }
            // A thread still waiting for the interface thread gets no answer but goes on.
            std::lock_guard<std::mutex> lock(g_jobMutex);
            for (Job* job : g_jobs)
                job->done = true;
            g_jobs.clear();
            g_jobDone.notify_all();
        });
        g_dispatcher.store(d);
    }
    SetPostMessageHook(&PostHook);
}

bool OnUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool IsOffscreen() {
    if (!QCoreApplication::instance())
        return true;  // nobody to show anything to
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           QGuiApplication::platformName() == QLatin1String("minimal");
}

QObject* UiContext() {
    if (!g_dispatcher.load()) {
        return QCoreApplication::instance();
    }
    return g_dispatcher.load();
}

BOOL PostToQueue(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Dispatcher* d = g_dispatcher.load();
    if (!d || (h && !h->alive.load())) {
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        g_queue.push_back(MSG{h, message, wParam, lParam, GetTickCount(), {0, 0}});
    }
    if (OnUiThread()) {
        QCoreApplication::postEvent(d, new QEvent(kWakeEvent));
    } else {
        g_foreignMessages.fetch_add(1);
        WakeUi();
    }
    return TRUE;
}

void WakeUi() {
    g_foreignPending.store(true);
    std::lock_guard<std::mutex> lock(g_wakeMutex);
    if (QAbstractEventDispatcher* ed = g_eventDispatcher.load()) {
        ed->wakeUp();
    }
}

void RunOnUiAndWait(const std::function<void()>& fn) {
    if (!g_dispatcher.load() || g_appGone.load()) {
        fn();  // no user-interface thread yet
        return;
    }
    Job job{&fn};
    std::unique_lock<std::mutex> lock(g_jobMutex);
    g_jobs.push_back(&job);
    lock.unlock();
    WakeUi();
    lock.lock();
    g_jobDone.wait(lock, [&job] { return job.done; });
}

namespace {

void RunJobs() {
    for (;;) {
        Job* job = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_jobMutex);
            if (g_jobs.empty())
                return;
            job = g_jobs.front();
            g_jobs.pop_front();
        }
        (*job->fn)();
        {
            std::lock_guard<std::mutex> lock(g_jobMutex);
            job->done = true;
        }
        g_jobDone.notify_all();
    }
}

// One wake event per message queued by another thread, in the user-interface thread.
void TakeForeignMessages() {
    Dispatcher* d = g_dispatcher.load();
    for (int n = g_foreignMessages.exchange(0); n > 0; --n) {
        QCoreApplication::postEvent(d, new QEvent(kWakeEvent));
    }
}

}  // namespace

void PostTimerTick(HWND h, UINT_PTR id, LPARAM proc) {
    {
        // A timer has at most one tick waiting, as on the original platform.
        std::lock_guard<std::mutex> lock(g_queueMutex);
        for (const MSG& m : g_queue) {
            if (m.hwnd == h && m.message == WM_TIMER && m.wParam == id) {
                return;
            }
        }
    }
    PostToQueue(h, WM_TIMER, id, proc);
}

void DispatchPending() {
    MSG msg;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        if (g_queue.empty()) {
            return;
        }
        msg = g_queue.front();
        g_queue.pop_front();
    }
    DispatchMessageA(&msg);
}

bool QuitPending() {
    return g_quit.load();
}

void ResetForTests() {
    g_quit.store(false);
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue.clear();
}

int RunModalLoop(QWidget* window, bool* ended) {
    (void)window;
    if (g_quit.load() || *ended) {
        return 0;
    }
    QEventLoop loop;
    g_modalLoops.push_back(ended);
    g_eventLoops.push_back(&loop);
    while (!*ended && !g_quit.load()) {
        loop.exec();
    }
    g_eventLoops.pop_back();
    g_modalLoops.pop_back();
    return 0;
}

void ExitModalLoop(bool* ended) {
    *ended = true;
    for (std::size_t i = 0; i < g_modalLoops.size(); ++i) {
        if (g_modalLoops[i] == ended) {
            g_eventLoops[i]->exit(0);
        }
    }
}

}  // namespace gui

using namespace gui;

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) {
        return 0;
    }
    return SendUi(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    if (!OnUiThread()) {
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_queueMutex);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (hwnd && it->hwnd != hwnd) {
            continue;
        }
        if ((min != 0 || max != 0) && (it->message < min || it->message > max)) {
            continue;
        }
        if (msg) {
            *msg = *it;
        }
        if (remove & PM_REMOVE) {
            g_queue.erase(it);
        }
        return TRUE;
    }
    return FALSE;
}

void PostQuitMessage(int exitCode) {
    (void)exitCode;
    g_quit.store(true);
    OnUi([] {
        for (QEventLoop* loop : g_eventLoops) {
            loop->exit(0);
        }
    });
}

void AfxPostQuitMessage(int exitCode) {
    PostQuitMessage(exitCode);
}

bool AfxPumpMessagesUntil(const std::function<bool()>& done, int timeoutMs) {
    if (!OnUiThread()) {
        // Another thread cannot run the user-interface thread's loop: it just waits.
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (timeoutMs >= 0 && t.elapsed() >= timeoutMs) {
                return false;
            }
            QThread::msleep(2);
        }
        return true;
    }
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (timeoutMs >= 0 && t.elapsed() >= timeoutMs) {
            return done();
        }
        // Dispatch what is there, then sleep in the event loop until something arrives or a
        // few milliseconds pass (a worker may make `done` true without any event).
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!done()) {
            QEventLoop wait;
            QTimer::singleShot(5, &wait, &QEventLoop::quit);
            wait.exec();
        }
    }
    return true;
}

bool AfxIsUiThread() {
    return OnUiThread();
}

DWORD GetTickCount() {
    using namespace std::chrono;
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- Timers ---------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, void (*proc)(HWND, UINT, UINT_PTR, DWORD)) {
    if (!hwnd) {
        return 0;
    }
    return OnUi([&]() -> UINT_PTR {
        if (!hwnd->alive.load()) {
            return 0;
        }
        EnsureApp();
        auto found = hwnd->timers.find(id);
        if (found != hwnd->timers.end()) {
            delete found->second;
            hwnd->timers.erase(found);
        }
        auto* timer = new QTimer(UiContext());
        timer->setInterval(static_cast<int>(elapse < 1 ? 1 : elapse));
        const LPARAM procParam = reinterpret_cast<LPARAM>(proc);
        QObject::connect(timer, &QTimer::timeout,
                         [hwnd, id, procParam] { PostTimerTick(hwnd, id, procParam); });
        timer->start();
        hwnd->timers[id] = timer;
        return id;
    });
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    if (!hwnd) {
        return FALSE;
    }
    return OnUi([&]() -> BOOL {
        auto found = hwnd->timers.find(id);
        if (found == hwnd->timers.end()) {
            return FALSE;
        }
        delete found->second;
        hwnd->timers.erase(found);
        return TRUE;
    });
}
