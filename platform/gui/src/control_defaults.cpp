// The class defaults of the controls: buttons, trackbars and progress bars.
#include <QAbstractButton>
#include <QCheckBox>
#include <QProgressBar>
#include <QSlider>

#include "platform/gui/src/internal.h"

namespace gui {
namespace {

// Answers the window messages of buttons, trackbars and progress bars by reading and changing the
// Qt widget behind the handle. Each of the three handlers casts the widget first and returns 0
// when it is gone or of another class. Button check and state messages work for every button kind.
// Raw mouse and key input is handled for owner-drawn buttons only, where pushed, pressedByMouse
// and pressedBySpace in the window record carry a press from its start to the BN_CLICKED sent to
// the parent.
QAbstractButton* AsButton(HWND h) {
    return qobject_cast<QAbstractButton*>(h->widget.data());
}

void Repaint(HWND h) {
    if (h->widget) {
        h->widget->update();
    }
}

}  // namespace

LRESULT ButtonDefault(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    QAbstractButton* b = AsButton(h);
    if (!b) {
        return 0;
    }
    switch (message) {
        case BM_GETCHECK:
            // A partially checked QCheckBox also reports isChecked(), so its three states have to
            // be read before the two-state test below.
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
                // Exclusivity is lifted only for unchecking; while checking it stays on, so that
                // Qt unchecks the sibling radio buttons.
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
    // Captured moves can lie outside the button, even at negative positions. For a width of 80, x
    // = 79 is inside and 80 is not.
    const bool inside =
        point.x >= 0 && point.y >= 0 && point.x < b->width() && point.y < b->height();
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (GetFocus() != h) {
                SetFocus(h);
            }
            // Capture keeps the moves and the release coming here when the pointer leaves the
            // button; without it a press could stay open.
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
            // The press may have been cancelled by a lost focus or taken over by the space bar;
            // its release must not click.
            if (!h->pressedByMouse) {
                return 0;
            }
            // Worked out before the flags are cleared. The parent is told last, when flags and
            // capture are already reset, because its handler may run code that looks at this
            // button.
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
            // A space bar pressed while another window had the focus sends only its release here,
            // which must not count as a click.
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
            // Losing the focus cancels a press without a click; the later release finds its flag
            // cleared and does nothing.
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
            // The casts to short bring back the sign: -12 travels as 0xFFF4 and would otherwise
            // read as 65524.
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
    // A fresh or reset QProgressBar holds minimum - 1. Raising it to the minimum makes a first
    // step of 10 in 0..100 end at 10, not 9.
    const int old = p->value() < p->minimum() ? p->minimum() : p->value();
    switch (message) {
        case PBM_SETPOS:
            // QProgressBar ignores a value outside its range, so 120 in 0..100 is clamped to 100
            // to fill the bar.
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
            // When the current value lies above the new maximum, Qt resets the bar: 80 under a new
            // range 0..50 then reads as 0.
            p->setRange(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            return previous;
        }
        default:
            return 0;
    }
}

}  // namespace gui
