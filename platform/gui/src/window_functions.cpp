// The free functions of the windowing interface on window handles, and the mouse capture.
#include <QScreen>

#include "platform/gui/src/internal.h"

namespace gui {
namespace {

// Carries out the window calls on handles by running them on the interface thread through OnUi and
// applying them to the handle's Qt widget. The handle and its widget are checked inside the OnUi
// call, because the window may be destroyed before the work gets its turn there. Text calls travel
// as messages through SendMessageA and SendUi, so a window's own object can answer them. g_capture
// records the window that holds the mouse; setting, releasing, disabling and destroying windows
// all have to keep it in step with Qt's mouse grab.
HWND g_capture = nullptr;

}  // namespace

void CancelMode() {
    if (g_capture)
        ForgetCapture(g_capture);
}

// Does nothing unless h is the holder, so destruction can call it for each window of a tree. The
// widget may already be gone, in which case only the record is cleared.
void ForgetCapture(HWND h) {
    if (g_capture == h) {
        if (h->widget && !IsOffscreen()) {
            h->widget->releaseMouse();
        }
        g_capture = nullptr;
    }
}

}  // namespace gui

using namespace gui;

// The lambda refers to the caller's arguments, and its result is the return value, so the call
// lasts until the message is handled. Pointers passed in lParam need to live only that long.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return OnUi([&] { return SendUi(hwnd, message, wParam, lParam); });
}

// Needs no switch of threads: alive is atomic, and window records are never freed, so even the
// handle of a destroyed window can be read.
BOOL IsWindow(HWND hwnd) {
    return hwnd && hwnd->alive.load();
}

// Returns whether the window was disabled before, not whether the call worked. Enabling a window
// that is already enabled, from another thread, compares false with false and returns FALSE at
// once.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    if (!IsWindow(hwnd))
        return FALSE;
    // The processing run enables the result's Play button after every block: when nothing
    // changes, the answer is known without a round trip to the interface thread.
    if (!OnUiThread() && hwnd->disabled.load() == (enable == FALSE))
        return hwnd->disabled.load();
    return OnUi([&]() -> BOOL {
        if (!IsWindow(hwnd) || !hwnd->widget)
            return FALSE;
        // WA_ForceDisabled marks a widget that was disabled itself. isEnabled() would also be
        // false when just a parent is disabled, and would give the wrong earlier state.
        const bool wasDisabled = hwnd->widget->testAttribute(Qt::WA_ForceDisabled);
        if (!enable) {
            // A disabled window (or a child of one) gets no mouse input: were it to keep the
            // capture, the whole window would stop answering the mouse.
            for (HWND c = g_capture; c != nullptr; c = c->parent) {
                // The walk goes from the capture holder up through its parents, so a match means
                // that hwnd is the holder or contains it.
                if (c == hwnd) {
                    ForgetCapture(g_capture);
                    break;
                }
            }
        }
        // Keeps the atomic copy in step with the widget; the shortcut above for other threads
        // relies on it.
        hwnd->disabled.store(enable == FALSE);
        hwnd->widget->setEnabled(enable != FALSE);
        return wasDisabled;
    });
}

// Also FALSE for an enabled control in a disabled window, since Qt counts the parents' state.
BOOL IsWindowEnabled(HWND hwnd) {
    return OnUi(
        [&]() -> BOOL { return IsWindow(hwnd) && hwnd->widget && hwnd->widget->isEnabled(); });
}

BOOL ShowWindow(HWND hwnd, int command) {
    return OnUi([&]() -> BOOL {
        if (!IsWindow(hwnd) || !hwnd->widget)
            return FALSE;
        QWidget* w = hwnd->widget;
        // Takes the window's own state: a control that was not hidden itself counts as shown even
        // while its dialog is hidden. IsWindowVisible is stricter and wants the parents shown too.
        const bool wasVisible = !w->isHidden();
        switch (command) {
            case SW_HIDE:
                w->hide();
                break;
            case SW_SHOWMINIMIZED:
            case SW_MINIMIZE:
                w->showMinimized();
                break;
            case SW_SHOWMAXIMIZED:
                w->showMaximized();
                break;
            case SW_SHOWNORMAL:
            case SW_RESTORE:
                // The normal, minimized and maximized states belong to top-level windows, so a
                // control is simply shown.
                if (w->isWindow()) {
                    w->showNormal();
                } else {
                    w->show();
                }
                break;
            default:
                w->show();
                break;
        }
        return wasVisible;
    });
}

