// CWnd: the window object over a handle, its message map and its default handlers.
#include <QScreen>

#include "platform/gui/src/internal.h"

using namespace gui;

CWnd::CWnd() = default;

CWnd::~CWnd() {
    HWND h = m_hWnd;
    // Only the attached object takes its window with it. Temporary objects and scroll bar views
    // hold the same handle without being its permanent object, so their end leaves the window
    // alone, as does the end of an object already detached. Derived parts are gone by now, so
    // virtual calls on this object reach CWnd's own versions.
    if (h && OnUi([h, this] { return h->alive.load() && h->permanent == this; })) {
        OnUi([h] { DestroyTree(h); });
    }
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // The entry with a null function ends the search loops, and the null base pointer in the map
    // ends the chain. Each map needs such a last entry.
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
        // The attached object wins, and it is returned even when the handle is no longer alive.
        // Only the making of a temporary object needs a live window.
        if (hwnd->permanent)
            return hwnd->permanent;
        if (!hwnd->alive.load())
            return nullptr;
        // Made once and kept by the handle, so repeated calls give the same pointer and the caller
        // must not delete it. Its type is plain CWnd, whatever kind of control the window is.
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
    // Creates nothing: a window without an attached object gives null, where FromHandle would make
    // a temporary one.
    return OnUi([hwnd] { return hwnd->permanent; });
}

CScrollBar* CWnd::ScrollBarFromHandle(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    // A slider sends WM_HSCROLL too, and its object is no scroll bar: its handler gets a
    // view of the same handle rather than a pointer of the wrong type.
    return OnUi([hwnd]() -> CScrollBar* {
        // dynamic_cast gives null both for no attached object and for one of another class, so
        // both cases go on to the view.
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
        // The link is one to one: an object that still holds a handle, or a window that already
        // has an object, is refused, and neither side is changed.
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
        // A temporary object must not cut the link of the real one, so permanent is cleared only
        // when it points here. The window itself lives on, and the destructor no longer destroys
        // it.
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
    // The lambda holds only the copied handle, so it does not read this object while the window is
    // being destroyed.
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
    // The walk starts at the map GetMessageMap gives and moves towards the base classes. The first
    // match wins, so a derived class's entry hides a base entry for the same message.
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
    // The low half is the control or command id, the high half the notification code: 0x000303E9
    // gives id 1001 and code 3.
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->fn; ++e) {
            // The id range includes both ends: an entry from 100 to 110 takes 110 but not 111. A
            // single id therefore needs nID and nLastID equal. The function's result is dropped,
            // and OnWndMsg answers 0 for a command that was taken.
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
    const MSG* current = InnermostMessage();
    if (!current)
        return 0;
    // Copied so that the values stay fixed while DefWindowProc runs. The message goes to this
    // object's window, not to the one named in the record, so call Default only from a handler of
    // this window.
    const MSG m = *current;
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
        // This is Qt's view, not the WS_VISIBLE bit: a child of a hidden parent counts as not
        // visible.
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
        // Removal comes first, so a bit named in both ends up set: style 0110 with remove 0010 and
        // add 0011 gives 0111.
        m_hWnd->style = (m_hWnd->style & ~remove) | add;
        // Changing the stored bits does not by itself change the widget, so these two styles are
        // also applied through their calls. WS_DISABLED works in reverse: adding it passes FALSE,
        // removing it TRUE.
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
    // GetBuffer takes the length without the terminator, GetWindowTextA the size with it: a text
    // of 5 asks for 5 and passes 6. ReleaseBuffer then measures up to the terminator, so a text
    // that became shorter in between is still right.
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
    // Emptied first, so a missing control gives an empty text and 0 rather than the caller's old
    // content.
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
// Treats the rectangle as two points, left with top and right with bottom, which relies on those
// fields lying side by side. With the client origin at screen (100, 50), (110, 60, 210, 160)
// becomes (10, 10, 110, 110).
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
        // A valid alternate owner replaces the parent even if it has no widget; then the screen is
        // used, not the parent.
        QWidget* owner = alternateOwner && IsWindow(alternateOwner->m_hWnd)
                             ? alternateOwner->m_hWnd->widget.data()
                             : w->parentWidget();
        // A hidden owner is passed over in favour of the screen's free area.
        if (owner && owner->isVisible()) {
            area = owner->frameGeometry();
        } else if (QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
            area = s->availableGeometry();
        }
        // The frame, title bar included, is centred, and move() places a top-level window by its
        // frame too. A 400 by 300 frame in an area of 1920 by 1040 at (0, 0) lands at (760, 370).
        QRect frame = w->frameGeometry();
        frame.moveCenter(area.center());
        w->move(frame.topLeft());
    });
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    return OnUi([&]() -> BOOL {
        if (!IsWindow(m_hWnd))
            return FALSE;
        // The flag sets the direction for the whole exchange: TRUE reads the controls into the
        // members, FALSE fills the controls from them.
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
    // The arguments stay unnamed because Default fetches the raw message again. An override that
    // passes changed values to its base does not change what the class default sees.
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
