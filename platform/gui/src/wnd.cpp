// Window records, the window procedure, the class defaults and CWnd.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QWindow>
#include <cstring>

#include "platform/gui/src/internal.h"
#include "platform/gui/src/widgets.h"

namespace gui {
namespace {

const char* const kHandleProperty = "tidalux_hwnd";

// The messages being handled, innermost last, for Default().
std::vector<MSG> g_current;
HWND g_capture = nullptr;

struct CurrentMessage {
    CurrentMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
        g_current.push_back(MSG{h, m, w, l, 0, {0, 0}});
    }
    ~CurrentMessage() { g_current.pop_back(); }
};

QAbstractButton* AsButton(HWND h) {
    return qobject_cast<QAbstractButton*>(h->widget.data());
}

void Repaint(HWND h) {
    if (h->widget) {
        h->widget->update();
    }
}

LRESULT ButtonDefault(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    QAbstractButton* b = AsButton(h);
    if (!b) {
        return 0;
    }
    switch (message) {
        case BM_GETCHECK:
            if (auto* c = qobject_cast<QCheckBox*>(b)) {
                return c->checkState() == Qt::Checked            ? BST_CHECKED
                       : c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                                 : BST_UNCHECKED;
            }
            return b->isCheckable() && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK:
            if (auto* c = qobject_cast<QCheckBox*>(b)) {
                c->setCheckState(wParam == BST_CHECKED         ? Qt::Checked
                                 : wParam == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                               : Qt::Unchecked);
            } else if (b->isCheckable()) {
                // An exclusive radio button refuses to be unchecked directly.
                const bool exclusive = b->autoExclusive();
                b->setAutoExclusive(exclusive && wParam != 0);
                b->setChecked(wParam != 0);
                b->setAutoExclusive(exclusive);
            }
            return 0;
        case BM_GETSTATE: {
            LRESULT state = ButtonDefault(h, BM_GETCHECK, 0, 0);
            if (h->pushed)
                state |= BST_PUSHED;
            if (b->hasFocus())
                state |= BST_FOCUS;
            return state;
        }
        case BM_SETSTATE:
            if (h->pushed != (wParam != 0)) {
                h->pushed = wParam != 0;
                Repaint(h);
            }
            return 0;
        case BM_CLICK:
            NotifyParent(h, BN_CLICKED);
            return 0;
        default:
            break;
    }
    if (h->kind != Kind::OwnerDraw) {
        return 0;
    }
    // The behaviour of a platform push button, for the owner-drawn buttons whose raw input
    // the layer routes through the message map.
    const CPoint point(lParam);
    const bool inside =
        point.x >= 0 && point.y >= 0 && point.x < b->width() && point.y < b->height();
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (GetFocus() != h) {
                SetFocus(h);
            }
            SetCapture(h);
            h->pressedByMouse = true;
            if (!h->pushed) {
                h->pushed = true;
                Repaint(h);
            }
            return 0;
        case WM_MOUSEMOVE:
            if (h->pressedByMouse && (wParam & MK_LBUTTON) && h->pushed != inside) {
                h->pushed = inside;
                Repaint(h);
            }
            return 0;
        case WM_LBUTTONUP: {
            if (!h->pressedByMouse) {
                return 0;
            }
            const bool click = h->pushed && inside;
            h->pressedByMouse = false;
            h->pushed = false;
            if (GetCapture() == h) {
                ReleaseCapture();
            }
            Repaint(h);
            if (click) {
                NotifyParent(h, BN_CLICKED);
            }
            return 0;
        }
        case WM_KEYDOWN:
            // The space bar takes over a press, also one whose release the button's own
            // handler kept from this processing (a picture button sends its click itself):
            // one press, one click, whichever ends it.
            if (wParam == VK_SPACE) {
                h->pressedByMouse = false;
                h->pressedBySpace = true;
                h->pushed = true;
                Repaint(h);
            }
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE && h->pressedBySpace) {
                h->pressedBySpace = false;
                h->pushed = false;
                if (GetCapture() == h) {
                    ReleaseCapture();  // also a mouse press's that the space bar took over
                }
                Repaint(h);
                NotifyParent(h, BN_CLICKED);
            }
            return 0;
        case WM_KILLFOCUS:
            if (h->pushed || h->pressedByMouse || h->pressedBySpace) {
                h->pushed = h->pressedByMouse = h->pressedBySpace = false;
                if (GetCapture() == h) {
                    ReleaseCapture();
                }
            }
            Repaint(h);
            return 0;
        case WM_SETFOCUS:
        case WM_ENABLE:
            Repaint(h);
            return 0;
        default:
            return 0;
    }
}

