// Controls of the dialog templates and the system menu. No Qt here.
//
// Every control is a real Qt widget created from its template entry (or by Create). A
// member object gets the control's messages after DDX_Control has subclassed it.
#pragma once

#include "platform/gui/dc.h"
#include "platform/gui/wnd.h"

// Push buttons, default push buttons, owner-drawn buttons, check boxes, radio buttons and
// group boxes.
//
// Owner-drawn buttons (BS_OWNERDRAW) are painted by DrawItem of the attached object, with a
// record holding the DC and the client rectangle. Their mouse, focus, key, enable and
// create messages go through the object's message map; the default processing of each is
// that of a platform push button: a left press takes the focus and the capture and pushes
// the button, a release over the pushed button sends WM_COMMAND (id, BN_CLICKED) to the
// parent, the space bar pushes and releases it the same way.
class CButton : public CWnd {
  public:
    BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // BM_SETCHECK / BM_GETCHECK: BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE.
    void SetCheck(int check);
    int GetCheck() const;
    // BM_SETSTATE / BM_GETSTATE: the pushed look; the state includes BST_PUSHED, BST_FOCUS.
    void SetState(BOOL pushed);
    UINT GetState() const;
    UINT GetButtonStyle() const;
    // Painting of owner-drawn buttons; the default draws nothing.
    virtual void DrawItem(LPDRAWITEMSTRUCT drawItem);

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// The trackbar: a horizontal slider, ticks below with TBS_AUTOTICKS. A movement by the user
// sends WM_HSCROLL (code, position) to the parent with the slider's handle as lParam;
// setting the position by message does not.
class CSliderCtrl : public CWnd {
  public:
    // Creates the slider as child `id` of `parent` at `rect` (client coordinates).
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetTicFreq(int freq);
    int SetLineSize(int size);
    int SetPageSize(int size);
    void SetRange(int min, int max, BOOL redraw = FALSE);
    void GetRange(int& min, int& max) const;
    int GetRangeMin() const;
    int GetRangeMax() const;
    // The position is kept inside the range.
    void SetPos(int pos);
    int GetPos() const;
};

// The progress bar, range 0..100 unless set.
class CProgressCtrl : public CWnd {
  public:
    void SetRange(short lower, short upper);
    int SetPos(int pos);  // returns the previous position
    int GetPos() const;
};

class CStatic : public CWnd {
  public:
    HICON SetIcon(HICON icon);
    HICON GetIcon() const;
};

class CEdit : public CWnd {
  public:
    void SetSel(int start, int end, BOOL noScroll = FALSE);
};

// The system menu of a top-level window: the platform's entries (Restore, Minimize, Close)
// and appended ones. It opens with Alt+Space or a right click on the window's background;
// choosing an entry sends WM_SYSCOMMAND with its id.
class CMenu {
  public:
    HMENU m_hMenu = nullptr;
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;  // 0 for a separator
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    static CMenu* FromHandle(HMENU menu);
};

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
