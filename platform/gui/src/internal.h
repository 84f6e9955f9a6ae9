// Internals shared by the layer's sources: window records, the user-interface thread,
// conversions between the program's narrow strings and Qt.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/gui/afxwin.h"

namespace gui {

// ---- Strings and paths ----------------------------------------------------------------------

inline QString Q(const char* s) {
    return QString::fromUtf8(s ? s : "");
}
inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
    return s.toStdString();
}

// Drive form <-> host form ("Z:\a\b" <-> "/a/b"). False when the path cannot be converted.
bool ToHost(const std::string& drivePath, std::string& hostPath);
bool ToDrive(const std::string& hostPath, std::string& drivePath);
std::string DriveOrEmpty(const std::string& hostPath);

// ---- The user-interface thread ----------------------------------------------------------------

// Creates the QApplication when none exists (offscreen when there is no display and no
// QT_QPA_PLATFORM) and installs the layer's queue. Must run on the user-interface thread.
void EnsureApp();
bool OnUiThread();
bool IsOffscreen();
QObject* UiContext();

// Runs `job` on the user-interface thread while the calling thread waits. The hand-over
// goes through our own mutex and condition variable (not Qt's blocking connection), so
// that ThreadSanitizer sees it.
void RunOnUiAndWait(const std::function<void()>& job);

// Runs `f` on the user-interface thread and returns its result; the calling thread waits.
template <class F>
auto OnUi(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if (OnUiThread() || !QCoreApplication::instance()) {
        return f();
    }
    if constexpr (std::is_void_v<R>) {
        RunOnUiAndWait([&f] { f(); });
    } else {
        R result{};
        RunOnUiAndWait([&f, &result] { result = f(); });
        return result;
    }
}

// ---- Window records -------------------------------------------------------------------------

enum class Kind {
    Dialog,
    PushButton,
    OwnerDraw,
    CheckBox,
    Radio,
    GroupBox,
    Static,
    Icon,
    Edit,
    Trackbar,
    Progress,
};

inline bool IsButton(Kind k) {
    return k == Kind::PushButton || k == Kind::OwnerDraw || k == Kind::CheckBox || k == Kind::Radio;
}

struct Menu;

// "--version": prints the product name and version that the running program file's version
// block holds ("Tidalux 1.5.4") and returns 0; 1 with a message when it has none.
int PrintProgramVersion();

}  // namespace gui

// The record behind a window handle. Fields other than `alive` belong to the
// user-interface thread. Records are never freed, so a handle never dangles.
struct HWND__ {
    gui::Kind kind = gui::Kind::Dialog;
    int id = 0;
    DWORD style = 0;  // the creation style; WS_VISIBLE, WS_DISABLED, WS_MINIMIZE are live
    DWORD exStyle = 0;
    std::atomic<bool> alive{true};
    // The window's own disabled state (WS_DISABLED), kept by EnableWindow so that another
    // thread enabling an enabled window need not wait for the interface thread.
    std::atomic<bool> disabled{false};
    QPointer<QWidget> widget;
    HWND parent = nullptr;
    std::vector<HWND> children;
    CWnd* permanent = nullptr;
    std::unique_ptr<CWnd> temporary;
    // What WM_HSCROLL hands its handler for a control that is no CScrollBar object (a
    // slider): a view of the handle of the right type.
    std::unique_ptr<CScrollBar> scrollBarView;
    // Buttons: the pushed look and who pushed it.
    bool pushed = false;
    bool pressedByMouse = false;
    bool pressedBySpace = false;
    // Dialogs: default button id, icons, system menu, base units.
    int defId = IDOK;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    std::unique_ptr<gui::Menu> sysMenu;
    int baseX = 0;
    int baseY = 0;
    // Timers by id.
    std::map<UINT_PTR, QObject*> timers;
    // Static icon control.
    HICON staticIcon = nullptr;
    // Text of windows whose widget does not keep it raw (statics).
    std::string text;
};

namespace gui {

// The record of a widget created by the layer; nullptr for other widgets.
HWND HandleOf(const QWidget* w);
void Bind(QWidget* w, HWND h);
HWND NewRecord(Kind kind, int id, DWORD style, HWND parent);
// Tells LeakSanitizer that `object`, and what it owns, lives as long as the process on
// purpose (window records, loaded icons), so that a leak report names only real leaks.
// Nothing in other builds.
void KeepForLife(const void* object);

// Sends the message to the window's procedure (its object's WindowProc, or the class
// default). User-interface thread only; a dead window gets 0.
LRESULT SendUi(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
// The class default processing.
LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
// The class defaults of the controls, for DefProc.
LRESULT ButtonDefault(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TrackbarDefault(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ProgressDefault(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
// The message being handled, innermost of those SendUi is in; nullptr outside them.
const MSG* InnermostMessage();
// Sends WM_COMMAND (id, code) from control `h` to its parent.
void NotifyParent(HWND h, UINT code);
// Destroys the window and its children: WM_DESTROY, detaching objects, deleting widgets.
void DestroyTree(HWND h);

// Queue.
BOOL PostToQueue(HWND h, UINT message, WPARAM wParam, LPARAM lParam);
// Wakes the user-interface thread to take what other threads queued (any thread).
void WakeUi();
void PostTimerTick(HWND h, UINT_PTR id, LPARAM proc);
void DispatchPending();

// Modal loops of the user-interface thread.
bool QuitPending();
// Forgets a quit message and every queued message (between tests).
void ResetForTests();
int RunModalLoop(QWidget* window, bool* ended);
void ExitModalLoop(bool* ended);

// Capture.
void ForgetCapture(HWND h);
// Releases the mouse capture before a modal window opens (what WM_CANCELMODE does when a
// dialog disables its owner), so that no pointer grab outlives into the modal window.
void CancelMode();

// Window text per kind.
void SetText(HWND h, const std::string& text);
std::string GetText(HWND h);

// Icons and bitmaps.
QImage IconImage(HICON icon);
QIcon WindowIcon(HICON big, HICON small);
QImage BitmapImage(HBITMAP bitmap);

// System menu.
struct MenuItem {
    UINT flags;
    UINT_PTR id;
    std::string text;
};
struct Menu {
    std::vector<MenuItem> items;
    std::unique_ptr<CMenu> object;
};
void ShowSystemMenu(HWND h, QPoint globalPos);

// Test hooks used by the layer (testing.cpp fills them).
struct Script;
Script& TestScript();

// Dialog units to pixels, rounding as MulDiv does.
int MulDiv(int a, int b, int c);

}  // namespace gui
