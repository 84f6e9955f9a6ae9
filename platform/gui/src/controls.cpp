// CButton, CSliderCtrl, CProgressCtrl, CStatic, CEdit and the system menu.
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "platform/gui/src/internal.h"
#include "platform/gui/src/widgets.h"

// Implements the control and menu classes on top of window records and Qt widgets. Controls are
// created through one shared helper, and the button, slider and progress methods then work by
// sending messages, whose defaults read or change the widget. Icon, edit and menu calls work on
// the record or widget directly, inside OnUi. A menu handle points at the Menu kept in a dialog's
// record and outlives it, so the functions that take a handle test both the handle and the pointer
// in it before use.
struct HMENU__ {
    gui::Menu* menu;
};

namespace gui {

namespace {

// Creates a control of `kind` for `object` as child `id` of `parent` (client coordinates).
BOOL CreateChild(CWnd* object, Kind kind, LPCTSTR caption, DWORD style, const RECT& rect,
                 CWnd* parent, UINT id) {
    return OnUi([&]() -> BOOL {
        if (object->m_hWnd || !parent || !IsWindow(parent->m_hWnd) || !parent->m_hWnd->widget) {
            return FALSE;
        }
        HWND p = parent->m_hWnd;
        HWND h = NewRecord(kind, static_cast<int>(id), style | WS_CHILD, p);
        QWidget* w = CreateControl(h, p->widget, caption ? caption : "", 0);
        // right and bottom are exclusive: {10, 20, 90, 44} gives a control of 80 × 24 at (10, 20).
        w->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        if (style & WS_DISABLED) {
            h->disabled.store(true);
            w->setEnabled(false);
        }
        // Record and object are linked before WM_CREATE goes out, so that its handler can already
        // use the object's window.
        h->permanent = object;
        object->m_hWnd = h;
        CREATESTRUCTA cs{};
        cs.hwndParent = p;
        cs.style = static_cast<LONG>(h->style);
        cs.lpszName = caption;
        cs.x = rect.left, cs.y = rect.top, cs.cx = rect.right - rect.left,
        cs.cy = rect.bottom - rect.top;
        // A handler returning -1 vetoes the control, which is then destroyed. WS_VISIBLE is
        // applied only after the handler has accepted.
        if (SendUi(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
            DestroyTree(h);
            return FALSE;
        }
        w->setVisible((style & WS_VISIBLE) != 0);
        return TRUE;
    });
}

Menu& SystemMenuOf(HWND h) {
    // Built on first use and kept in the record, so items added by AppendMenuA are there at each
    // later popup until a revert. Without a minimize box it starts with four items, with one five,
    // which shifts the positions after Move.
    if (!h->sysMenu) {
        h->sysMenu = std::make_unique<Menu>();
        auto& items = h->sysMenu->items;
        items.push_back({MF_STRING, SC_RESTORE, "&Restore"});
        items.push_back({MF_STRING, SC_MOVE, "&Move"});
        if (h->style & WS_MINIMIZEBOX)
            items.push_back({MF_STRING, SC_MINIMIZE, "Mi&nimize"});
        items.push_back({MF_SEPARATOR, 0, ""});
        items.push_back({MF_STRING, SC_CLOSE, "&Close\tAlt+F4"});
        h->sysMenu->object = std::make_unique<CMenu>();
        // Menu handles, like window handles, are never freed, so that one never dangles; a
        // reverted menu's handle is left pointing at nothing (GetSystemMenu).
        h->sysMenu->object->m_hMenu = new HMENU__{h->sysMenu.get()};
        KeepForLife(h->sysMenu->object->m_hMenu);
    }
    return *h->sysMenu;
}

}  // namespace

void ShowSystemMenu(HWND h, QPoint globalPos) {
    if (!IsWindow(h) || !h->widget)
        return;
    Menu& menu = SystemMenuOf(h);
    QMenu popup(h->widget);
    for (const MenuItem& item : menu.items) {
        if (item.flags & MF_SEPARATOR) {
            popup.addSeparator();
            continue;
        }
        QAction* a = popup.addAction(Q(item.text));
        a->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
        a->setData(QVariant::fromValue(static_cast<qulonglong>(item.id)));
    }
    // exec returns nullptr when the popup is dismissed, and no message is sent. A choice travels
    // with the screen position packed into lParam: (300, 40) gives 0x0028012C.
    if (QAction* chosen = popup.exec(globalPos)) {
        SendUi(h, WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().toULongLong()),
               MAKELPARAM(static_cast<WORD>(globalPos.x()), static_cast<WORD>(globalPos.y())));
    }
}

}  // namespace gui

