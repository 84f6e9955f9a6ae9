// CDialog: modal dialogs from the resource templates, and dialog data exchange.
#include <QFontMetrics>
#include <QScreen>
#include <QTimer>
#include <cstring>

#include "platform/gui/src/internal.h"
#include "platform/gui/src/script.h"
#include "platform/gui/src/widgets.h"
#include "platform/os/user_paths.h"

namespace gui {

// Computes a * b / c rounded to the nearest integer, with halves going away from zero: 10 * 7 / 4
// = 17.5 gives 18, and the same with -10 gives -18. A zero divisor returns -1.
int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    // The product is formed in 64 bits, as two ints can overflow 32 before the division brings the
    // result back into range.
    const long long p = static_cast<long long>(a) * b;
    const long long half = (c < 0 ? -c : c) / 2;
    return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}

// The dialog font at 96 dots per inch, and its base units as the original platform measures
// them: the average width of the 52 Latin letters (rounded) and the font's height.
QFont DialogFont(const char* name, int pointSize) {
    QFont font(Q(name));
    // There are 72 points to the inch, so 8 points become 8 * 96 / 72 = 10.67, rounded to 11
    // pixels. A size of zero or less counts as 8.
    font.setPixelSize(MulDiv(pointSize > 0 ? pointSize : 8, 96, 72));
    return font;
}