BOOL IsWindowVisible(HWND hwnd) {
    return OnUi(
        [&]() -> BOOL { return IsWindow(hwnd) && hwnd->widget && hwnd->widget->isVisible(); });
}

BOOL IsIconic(HWND hwnd) {
    return OnUi(
        [&]() -> BOOL { return IsWindow(hwnd) && hwnd->widget && hwnd->widget->isMinimized(); });
}

// Looks at direct children only, in the order they were created. When two share an id, the older
// living one is found.
HWND GetDlgItem(HWND dialog, int id) {
    return OnUi([&]() -> HWND {
        if (!IsWindow(dialog))
            return nullptr;
        for (HWND c : dialog->children) {
            if (c->alive.load() && c->id == id)
                return c;
        }
        return nullptr;
    });
}

int GetDlgCtrlID(HWND hwnd) {
    return IsWindow(hwnd) ? hwnd->id : 0;
}

HWND GetParent(HWND hwnd) {
    return IsWindow(hwnd) ? hwnd->parent : nullptr;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int maxCount) {
    // A dead window answers 0 without touching the buffer, so it is emptied first and the caller
    // still gets a valid string. maxCount includes the terminating zero.
    if (buffer && maxCount > 0)
        buffer[0] = '\0';
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                         reinterpret_cast<LPARAM>(buffer)));
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    return OnUi([&]() -> BOOL {
        if (!IsWindow(hwnd) || !hwnd->widget || !rect)
            return FALSE;
        QWidget* w = hwnd->widget;
        // A top-level window is measured with its frame, a control by its own area moved to screen
        // coordinates. The right and bottom edges are exclusive: left 10 and width 100 give right
        // 110, where QRect::right() would say 109.
        QRect r =
            w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
        *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        return TRUE;
    });
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    return OnUi([&]() -> BOOL {
        if (!IsWindow(hwnd) || !hwnd->widget || !rect)
            return FALSE;
        *rect = RECT{0, 0, hwnd->widget->width(), hwnd->widget->height()};
        return TRUE;
    });
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return OnUi([&]() -> BOOL {
        if (!IsWindow(hwnd) || !hwnd->widget)
            return FALSE;
        QWidget* w = hwnd->widget;
        if (w->isWindow()) {
            // The rectangle includes the frame that the window manager draws.
            const QRect frame = w->frameGeometry();
            const QRect client = w->geometry();
            // Qt sizes the client area, so the frame is taken off. With margins of 4 left, right
            // and below and 30 above, a request for 300 by 200 gives a client area of 292 by 166,
            // placed at x + 4, y + 30.
            const int l = client.left() - frame.left(), t = client.top() - frame.top();
            const int r = frame.right() - client.right(), b = frame.bottom() - client.bottom();
            const QSize size(std::max(0, width - l - r), std::max(0, height - t - b));
            // A window without a sizing frame has its fixed size renewed first; otherwise the
            // limits of an earlier setFixedSize would hold setGeometry to the old size.
            if (!(hwnd->style & WS_THICKFRAME))
                w->setFixedSize(size);
            w->setGeometry(x + l, y + t, size.width(), size.height());
        } else {
            w->setGeometry(x, y, std::max(0, width), std::max(0, height));
        }
        if (repaint)
            w->update();
        return TRUE;
    });
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    return OnUi([&]() -> BOOL {
        if (!IsWindow(hwnd) || !hwnd->widget || !point)
            return FALSE;
        const QPoint p = hwnd->widget->mapFromGlobal(QPoint(point->x, point->y));
        *point = POINT{p.x(), p.y()};
        return TRUE;
    });
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    return OnUi([&]() -> BOOL {
        if (!IsWindow(hwnd) || !hwnd->widget || !point)
            return FALSE;
        const QPoint p = hwnd->widget->mapToGlobal(QPoint(point->x, point->y));
        *point = POINT{p.x(), p.y()};
        return TRUE;
    });
}

BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase) {
    (void)erase;  // Qt erases the background before every paint
    return OnUi([&]() -> BOOL {
        if (!IsWindow(hwnd) || !hwnd->widget)
            return FALSE;
        // A null rectangle marks the whole widget. update() only schedules the paint, and Qt
        // merges several requests into one.
        if (rect) {
            hwnd->widget->update(
                QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
        } else {
            hwnd->widget->update();
        }
        return TRUE;
    });
}

BOOL UpdateWindow(HWND hwnd) {
    return OnUi([&]() -> BOOL {
        if (!IsWindow(hwnd) || !hwnd->widget)
            return FALSE;
        // Unlike update(), repaint() paints before it returns. A hidden window has nothing to
        // paint, but the call still succeeds.
        if (hwnd->widget->isVisible())
            hwnd->widget->repaint();
        return TRUE;
    });
}

HWND SetFocus(HWND hwnd) {
    return OnUi([&]() -> HWND {
        // Read before anything changes, because activating the window can itself move the focus.
        HWND previous = GetFocus();
        if (!IsWindow(hwnd) || !hwnd->widget)
            return previous;
        QWidget* w = hwnd->widget;
        // A widget gets the keyboard focus only once its window is active. setActiveWindow tells
        // Qt so at once, without waiting for the window system to answer activateWindow.
        if (QWidget* top = w->window(); top && !top->isActiveWindow() && top->isVisible()) {
            top->activateWindow();
            QApplication::setActiveWindow(top);
        }
        w->setFocus(Qt::OtherFocusReason);
        return previous;
    });
}

// Gives nullptr when no widget has the focus, or when the one that has it was not bound to a
// handle.
HWND GetFocus() {
    return OnUi([]() -> HWND { return HandleOf(QApplication::focusWidget()); });
}

HWND SetCapture(HWND hwnd) {
    return OnUi([&]() -> HWND {
        HWND previous = g_capture;
        if (!IsWindow(hwnd) || !hwnd->widget)
            return previous;
        // The offscreen platform has no pointer to grab; the capture is then only recorded.
        if (previous && previous != hwnd && previous->widget && !IsOffscreen())
            previous->widget->releaseMouse();
        g_capture = hwnd;
        // Qt lets only visible widgets grab the mouse, so for a hidden window the capture is
        // recorded without a grab.
        if (hwnd->widget->isVisible() && !IsOffscreen())
            hwnd->widget->grabMouse();
        return previous;
    });
}

HWND GetCapture() {
    return OnUi(
        []() -> HWND { return g_capture && g_capture->alive.load() ? g_capture : nullptr; });
}

BOOL ReleaseCapture() {
    return OnUi([]() -> BOOL {
        if (g_capture)
            ForgetCapture(g_capture);
        return TRUE;
    });
}

LONG GetWindowLongA(HWND hwnd, int index) {
    return OnUi([&]() -> LONG {
        if (!IsWindow(hwnd) || !hwnd->widget)
            return 0;
        switch (index) {
            case GWL_ID:
                return hwnd->id;
            case GWL_EXSTYLE:
                return static_cast<LONG>(hwnd->exStyle);
            case GWL_STYLE: {
                QWidget* w = hwnd->widget;
                // ShowWindow and EnableWindow do not update the stored style, so these three bits
                // are dropped and worked out from the widget.
                DWORD style = hwnd->style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE);
                // A control in a hidden dialog still reports WS_VISIBLE if it was not hidden
                // itself.
                if (w->isWindow() ? w->isVisible() : !w->isHidden())
                    style |= WS_VISIBLE;
                if (w->testAttribute(Qt::WA_ForceDisabled))
                    style |= WS_DISABLED;
                if (w->isMinimized())
                    style |= WS_MINIMIZE;
                return static_cast<LONG>(style);
            }
            default:
                return 0;
        }
    });
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXSCREEN:
        case SM_CYSCREEN:
            // Screen data belongs to the interface thread, while the fixed icon sizes above can be
            // answered on the calling one. Without a screen the size is 0.
            return OnUi([index]() -> int {
                QScreen* s = QGuiApplication::primaryScreen();
                if (!s)
                    return 0;
                return index == SM_CXSCREEN ? s->geometry().width() : s->geometry().height();
            });
        default:
            return 0;
    }
}
