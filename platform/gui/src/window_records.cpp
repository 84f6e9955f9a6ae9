// Window records, the sending of a message to a window, the default procedure and destruction.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWindow>
#include <cstring>

#include "platform/gui/src/internal.h"
#include "platform/gui/src/widgets.h"

namespace gui {
namespace {

// Ties window records to Qt widgets, delivers messages to them and takes them down again.
// NewRecord links a record to its parent and Bind joins it to its widget. SendUi then gives each
// message to the attached CWnd or, without one, to DefProc, which handles the common messages and
// passes others on by kind of control. DestroyTree sends the last messages, clears alive, after
// which SendUi drops whatever comes, and deletes the widget. The stack of current messages has no
// lock, so all this has to run on the interface thread.
const char* const kHandleProperty = "tidalux_hwnd";

// The messages being handled, innermost last, for Default().
std::vector<MSG> g_current;

// Pushes on entry and pops in the destructor, so the stack stays balanced when a handler returns
// early, throws or sends further messages.
struct CurrentMessage {
    CurrentMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
        g_current.push_back(MSG{h, m, w, l, 0, {0, 0}});
    }
    ~CurrentMessage() { g_current.pop_back(); }
};

}  // namespace

// The pointer leads into the vector, so it must not be kept across another SendUi, which may move
// the elements.
const MSG* InnermostMessage() {
    return g_current.empty() ? nullptr : &g_current.back();
}

HWND HandleOf(const QWidget* w) {
    if (!w) {
        return nullptr;
    }
    const QVariant v = w->property(kHandleProperty);
    return v.isValid() ? reinterpret_cast<HWND>(v.value<quintptr>()) : nullptr;
}

// Sets both directions: the record finds its widget, and HandleOf finds the record through the
// property.
void Bind(QWidget* w, HWND h) {
    h->widget = w;
    w->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<quintptr>(h)));
}

// Under the address sanitizer this keeps a deliberately unfreed object out of the leak report; in
// other builds it does nothing.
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
        // Children stay in creation order, which GetDlgItem and DestroyTree follow. Until Bind
        // gives the record a widget, DefProc answers 0 for it.
        parent->children.push_back(h);
    }
    return h;
}

LRESULT SendUi(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!h || !h->alive.load()) {
        return 0;
    }
    // Must stand before the dispatch, so that InnermostMessage returns this message while its
    // handler runs.
    CurrentMessage current(h, message, wParam, lParam);
    if (CWnd* object = h->permanent) {
        return object->WindowProc(message, wParam, lParam);
    }
    return DefProc(h, message, wParam, lParam);
}

void NotifyParent(HWND h, UINT code) {
    if (h->parent) {
        // The id goes in the low word and the code in the high word: id 5 with code 1 gives
        // 0x00010005. Both are cut to 16 bits, so id -1 arrives as 0xFFFF.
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
            // wParam counts the terminating zero. For the text "Record" and a buffer of 5, four
            // characters are copied, "Reco" plus the zero, and 4 is returned.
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
                // While the Cancel button is disabled the dialog refuses to close and beeps. A
                // dialog without such a button still gets the command, with a null handle.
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
            // The low four bits do not belong to the command: 0xF012 is handled as 0xF010.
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
                    // The window system does the dragging. A widget without a native window of its
                    // own has no handle here, and the command is then ignored.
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
            // The reference selects the slot to replace. The widget's icon is rebuilt from both
            // sizes, and the replaced handle goes back to the sender.
            HICON& slot = wParam == ICON_BIG ? h->bigIcon : h->smallIcon;
            HICON previous = slot;
            slot = reinterpret_cast<HICON>(lParam);
            w->setWindowIcon(WindowIcon(h->bigIcon, h->smallIcon));
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_GETICON:
            return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? h->bigIcon : h->smallIcon);
        case WM_TIMER:
            // lParam carries the timer's callback, if it has one. A timer without one is for the
            // window's own object, so nothing is left to do here.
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
            // Stored for DM_GETDEFID, which returns it in the low word beside the DC_HASDEFID
            // mark.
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
    // Kept for each kind, because GetText falls back on it for widgets it cannot ask, such as
    // labels.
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
        // Setting a text on a QLabel discards its picture, so an icon control keeps the text in
        // its record alone.
        if (h->kind != Kind::Icon) {
            l->setText(q);
        }
    }
}

// Asks the widget first, since typing into a line edit changes its text without passing through
// SetText. The caller must make sure that the widget exists, as DefProc does.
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
        // Children are pushed in reverse so that they pop in creation order. For h with children A
        // and B, where A holds C, the order is h, A, C, B. The second pass below runs backwards,
        // B, C, A, h, so children end before their parents.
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
        // Has to come before alive is cleared, or SendUi would drop it.
        SendUi(x, WM_NCDESTROY, 0, 0);
        x->alive.store(false);
        for (auto& t : x->timers) {
            delete t.second;
        }
        x->timers.clear();
        // Done while the widget still exists, so that the mouse grab is really released.
        ForgetCapture(x);
        if (CWnd* object = x->permanent) {
            // Both links are cut before PostNcDestroy, because that method may delete the object;
            // it is not touched afterwards.
            x->permanent = nullptr;
            object->m_hWnd = nullptr;
            object->PostNcDestroy();
        }
        if (x->temporary) {
            // Cleared first, so that the object no longer holds the handle when its destructor
            // runs.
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
    // Only the root leaves its parent's list, as that parent lives on. The records below keep
    // their links to each other.
    if (h->parent) {
        auto& siblings = h->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), h), siblings.end());
    }
    // Comes last, since the handlers above still use the widgets. Qt deletes the child widgets
    // along with this one.
    delete h->widget.data();
}

}  // namespace gui