LRESULT TrackbarDefault(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = qobject_cast<QSlider*>(h->widget.data());
    if (!s) {
        return 0;
    }
    switch (message) {
        case TBM_GETPOS:
            return s->value();
        case TBM_SETPOS:
            s->setValue(static_cast<int>(lParam));
            return 0;
        case TBM_GETRANGEMIN:
            return s->minimum();
        case TBM_GETRANGEMAX:
            return s->maximum();
        case TBM_SETRANGE:
            s->setRange(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            return 0;
        case TBM_SETRANGEMIN:
            s->setMinimum(static_cast<int>(lParam));
            return 0;
        case TBM_SETRANGEMAX:
            s->setMaximum(static_cast<int>(lParam));
            return 0;
        case TBM_SETTICFREQ:
            if (h->style & TBS_AUTOTICKS) {
                s->setTickInterval(static_cast<int>(wParam));
            }
            return 0;
        case TBM_SETLINESIZE: {
            const int old = s->singleStep();
            s->setSingleStep(static_cast<int>(lParam));
            return old;
        }
        case TBM_GETLINESIZE:
            return s->singleStep();
        case TBM_SETPAGESIZE: {
            const int old = s->pageStep();
            s->setPageStep(static_cast<int>(lParam));
            return old;
        }
        case TBM_GETPAGESIZE:
            return s->pageStep();
        default:
            return 0;
    }
}

LRESULT ProgressDefault(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* p = qobject_cast<QProgressBar*>(h->widget.data());
    if (!p) {
        return 0;
    }
    const int old = p->value() < p->minimum() ? p->minimum() : p->value();
    switch (message) {
        case PBM_SETPOS:
            p->setValue(std::clamp(static_cast<int>(wParam), p->minimum(), p->maximum()));
            return old;
        case PBM_DELTAPOS:
            p->setValue(std::clamp(old + static_cast<int>(wParam), p->minimum(), p->maximum()));
            return old;
        case PBM_GETPOS:
            return old;
        case PBM_SETRANGE: {
            const LRESULT previous =
                MAKELONG(static_cast<WORD>(p->minimum()), static_cast<WORD>(p->maximum()));
            p->setRange(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            return previous;
        }
        default:
            return 0;
    }
}

}  // namespace

HWND HandleOf(const QWidget* w) {
    if (!w) {
        return nullptr;
    }
    const QVariant v = w->property(kHandleProperty);
    return v.isValid() ? reinterpret_cast<HWND>(v.value<quintptr>()) : nullptr;
}

void Bind(QWidget* w, HWND h) {
    h->widget = w;
    w->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<quintptr>(h)));
}

void KeepForLife(const void* object) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(object);
#else
    (void)object;
#endif
}

HWND NewRecord(Kind kind, int id, DWORD style, HWND parent) {
    // Records are never freed, so that a handle never dangles.
    HWND h = new HWND__;
    KeepForLife(h);
    h->kind = kind;
    h->id = id;
    h->style = style;
    h->parent = parent;
    if (parent) {
        parent->children.push_back(h);
    }
    return h;
}

LRESULT SendUi(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!h || !h->alive.load()) {
        return 0;
    }
    CurrentMessage current(h, message, wParam, lParam);
    if (CWnd* object = h->permanent) {
        return object->WindowProc(message, wParam, lParam);
    }
    return DefProc(h, message, wParam, lParam);
}

void NotifyParent(HWND h, UINT code) {
    if (h->parent) {
        SendUi(h->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(h->id), static_cast<WORD>(code)),
               reinterpret_cast<LPARAM>(h));
    }
}

LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!h || !h->alive.load() || !h->widget) {
        return 0;
    }
    QWidget* w = h->widget;
    switch (message) {
        case WM_SETTEXT:
            SetText(h, lParam ? reinterpret_cast<const char*>(lParam) : "");
            return TRUE;
        case WM_GETTEXT: {
            if (wParam == 0 || lParam == 0) {
                return 0;
            }
            const std::string text = GetText(h);
            const std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
            std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
            reinterpret_cast<char*>(lParam)[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(GetText(h).size());
        case WM_CLOSE:
            if (h->kind == Kind::Dialog) {
                // The dialog manager turns Close into the Cancel command.
                HWND cancel = GetDlgItem(h, IDCANCEL);
                if (cancel && !IsWindowEnabled(cancel)) {
                    MessageBeep(0);
                    return 0;
                }
                SendUi(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(cancel));
            } else {
                DestroyTree(h);
            }
            return 0;
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendUi(h, WM_CLOSE, 0, 0);
                    break;
                case SC_MINIMIZE:
                    w->showMinimized();
                    break;
                case SC_MAXIMIZE:
                    w->showMaximized();
                    break;
                case SC_RESTORE:
                    w->showNormal();
                    break;
                case SC_MOVE:
                    if (QWindow* window = w->windowHandle()) {
                        window->startSystemMove();
                    }
                    break;
                default:
                    break;
            }
            return 0;
        case WM_ICONERASEBKGND:
            if (wParam) {
                CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
                const QColor c = w->palette().color(QPalette::Window);
                dc->FillSolidRect(0, 0, w->width(), w->height(), RGB(c.red(), c.green(), c.blue()));
            }
            return TRUE;
        case WM_SETICON: {
            HICON& slot = wParam == ICON_BIG ? h->bigIcon : h->smallIcon;
            HICON previous = slot;
            slot = reinterpret_cast<HICON>(lParam);
            w->setWindowIcon(WindowIcon(h->bigIcon, h->smallIcon));
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_GETICON:
            return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? h->bigIcon : h->smallIcon);
        case WM_TIMER:
            if (lParam) {
                reinterpret_cast<void (*)(HWND, UINT, UINT_PTR, DWORD)>(lParam)(
                    h, WM_TIMER, static_cast<UINT_PTR>(wParam), GetTickCount());
            }
            return 0;
        case WM_DRAWITEM: {
            // Owner drawing is reflected to the control's own object.
            auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
            if (dis && dis->hwndItem && dis->hwndItem->permanent) {
                LRESULT result = 0;
                dis->hwndItem->permanent->OnChildNotify(message, wParam, lParam, &result);
                return TRUE;
            }
            return 0;
        }
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(h->bigIcon);
        default:
            break;
    }
    if (h->kind == Kind::Dialog) {
        // Class messages share numbers (DM_GETDEFID is TBM_GETPOS): only dialogs take these.
        if (message == DM_GETDEFID)
            return MAKELONG(static_cast<WORD>(h->defId), DC_HASDEFID);
        if (message == DM_SETDEFID) {
            h->defId = static_cast<int>(wParam);
            return TRUE;
        }
        return 0;
    }
    if (IsButton(h->kind)) {
        return ButtonDefault(h, message, wParam, lParam);
    }
    if (h->kind == Kind::Trackbar) {
        return TrackbarDefault(h, message, wParam, lParam);
    }
    if (h->kind == Kind::Progress) {
        return ProgressDefault(h, message, wParam, lParam);
    }
    return 0;
}

void SetText(HWND h, const std::string& text) {
    QWidget* w = h->widget;
    h->text = text;
    const QString q = Q(text);
    if (h->kind == Kind::Dialog) {
        w->setWindowTitle(q);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(q);
        b->update();
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(q);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(q);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (h->kind != Kind::Icon) {
            l->setText(q);
        }
    }
}

std::string GetText(HWND h) {
    QWidget* w = h->widget;
    if (h->kind == Kind::Dialog) {
        return S(w->windowTitle());
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        return S(b->text());
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        return S(g->title());
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        return S(e->text());
    }
    return h->text;
}

void DestroyTree(HWND h) {
    if (!h || !h->alive.load()) {
        return;
    }
    // WM_DESTROY goes to the window first, then to its children, while all still exist.
    std::vector<HWND> order;
    std::vector<HWND> stack{h};
    while (!stack.empty()) {
        HWND x = stack.back();
        stack.pop_back();
        order.push_back(x);
        for (auto it = x->children.rbegin(); it != x->children.rend(); ++it) {
            stack.push_back(*it);
        }
    }
    if (h->widget && h->widget->isWindow()) {
        h->widget->hide();
    }
    for (HWND x : order) {
        SendUi(x, WM_DESTROY, 0, 0);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        HWND x = *it;
        SendUi(x, WM_NCDESTROY, 0, 0);
        x->alive.store(false);
        for (auto& t : x->timers) {
            delete t.second;
        }
        x->timers.clear();
        ForgetCapture(x);
        if (CWnd* object = x->permanent) {
            x->permanent = nullptr;
            object->m_hWnd = nullptr;
            object->PostNcDestroy();
        }
        if (x->temporary) {
            x->temporary->m_hWnd = nullptr;
            x->temporary.reset();
        }
        if (x->scrollBarView) {
            x->scrollBarView->m_hWnd = nullptr;
            x->scrollBarView.reset();
        }
        if (x->sysMenu && x->sysMenu->object) {
            x->sysMenu->object->m_hMenu = nullptr;
        }
    }
    if (h->parent) {
        auto& siblings = h->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), h), siblings.end());
    }
    delete h->widget.data();
}