void BaseUnits(const QFont& font, int* baseX, int* baseY) {
    const QFontMetrics fm(font);
    // The total width of 52 letters is divided by 26, giving twice the average, and then halved
    // with rounding up. A total of 338 gives 13, then (13 + 1) / 2 = 7, where dividing by 52
    // directly would cut 6.5 to 6.
    const int total = fm.horizontalAdvance(
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    *baseX = (total / 26 + 1) / 2;
    *baseY = fm.height();
}

namespace {

// Chooses the kind of control from the window class and then from the type bits of the style. A
// missing or unknown class becomes a static control.
Kind KindOf(const DlgItemTemplate& item) {
    const std::string cls = item.windowClass ? item.windowClass : "";
    if (cls == WC_BUTTON) {
        // Button types are numbers within the masked bits, not separate flags, so they are
        // compared as a whole. Default push buttons reach the default case with the plain ones.
        switch (item.style & BS_TYPEMASK) {
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX:
            case BS_3STATE:
            case BS_AUTO3STATE:
                return Kind::CheckBox;
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON:
                return Kind::Radio;
            case BS_GROUPBOX:
                return Kind::GroupBox;
            case BS_OWNERDRAW:
                return Kind::OwnerDraw;
            default:
                return Kind::PushButton;
        }
    }
    if (cls == WC_STATIC)
        return (item.style & SS_TYPEMASK) == SS_ICON ? Kind::Icon : Kind::Static;
    if (cls == WC_EDIT)
        return Kind::Edit;
    if (cls == WC_TRACKBAR)
        return Kind::Trackbar;
    if (cls == WC_PROGRESS)
        return Kind::Progress;
    return Kind::Static;
}

// Lives on the stack of DoModal while the dialog runs, and m_loop points to it. EndDialog has the
// flag set; if it is still false after the loop, something else ended the loop.
struct ModalState {
    bool ended = false;
};

}  // namespace

// Builds the window and controls of template `t` for dialog object `dlg`.
HWND BuildDialog(const DlgTemplate& t, CDialog* dlg, HWND owner) {
    HWND h = NewRecord(Kind::Dialog, 0, t.style, nullptr);
    // The owner's record outlives its window, so the alive flag decides whether there is still a
    // widget to use as parent.
    QWidget* ownerWidget = owner && owner->alive.load() ? owner->widget.data() : nullptr;
    QWidget* w = CreateDialogWindow(h, ownerWidget ? ownerWidget->window() : nullptr);
    const QFont font = DialogFont(t.fontName, t.pointSize);
    w->setFont(font);
    // The base units are stored before anything is placed, because every size below, and
    // MapDialogRect later, is converted with them.
    BaseUnits(font, &h->baseX, &h->baseY);
    w->setWindowTitle(Q(t.caption));
    // Horizontal dialog units are quarters of the base width, vertical ones eighths of the base
    // height. With units of 7 and 13, a template of 200 × 100 becomes 350 × 163 pixels.
    const QSize client(MulDiv(t.cx, h->baseX, 4), MulDiv(t.cy, h->baseY, 8));
    if (t.style & WS_THICKFRAME) {
        w->resize(client);
    } else {
        w->setFixedSize(client);  // a dialog frame: only the program changes its size
    }
    h->text = t.caption ? t.caption : "";
    // Dialog object and record point at each other before the first control is created, so
    // messages sent during creation already find the object.
    h->permanent = dlg;
    dlg->m_hWnd = h;

    QWidget* previousTab = nullptr;
    for (std::size_t i = 0; i < t.itemCount; ++i) {
        const DlgItemTemplate& item = t.items[i];
        HWND c = NewRecord(KindOf(item), item.id, item.style | WS_CHILD, h);
        QWidget* cw = CreateControl(c, w, item.text ? item.text : "", item.resourceId);
        cw->setGeometry(MulDiv(item.x, h->baseX, 4), MulDiv(item.y, h->baseY, 8),
                        MulDiv(item.cx, h->baseX, 4), MulDiv(item.cy, h->baseY, 8));
        // The record's flag and the widget must agree: the flag is what other threads may read,
        // the widget what the user sees.
        if (item.style & WS_DISABLED) {
            c->disabled.store(true);
            cw->setEnabled(false);
        }
        // Set explicitly either way: a child hidden by its template then stays hidden when the
        // dialog is shown.
        cw->setVisible((item.style & WS_VISIBLE) != 0);
        // The kind is checked too, because the same low style bits mean something else for other
        // classes; a centred static has the same value as a default push button.
        if ((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && c->kind == Kind::PushButton) {
            h->defId = item.id;
        }
        // Tab order follows the template. Controls that cannot be reached by Tab are left out, and
        // each of the others is chained to the one before it.
        if (cw->focusPolicy() & Qt::TabFocus) {
            if (previousTab)
                QWidget::setTabOrder(previousTab, cw);
            previousTab = cw;
        }
        // Sent after the control has its place and state, with the position in pixels. The
        // structure lives only for this call, so a handler must not keep a pointer to it.
        CREATESTRUCTA cs{};
        cs.hwndParent = h;
        cs.style = static_cast<LONG>(c->style);
        cs.lpszName = item.text;
        cs.lpszClass = item.windowClass;
        cs.x = cw->x(), cs.y = cw->y(), cs.cx = cw->width(), cs.cy = cw->height();
        SendUi(c, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    }
    return h;
}

}  // namespace gui

using namespace gui;

// Only records the template and the parent; the window is created in DoModal.
CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    if (m_hWnd)
        DestroyWindow();
}

INT_PTR CDialog::DoModal() {
    // The whole run of the dialog happens on the user-interface thread; a caller on another thread
    // waits until it is closed.
    return OnUi([this]() -> INT_PTR {
        EnsureApp();
        const DlgTemplate* t = AfxFindDialogTemplate(m_lpszTemplateName);
        // A dialog object runs one window at a time, so a second call while it is open returns -1,
        // as an unknown template does.
        if (!t || m_hWnd)
            return -1;
        CancelMode();
        HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
        HWND h = BuildDialog(*t, this, owner);
        QWidget* w = h->widget;
        ModalState state;
        // The loop state is in place before WM_INITDIALOG, so that OnInitDialog may call
        // EndDialog. The flag set below makes DestroyWindow end the loop instead of deleting the
        // window under it.
        m_loop = &state;
        m_nModalResult = -1;
        m_inModalLoop = true;

        // Handlers fill the controls before the window is shown. A true result asks for the
        // default focus below; false means that the handler has placed the focus itself.
        const BOOL focusDefault = static_cast<BOOL>(SendUi(h, WM_INITDIALOG, 0, 0));
        // A dialog ended or destroyed during initialisation is never shown and runs no loop.
        if (!state.ended && IsWindow(h)) {
            w->setWindowModality(Qt::ApplicationModal);
            CenterWindow();
            w->show();
            if (!IsOffscreen())
                w->raise();
            w->activateWindow();
            QApplication::setActiveWindow(w);
            if (focusDefault) {
                // The first control of the tab order that can take the focus.
                for (HWND c : h->children) {
                    QWidget* cw = c->widget;
                    // Visibility is asked relative to the dialog, so the answer depends on the
                    // control's own state and not on whether the dialog is already on screen.
                    if (cw && cw->isVisibleTo(w) && cw->isEnabled() &&
                        (cw->focusPolicy() & Qt::TabFocus)) {
                        ::SetFocus(c);
                        break;
                    }
                }
            }
            std::function<void(HWND)> hook;
            {
                Script& script = TestScript();
                std::lock_guard<std::mutex> lock(script.m);
                if (!script.dialogHooks.empty()) {
                    // The hook is taken out of the queue under the lock but runs later without it,
                    // so it may use the script itself. Each dialog that gets this far consumes one
                    // hook.
                    hook = std::move(script.dialogHooks.front());
                    script.dialogHooks.pop_front();
                }
            }
            if (hook) {
                // The zero timer defers the hook until events are processed in the modal loop.
                // Tied to the window, it is dropped if the window goes first.
                QTimer::singleShot(0, w, [hook, h] { hook(h); });
            }
            RunModalLoop(w, &state.ended);
        }
        // Both are cleared before the window is destroyed: DestroyWindow takes its normal path
        // again, and no pointer to the local state remains.
        m_inModalLoop = false;
        m_loop = nullptr;
        if (!state.ended || QuitPending())
            m_nModalResult = -1;  // ended by the quit message
        if (IsWindow(h))
            DestroyTree(h);
        m_hWnd = nullptr;
        return m_nModalResult;
    });
}

// Copies the member values into the controls. The result TRUE lets DoModal pick the control that
// gets the focus.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::EndDialog(int result) {
    OnUi([&] {
        m_nModalResult = result;
        // The window disappears at once; it is destroyed when the modal loop has returned.
        if (IsWindow(m_hWnd) && m_hWnd->widget)
            m_hWnd->widget->hide();
        // Outside a modal run there is no flag to set, and the call just stores the result and
        // hides the window.
        if (m_loop) {
            ExitModalLoop(&static_cast<ModalState*>(m_loop)->ended);
        }
    });
}

