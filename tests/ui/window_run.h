// Driving the main window's run from a test on the user-interface thread: the worker started
// as Start starts it, messages dispatched while it runs, actions hooked to the window's
// events, and the caption as the window shows it.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gui/testing.h"
#include "ui/main_dlg.h"

// Runs `action` on the user-interface thread whenever `widget` gets an event of `type`. The
// worker's window calls are carried out there while the worker waits, so an action run by
// one happens at a known point of the run.
class EventHook : public QObject {
  public:
    EventHook(HWND hwnd, QEvent::Type type, std::function<void()> action)
        : m_widget(guitest::Widget(hwnd)), m_type(type), m_action(std::move(action)) {
        m_widget->installEventFilter(this);
    }
    ~EventHook() override { m_widget->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == m_type) {
            m_action();
        }
        return false;
    }

  private:
    QWidget* m_widget;
    QEvent::Type m_type;
    std::function<void()> m_action;
};

struct WorkerRun {
    CMainDlg* dlg;
    std::atomic<bool> done{false};
};

inline UINT RunThenSignal(LPVOID parameter) {
    auto* run = static_cast<WorkerRun*>(parameter);
    ProcessingThreadMain(run->dlg);
    run->done = true;
    return 0;
}

// Starts ProcessingThreadMain on a worker thread, as Start will, and dispatches messages
// until it has ended.
inline void RunWorker(CMainDlg& dlg) {
    WorkerRun run{&dlg};
    ASSERT_NE(AfxBeginThread(RunThenSignal, &run), nullptr);
    if (!AfxPumpMessagesUntil([&] { return run.done.load(); }, 120000)) {
        std::fprintf(stderr, "the run did not end within two minutes\n");
        std::abort();  // `run` is the worker's; it must not go away under it
    }
}

// Dispatches until `done` holds; a run that hangs fails the test instead of the suite.
inline void PumpUntil(const std::function<bool()>& done, const char* what) {
    if (!AfxPumpMessagesUntil(done, 60000)) {
        std::fprintf(stderr, "gave up waiting: %s\n", what);
        std::abort();  // the worker may still use the window on the stack
    }
}

// The message boxes shown so far but for the notice that results came out as their inputs
// (information, not warning): the fixtures' noise is loud enough that the default strength
// leaves it as it is, and the tests that count warnings are not about that notice.
inline std::vector<guitest::MessageBoxCall> WarningBoxes() {
    std::vector<guitest::MessageBoxCall> boxes;
    for (const guitest::MessageBoxCall& box : guitest::MessageBoxes()) {
        if ((box.type & MB_ICONMASK) != MB_ICONINFORMATION) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

inline CString Caption(CWnd& window) {
    CString text;
    window.GetWindowText(text);
    return text;
}