void CancelMode() {
    if (g_capture)
        ForgetCapture(g_capture);
}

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

// ---- Free functions -------------------------------------------------------------------------

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return OnUi([&] { return SendUi(hwnd, message, wParam, lParam); });
}

BOOL IsWindow(HWND hwnd) {
    return hwnd && hwnd->alive.load();
}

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
        const bool wasDisabled = hwnd->widget->testAttribute(Qt::WA_ForceDisabled);
        if (!enable) {
            // A disabled window (or a child of one) gets no mouse input: were it to keep the
            // capture, the whole window would stop answering the mouse.
            for (HWND c = g_capture; c != nullptr; c = c->parent) {
                if (c == hwnd) {
                    ForgetCapture(g_capture);
                    break;
                }
            }
        }
        hwnd->disabled.store(enable == FALSE);
        hwnd->widget->setEnabled(enable != FALSE);
        return wasDisabled;
    });
}

BOOL IsWindowEnabled(HWND hwnd) {
    return OnUi(
        [&]() -> BOOL { return IsWindow(hwnd) && hwnd->widget && hwnd->widget->isEnabled(); });
}

BOOL ShowWindow(HWND hwnd, int command) {
    return OnUi([&]() -> BOOL {
        if (!IsWindow(hwnd) || !hwnd->widget)
            return FALSE;
        QWidget* w = hwnd->widget;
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
            const int l = client.left() - frame.left(), t = client.top() - frame.top();
            const int r = frame.right() - client.right(), b = frame.bottom() - client.bottom();
            const QSize size(std::max(0, width - l - r), std::max(0, height - t - b));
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
        if (hwnd->widget->isVisible())
            hwnd->widget->repaint();
        return TRUE;
    });
}

HWND SetFocus(HWND hwnd) {
    return OnUi([&]() -> HWND {
        HWND previous = GetFocus();
        if (!IsWindow(hwnd) || !hwnd->widget)
            return previous;
        QWidget* w = hwnd->widget;
        if (QWidget* top = w->window(); top && !top->isActiveWindow() && top->isVisible()) {
            top->activateWindow();
            QApplication::setActiveWindow(top);
        }
        w->setFocus(Qt::OtherFocusReason);
        return previous;
    });
}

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
                DWORD style = hwnd->style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE);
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

// ---- CWnd -----------------------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd() {
    HWND h = m_hWnd;
    if (h && OnUi([h, this] { return h->alive.load() && h->permanent == this; })) {
        OnUi([h] { DestroyTree(h); });
    }
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    return OnUi([hwnd]() -> CWnd* {
        if (hwnd->permanent)
            return hwnd->permanent;
        if (!hwnd->alive.load())
            return nullptr;
        if (!hwnd->temporary) {
            hwnd->temporary = std::make_unique<CWnd>();
            hwnd->temporary->m_hWnd = hwnd;
        }
        return hwnd->temporary.get();
    });
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    return OnUi([hwnd] { return hwnd->permanent; });
}

CScrollBar* CWnd::ScrollBarFromHandle(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    // A slider sends WM_HSCROLL too, and its object is no scroll bar: its handler gets a
    // view of the same handle rather than a pointer of the wrong type.
    return OnUi([hwnd]() -> CScrollBar* {
        if (auto* bar = dynamic_cast<CScrollBar*>(hwnd->permanent))
            return bar;
        if (!hwnd->alive.load())
            return nullptr;
        if (!hwnd->scrollBarView) {
            hwnd->scrollBarView = std::make_unique<CScrollBar>();
            hwnd->scrollBarView->m_hWnd = hwnd;
        }
        return hwnd->scrollBarView.get();
    });
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    return OnUi([&]() -> BOOL {
        if (m_hWnd || !IsWindow(hwnd) || hwnd->permanent)
            return FALSE;
        hwnd->permanent = this;
        m_hWnd = hwnd;
        return TRUE;
    });
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    return parent ? SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id))) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    return OnUi([&]() -> HWND {
        HWND h = m_hWnd;
        if (h && h->permanent == this)
            h->permanent = nullptr;
        m_hWnd = nullptr;
        return h;
    });
}