using namespace gui;

// ---- CButton --------------------------------------------------------------------------------

BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    Kind kind = Kind::PushButton;
    // The button types are numbers, not single bits, so the masked value is compared as a whole.
    // Types not listed, the default push button among them, become a plain push button.
    switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
            kind = Kind::CheckBox;
            break;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            kind = Kind::Radio;
            break;
        case BS_GROUPBOX:
            kind = Kind::GroupBox;
            break;
        case BS_OWNERDRAW:
            kind = Kind::OwnerDraw;
            break;
        default:
            break;
    }
    return CreateChild(this, kind, caption, style, rect, parent, id);
}

// A check box takes 0, 1 and 2 (indeterminate); for a radio button any nonzero value means
// checked.
void CButton::SetCheck(int check) {
    SendMessage(BM_SETCHECK, static_cast<WPARAM>(check), 0);
}
int CButton::GetCheck() const {
    return static_cast<int>(SendMessageA(m_hWnd, BM_GETCHECK, 0, 0));
}
void CButton::SetState(BOOL pushed) {
    SendMessage(BM_SETSTATE, pushed ? 1 : 0, 0);
}
UINT CButton::GetState() const {
    return static_cast<UINT>(SendMessageA(m_hWnd, BM_GETSTATE, 0, 0));
}
UINT CButton::GetButtonStyle() const {
    return static_cast<UINT>(GetStyle() & 0xFF);
}
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

// Turns WM_DRAWITEM into a DrawItem call; FALSE leaves any other message to the caller. `result`
// may be nullptr.
BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM)
        return FALSE;
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result)
        *result = TRUE;
    return TRUE;
}

// ---- CSliderCtrl ----------------------------------------------------------------------------

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateChild(this, Kind::Trackbar, "", style, rect, parent, id);
}
void CSliderCtrl::SetTicFreq(int freq) {
    SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(freq), 0);
}
int CSliderCtrl::SetLineSize(int size) {
    return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size));
}
int CSliderCtrl::SetPageSize(int size) {
    return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size));
}
// Both limits are packed as 16-bit words and read back as short, so they must lie within
// -32768..32767.
void CSliderCtrl::SetRange(int min, int max, BOOL redraw) {
    SendMessage(TBM_SETRANGE, static_cast<WPARAM>(redraw),
                MAKELPARAM(static_cast<WORD>(min), static_cast<WORD>(max)));
}
void CSliderCtrl::GetRange(int& min, int& max) const {
    min = GetRangeMin();
    max = GetRangeMax();
}
int CSliderCtrl::GetRangeMin() const {
    return static_cast<int>(SendMessageA(m_hWnd, TBM_GETRANGEMIN, 0, 0));
}
int CSliderCtrl::GetRangeMax() const {
    return static_cast<int>(SendMessageA(m_hWnd, TBM_GETRANGEMAX, 0, 0));
}
void CSliderCtrl::SetPos(int pos) {
    SendMessage(TBM_SETPOS, TRUE, pos);
}
int CSliderCtrl::GetPos() const {
    return static_cast<int>(SendMessageA(m_hWnd, TBM_GETPOS, 0, 0));
}

// ---- CProgressCtrl, CStatic, CEdit ----------------------------------------------------------

void CProgressCtrl::SetRange(short lower, short upper) {
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
}
int CProgressCtrl::SetPos(int pos) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos), 0));
}
int CProgressCtrl::GetPos() const {
    return static_cast<int>(SendMessageA(m_hWnd, PBM_GETPOS, 0, 0));
}