BOOL CDialog::DestroyWindow() {
    // DoModal still uses the window, so a destroy request is turned into ending the loop with -1;
    // DoModal then destroys it.
    if (m_inModalLoop) {
        EndDialog(-1);
        return TRUE;
    }
    return CWnd::DestroyWindow();
}

// Converts each edge as a coordinate, so a width may differ by a pixel from one converted
// directly. With a base width of 7, edges 1 and 3 become 2 and 5, a width of 3, while a width of 2
// units gives 4.
void CDialog::MapDialogRect(LPRECT rect) const {
    if (!m_hWnd || !rect)
        return;
    const int bx = m_hWnd->baseX, by = m_hWnd->baseY;
    rect->left = MulDiv(rect->left, bx, 4);
    rect->right = MulDiv(rect->right, bx, 4);
    rect->top = MulDiv(rect->top, by, 8);
    rect->bottom = MulDiv(rect->bottom, by, 8);
}

void CDialog::NextDlgCtrl() const {
    OnUi([this] {
        if (!m_hWnd || !m_hWnd->widget)
            return;
        QWidget* focus = QApplication::focusWidget();
        // Without a focused widget the search starts from the dialog itself.
        QWidget* next = focus ? focus->nextInFocusChain() : m_hWnd->widget->nextInFocusChain();
        if (next)
            next->setFocus(Qt::TabFocusReason);
    });
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (control)
        control->SetFocus();
}