BOOL CWnd::DestroyWindow() {
    HWND h = m_hWnd;
    if (!IsWindow(h))
        return FALSE;
    OnUi([h] { DestroyTree(h); });
    return TRUE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->fn; ++e) {
            if (e->nMessage == message && message != WM_COMMAND) {
                *result = e->fn(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->fn; ++e) {
            if (e->nMessage == WM_COMMAND && e->nCode == code && id >= e->nID && id <= e->nLastID) {
                e->fn(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return OnUi([&] { return DefProc(m_hWnd, message, wParam, lParam); });
}

LRESULT CWnd::Default() {
    if (g_current.empty())
        return 0;
    const MSG m = g_current.back();
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::ShowWindow(int command) {
    return ::ShowWindow(m_hWnd, command);
}
BOOL CWnd::IsWindowVisible() const {
    return OnUi([this]() -> BOOL {
        return IsWindow(m_hWnd) && m_hWnd->widget && m_hWnd->widget->isVisible();
    });
}
BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}
DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE));
}
DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_EXSTYLE));
}
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    return OnUi([&]() -> BOOL {
        if (!IsWindow(m_hWnd))
            return FALSE;
        m_hWnd->style = (m_hWnd->style & ~remove) | add;
        if ((remove | add) & WS_DISABLED)
            ::EnableWindow(m_hWnd, (add & WS_DISABLED) == 0);
        if ((remove | add) & WS_VISIBLE)
            ::ShowWindow(m_hWnd, (add & WS_VISIBLE) ? SW_SHOW : SW_HIDE);
        return TRUE;
    });
}
int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}
CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}
CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

void CWnd::SetWindowText(LPCTSTR text) {
    SetWindowTextA(m_hWnd, text);
}
int CWnd::GetWindowText(LPTSTR buffer, int maxCount) const {
    return GetWindowTextA(m_hWnd, buffer, maxCount);
}
void CWnd::GetWindowText(CString& text) const {
    const int n = GetWindowTextLength();
    char* buffer = text.GetBuffer(n);
    GetWindowTextA(m_hWnd, buffer, n + 1);
    text.ReleaseBuffer();
}
int CWnd::GetWindowTextLength() const {
    return static_cast<int>(SendMessageA(m_hWnd, WM_GETTEXTLENGTH, 0, 0));
}
void CWnd::SetDlgItemText(int id, LPCTSTR text) {
    SetWindowTextA(::GetDlgItem(m_hWnd, id), text);
}
UINT CWnd::GetDlgItemText(int id, CString& text) const {
    text.Empty();
    if (CWnd* item = GetDlgItem(id))
        item->GetWindowText(text);
    return static_cast<UINT>(text.GetLength());
}

void CWnd::GetWindowRect(LPRECT rect) const {
    ::GetWindowRect(m_hWnd, rect);
}
void CWnd::GetClientRect(LPRECT rect) const {
    ::GetClientRect(m_hWnd, rect);
}
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
    ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                 repaint);
}
void CWnd::ScreenToClient(LPPOINT point) const {
    ::ScreenToClient(m_hWnd, point);
}
void CWnd::ScreenToClient(LPRECT rect) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}
void CWnd::ClientToScreen(LPPOINT point) const {
    ::ClientToScreen(m_hWnd, point);
}
void CWnd::ClientToScreen(LPRECT rect) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) {
    ::InvalidateRect(m_hWnd, rect, erase);
}
void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}
CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}
CWnd* CWnd::GetCapture() {
    return FromHandle(::GetCapture());
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void (*proc)(HWND, UINT, UINT_PTR, DWORD)) {
    return ::SetTimer(m_hWnd, id, elapse, proc);
}
BOOL CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(m_hWnd, id);
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert));
}

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
    return MessageBoxA(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}
HICON CWnd::GetIcon(BOOL big) const {
    return reinterpret_cast<HICON>(
        SendMessageA(m_hWnd, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

void CWnd::DragAcceptFiles(BOOL accept) {
    ::DragAcceptFiles(m_hWnd, accept);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    OnUi([&] {
        if (!IsWindow(m_hWnd) || !m_hWnd->widget)
            return;
        QWidget* w = m_hWnd->widget;
        QRect area;
        QWidget* owner = alternateOwner && IsWindow(alternateOwner->m_hWnd)
                             ? alternateOwner->m_hWnd->widget.data()
                             : w->parentWidget();
        if (owner && owner->isVisible()) {
            area = owner->frameGeometry();
        } else if (QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
            area = s->availableGeometry();
        }
        QRect frame = w->frameGeometry();
        frame.moveCenter(area.center());
        w->move(frame.topLeft());
    });
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    return OnUi([&]() -> BOOL {
        if (!IsWindow(m_hWnd))
            return FALSE;
        CDataExchange dx(this, saveAndValidate);
        DoDataExchange(&dx);
        return TRUE;
    });
}

void CWnd::DoDataExchange(CDataExchange*) {}

// Default handlers: the class default of the message being handled.
int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) {
    Default();
}
void CWnd::OnDropFiles(HDROP) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnEnable(BOOL) {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