// Neither icon is destroyed here: the previous one goes back to the caller.
HICON CStatic::SetIcon(HICON icon) {
    return OnUi([&]() -> HICON {
        if (!IsWindow(m_hWnd))
            return nullptr;
        HICON previous = m_hWnd->staticIcon;
        m_hWnd->staticIcon = icon;
        if (auto* l = qobject_cast<QLabel*>(m_hWnd->widget.data())) {
            l->setPixmap(icon ? QPixmap::fromImage(IconImage(icon)) : QPixmap());
        }
        return previous;
    });
}

HICON CStatic::GetIcon() const {
    return OnUi([this]() -> HICON { return IsWindow(m_hWnd) ? m_hWnd->staticIcon : nullptr; });
}

void CEdit::SetSel(int start, int end, BOOL) {
    OnUi([&] {
        if (!IsWindow(m_hWnd))
            return;
        if (auto* e = qobject_cast<QLineEdit*>(m_hWnd->widget.data())) {
            if (start == -1) {
                e->deselect();
            } else {
                // A negative end means the end of the text: (0, -1) on 5 characters selects all 5,
                // and (2, 4) selects 2 from the third on.
                const int last = end < 0 ? static_cast<int>(e->text().size()) : end;
                e->setSelection(start, last - start);
            }
        }
    });
}

// ---- Menus ----------------------------------------------------------------------------------

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    return OnUi([&]() -> HMENU {
        if (!IsWindow(hwnd) || hwnd->kind != Kind::Dialog)
            return nullptr;
        if (revert) {
            // The handle outlives the menu, so its pointer is cleared before reset() frees the
            // Menu; old handles then fail the checks in the menu functions. The next call without
            // `revert` builds a default menu under a new handle.
            if (hwnd->sysMenu && hwnd->sysMenu->object && hwnd->sysMenu->object->m_hMenu) {
                hwnd->sysMenu->object->m_hMenu->menu = nullptr;
            }
            hwnd->sysMenu.reset();
            return nullptr;
        }
        return SystemMenuOf(hwnd).object->m_hMenu;
    });
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    return OnUi([&]() -> BOOL {
        if (!menu || !menu->menu)
            return FALSE;
        menu->menu->items.push_back({flags, (flags & MF_SEPARATOR) ? 0 : id, text ? text : ""});
        return TRUE;
    });
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
    return AppendMenuA(m_hMenu, flags, id, text);
}

UINT CMenu::GetMenuItemCount() const {
    return OnUi([this]() -> UINT {
        return m_hMenu && m_hMenu->menu ? static_cast<UINT>(m_hMenu->menu->items.size()) : 0;
    });
}

// Gives 0xFFFFFFFF for a position outside the menu or a reverted menu, and 0 for a separator.
UINT CMenu::GetMenuItemID(int position) const {
    return OnUi([&]() -> UINT {
        if (!m_hMenu || !m_hMenu->menu || position < 0 ||
            static_cast<std::size_t>(position) >= m_hMenu->menu->items.size()) {
            return static_cast<UINT>(-1);
        }
        return static_cast<UINT>(m_hMenu->menu->items[static_cast<std::size_t>(position)].id);
    });
}

// Looks items up by position with MF_BYPOSITION, otherwise by id, where the first match wins. The
// text is emptied first, and 0 means either no match or an item without text, such as the built-in
// separator. An "&" counts: "&Move" gives 5.
int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
    return OnUi([&]() -> int {
        text.Empty();
        if (!m_hMenu || !m_hMenu->menu)
            return 0;
        const auto& items = m_hMenu->menu->items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const bool match = (flags & MF_BYPOSITION) ? i == item : items[i].id == item;
            if (match) {
                text = items[i].text.c_str();
                return text.GetLength();
            }
        }
        return 0;
    });
}

// The CMenu belongs to the Menu behind the handle: callers must not delete it, and a revert ends
// its life.
CMenu* CMenu::FromHandle(HMENU menu) {
    return menu && menu->menu ? menu->menu->object.get() : nullptr;
}