// Both ends of the id range are included. A check value outside the range clears every button in
// it.
BOOL CDialog::CheckRadioButton(int first, int last, int check) {
    for (int id = first; id <= last; ++id) {
        ::SendMessageA(::GetDlgItem(m_hWnd, id), BM_SETCHECK,
                       id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

void CDialog::OnOK() {
    // When the data exchange refuses the input, the dialog stays open for correction. OnCancel
    // skips the exchange, so the variables keep their values.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CWnd::DefWindowProc(message, wParam, lParam);
}

const AFX_MSGMAP* CDialog::GetMessageMap() const {
    return GetThisMessageMap();
}

// Static, so that the map of a derived class can name it as its base. The entries handle
// initialisation and the two closing commands; the rest goes on to the map of CWnd, and the zero
// entry ends the table.
const AFX_MSGMAP* CDialog::GetThisMessageMap() {
    using ThisClass = CDialog;
    static const AFX_MSGMAP_ENTRY entries[] = {
        {WM_INITDIALOG, 0, 0, 0,
         [](CWnd* w, WPARAM, LPARAM) -> LRESULT {
             return static_cast<ThisClass*>(w)->OnInitDialog();
         }},
        {WM_COMMAND, 0, IDOK, IDOK,
         [](CWnd* w, WPARAM, LPARAM) -> LRESULT {
             static_cast<ThisClass*>(w)->OnOK();
             return 0;
         }},
        {WM_COMMAND, 0, IDCANCEL, IDCANCEL,
         [](CWnd* w, WPARAM, LPARAM) -> LRESULT {
             static_cast<ThisClass*>(w)->OnCancel();
             return 0;
         }},
        {0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CWnd::GetThisMessageMap, &entries[0]};
    return &map;
}

// ---- Data exchange --------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
    return m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    // UpdateData may run many times, but the control is attached just once; later passes leave the
    // object as it is.
    if (control.m_hWnd)
        return;
    if (HWND h = pDX->PrepareCtrl(id))
        control.SubclassWindow(h);
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
    HWND h = pDX->PrepareCtrl(id);
    if (!h)
        return;
    if (pDX->m_bSaveAndValidate) {
        value = static_cast<int>(::SendMessageA(h, BM_GETCHECK, 0, 0));
    } else {
        // Only the three button states 0 to 2 are sent. Anything else is reset to unchecked in the
        // variable as well.
        if (value < 0 || value > 2)
            value = 0;
        ::SendMessageA(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    }
}

void DDX_Text(CDataExchange* pDX, int id, CString& value) {
    HWND h = pDX->PrepareCtrl(id);
    if (!h)
        return;
    if (pDX->m_bSaveAndValidate) {
        CWnd::FromHandle(h)->GetWindowText(value);
    } else {
        SetWindowTextA(h, value);
    }
}

void DDX_PathText(CDataExchange* pDX, int id, CString& drivePath) {
    HWND h = pDX->PrepareCtrl(id);
    if (!h)
        return;
    if (pDX->m_bSaveAndValidate) {
        CString typed;
        CWnd::FromHandle(h)->GetWindowText(typed);
        // The control shows a path in another form than the variable holds, so it is converted on
        // the way out here and back to the shown form below.
        drivePath = plat::TypedPath(typed.str()).c_str();
    } else {
        SetWindowTextA(h, plat::ShownPath(drivePath.str()).c_str());
    }
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
    HWND h = pDX->PrepareCtrl(id);
    if (!h)
        return;
    if (pDX->m_bSaveAndValidate) {
        CString text;
        CWnd::FromHandle(h)->GetWindowText(text);
        // Text that does not start with a number gives 0, and trailing text is ignored: "12ab"
        // gives 12. No input is rejected.
        value = std::atoi(text);
    } else {
        CString text;
        text.Format("%d", value);
        SetWindowTextA(h, text);
    }
}

// Maps a group of radio buttons to an index, where id names the first of them. The group is the
// unbroken run of radio controls among its siblings, so a control of another kind must stand
// between two groups.
void DDX_Radio(CDataExchange* pDX, int id, int& value) {
    HWND first = pDX->PrepareCtrl(id);
    if (!first || !first->parent)
        return;
    auto& siblings = first->parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), first);
    // Stays -1 when no button is checked; if the third one is, the value becomes 2. In the other
    // direction, -1 matches no index and clears the whole group.
    if (pDX->m_bSaveAndValidate)
        value = -1;
    for (int index = 0; it != siblings.end() && (*it)->kind == Kind::Radio; ++it, ++index) {
        if (pDX->m_bSaveAndValidate) {
            if (::SendMessageA(*it, BM_GETCHECK, 0, 0) == BST_CHECKED)
                value = index;
        } else {
            ::SendMessageA(*it, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}
