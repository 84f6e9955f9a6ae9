// Basic types, constants and geometry of the windowing layer. No Qt here: ui/ includes this
// freely. The scalar types and handles come from platform/base/scalar_types.h.
//
// The names are those the rest of the program is written against (HWND, WPARAM,
// WM_COMMAND, MB_YESNO ...); they are this layer's own declarations, with the values the
// program's code and resources expect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/scalar_types.h"

// ---- Word packing -------------------------------------------------------------------------

constexpr WORD LOWORD(DWORD_PTR v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(DWORD_PTR v) {
    // Only bits 16 to 31 are returned, so a packed value that was sign-extended to pointer size
    // still yields its original high half.
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr LONG MAKELONG(WORD lo, WORD hi) {
    // The high half is widened to DWORD before the shift; shifted as a promoted signed int, values
    // from 0x8000 up would reach the sign bit. For example, lo 0x0010 and hi 0x0002 give
    // 0x00020010.
    return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    // The step through DWORD drops the sign of MAKELONG's result. Without it, a high word of
    // 0x8000 or more would fill the upper bits of a WPARAM wider than DWORD with ones.
    return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(MAKELONG(lo, hi));
}
// Signed coordinates packed into an LPARAM (mouse messages).
constexpr int GET_X_LPARAM(LPARAM l) {
    // The cast to short restores the sign, so 0xFFFB becomes -5 rather than 65531. Negative
    // coordinates occur when the mouse is captured and moves left of or above the client area.
    return static_cast<short>(LOWORD(l));
}
constexpr int GET_Y_LPARAM(LPARAM l) {
    return static_cast<short>(HIWORD(l));
}

constexpr COLORREF RGB(int r, int g, int b) {
    // Red sits in the lowest byte, so RGB(255, 128, 0) is 0x000080FF. Channels wrap instead of
    // saturating: 256 becomes 0 and -1 becomes 255.
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

// Resource numbers travel as "names" whose pointer value is the number.
inline LPCSTR MAKEINTRESOURCE(UINT id) {
    // The result is a number in pointer form and must not be dereferenced; code taking either kind
    // of name tests IS_INTRESOURCE first. Number 0 gives a null pointer.
    return reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(id & 0xFFFF));
}
inline bool IS_INTRESOURCE(LPCSTR p) {
    // True for pointer values below 0x10000, which includes null.
    return (reinterpret_cast<UINT_PTR>(p) >> 16) == 0;
}

// ---- Geometry -----------------------------------------------------------------------------

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

class CPoint : public POINT {
  public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x0, int y0) : POINT{x0, y0} {}
    CPoint(POINT p) : POINT(p) {}
    // A point packed into an LPARAM.
    explicit CPoint(LPARAM l) : POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)} {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

class CSize : public SIZE {
  public:
    CSize() : SIZE{0, 0} {}
    CSize(int cx0, int cy0) : SIZE{cx0, cy0} {}
    CSize(SIZE s) : SIZE(s) {}
    bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

// Adds no data to RECT, so it converts to and from the plain struct freely. Right and bottom lie
// just outside the area, and nothing reorders the edges, so Width and Height can be negative.
class CRect : public RECT {
  public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // Copies through the pointer without a check, so it must not be null.
    CRect(LPCRECT r) : RECT(*r) {}
    // Point (10, 20) with size (30, 40) gives the edges 10, 20, 40, 60.
    CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Reversed edges count as empty as well as zero extents; PtInRect is false for every point of
    // such a rectangle.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool PtInRect(POINT p) const {
        // Half-open test: with left 0 and right 10, x = 9 is inside and x = 10 is not. Two
        // rectangles that share an edge therefore never both claim a point.
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    // Both sides move, so the width shrinks by twice dx. There is no clamping: edges 0 and 10
    // deflated by 6 become 6 and 4, which IsRectEmpty reports as empty.
    void DeflateRect(int dx, int dy) { left += dx, right -= dx, top += dy, bottom -= dy; }
    void InflateRect(int dx, int dy) { DeflateRect(-dx, -dy); }
    // Lets a CRect be passed where an LPRECT is expected; writes through the pointer change this
    // object, and the pointer is good only while the object lives.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// A queued message.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

// ---- Window messages ----------------------------------------------------------------------

enum : UINT {
    // Zero also marks the end of a message map in wnd.h, so a map entry cannot handle this
    // message.
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_ENDSESSION = 0x0016,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SHOWWINDOW = 0x0018,
    WM_ICONERASEBKGND = 0x0027,
    WM_DRAWITEM = 0x002B,
    WM_QUERYDRAGICON = 0x0037,
    WM_NCDESTROY = 0x0082,
    WM_GETICON = 0x007F,
    WM_SETICON = 0x0080,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_DROPFILES = 0x0233,
    // Numbers from here up depend on the receiving control's class: TBM_GETRANGEMIN, PBM_SETRANGE
    // and DM_SETDEFID are all 0x0401, so sending one to the wrong kind of window asks for
    // something else.
    WM_USER = 0x0400,
    WM_APP = 0x8000,
};

// Button notifications and messages.
enum : UINT {
    BN_CLICKED = 0,
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    BM_GETSTATE = 0x00F2,
    BM_SETSTATE = 0x00F3,
    BM_SETSTYLE = 0x00F4,
    BM_CLICK = 0x00F5,
    // The check state is a number from 0 to 2, while BST_PUSHED and BST_FOCUS are flags added to
    // it in the BM_GETSTATE result: a checked button with focus gives 9.
    BST_UNCHECKED = 0,
    BST_CHECKED = 1,
    BST_INDETERMINATE = 2,
    BST_PUSHED = 4,
    BST_FOCUS = 8,
};

// Trackbar (slider) messages and WM_HSCROLL codes.
enum : UINT {
    TBM_GETPOS = WM_USER,
    TBM_GETRANGEMIN = WM_USER + 1,
    TBM_GETRANGEMAX = WM_USER + 2,
    TBM_SETPOS = WM_USER + 5,
    TBM_SETRANGE = WM_USER + 6,
    TBM_SETRANGEMIN = WM_USER + 7,
    TBM_SETRANGEMAX = WM_USER + 8,
    TBM_SETTICFREQ = WM_USER + 20,
    TBM_SETPAGESIZE = WM_USER + 21,
    TBM_GETPAGESIZE = WM_USER + 22,
    TBM_SETLINESIZE = WM_USER + 23,
    TBM_GETLINESIZE = WM_USER + 24,
    // These codes arrive in the low word of WM_HSCROLL's wParam, which ON_WM_HSCROLL unpacks; the
    // high word carries the position for the two thumb codes.
    TB_LINEUP = 0,
    TB_LINEDOWN = 1,
    TB_PAGEUP = 2,
    TB_PAGEDOWN = 3,
    TB_THUMBPOSITION = 4,
    TB_THUMBTRACK = 5,
    TB_TOP = 6,
    TB_BOTTOM = 7,
    TB_ENDTRACK = 8,
};

// Progress bar messages.
enum : UINT {
    PBM_SETRANGE = WM_USER + 1,
    PBM_SETPOS = WM_USER + 2,
    PBM_DELTAPOS = WM_USER + 3,
    PBM_SETSTEP = WM_USER + 4,
    PBM_STEPIT = WM_USER + 5,
    PBM_GETPOS = WM_USER + 8,
};

// Dialog messages.
enum : UINT {
    DM_GETDEFID = WM_USER + 0,
    DM_SETDEFID = WM_USER + 1,
    // Forms the high word of a DM_GETDEFID reply when a default button exists, with its id in the
    // low word; id 1 gives 0x534B0001.
    DC_HASDEFID = 0x534B,
};

// ---- Styles -------------------------------------------------------------------------------

enum : DWORD {
    // Zero, so it cannot be tested with a bitwise and; it means that neither WS_POPUP nor WS_CHILD
    // is set.
    WS_OVERLAPPED = 0x00000000,
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_MINIMIZE = 0x20000000,
    WS_VISIBLE = 0x10000000,
    WS_DISABLED = 0x08000000,
    WS_CLIPSIBLINGS = 0x04000000,
    WS_CLIPCHILDREN = 0x02000000,
    // Equals WS_BORDER | WS_DLGFRAME, so a test for a caption must compare both bits, not just
    // check for a nonzero result.
    WS_CAPTION = 0x00C00000,
    WS_BORDER = 0x00800000,
    WS_DLGFRAME = 0x00400000,
    WS_VSCROLL = 0x00200000,
    WS_HSCROLL = 0x00100000,
    WS_SYSMENU = 0x00080000,
    WS_THICKFRAME = 0x00040000,
    WS_GROUP = 0x00020000,
    WS_TABSTOP = 0x00010000,
    // Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. Which meaning applies
    // depends on whether the window is a control or a framed window.
    WS_MINIMIZEBOX = 0x00020000,
    WS_MAXIMIZEBOX = 0x00010000,
    // Extended styles live in a separate word, read with GetExStyle, and must not be mixed into
    // the ordinary style.
    WS_EX_CLIENTEDGE = 0x00000200,
    WS_EX_ACCEPTFILES = 0x00000010,

    DS_MODALFRAME = 0x80,
    DS_SETFONT = 0x40,
    DS_CENTER = 0x0800,

    BS_PUSHBUTTON = 0x0,
    BS_DEFPUSHBUTTON = 0x1,
    BS_CHECKBOX = 0x2,
    BS_AUTOCHECKBOX = 0x3,
    BS_RADIOBUTTON = 0x4,
    BS_3STATE = 0x5,
    BS_AUTO3STATE = 0x6,
    BS_GROUPBOX = 0x7,
    BS_AUTORADIOBUTTON = 0x9,
    BS_OWNERDRAW = 0xB,
    // Button types are numbers, not flags: BS_AUTOCHECKBOX (3) contains the bits of types 1 and 2.
    // Mask the style with this, then compare for equality.
    BS_TYPEMASK = 0xF,

    SS_LEFT = 0x0,
    SS_CENTER = 0x1,
    SS_RIGHT = 0x2,
    SS_ICON = 0x3,
    SS_TYPEMASK = 0x1F,
    SS_NOPREFIX = 0x80,

    ES_LEFT = 0x0,
    ES_AUTOHSCROLL = 0x80,

    TBS_AUTOTICKS = 0x1,
    TBS_VERT = 0x2,
    TBS_HORZ = 0x0,
    TBS_BOTTOM = 0x0,
    TBS_TOP = 0x4,
    TBS_BOTH = 0x8,
    TBS_NOTICKS = 0x10,
};

// ShowWindow commands.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_NORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_RESTORE = 9,
};

// System commands (WM_SYSCOMMAND) and menus.
enum : UINT {
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
    MF_STRING = 0x0000,
    MF_GRAYED = 0x0001,
    MF_DISABLED = 0x0002,
    MF_SEPARATOR = 0x0800,
    MF_BYCOMMAND = 0x0000,
    MF_BYPOSITION = 0x0400,
};

// Dialog results and standard control ids.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    // Shared by labels that are never addressed individually, so it does not identify one control.
    IDC_STATIC = -1,
};

// Message boxes.
enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    // The type, icon and default button each occupy their own hex digit, read through the masks.
    // MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124.
    MB_TYPEMASK = 0xF,
    MB_ICONHAND = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,
    MB_APPLMODAL = 0x0000,
};

// Mouse key flags of mouse messages.
enum : UINT {
    MK_LBUTTON = 0x1,
    MK_RBUTTON = 0x2,
    MK_SHIFT = 0x4,
    MK_CONTROL = 0x8,
};

// Virtual keys used by the layer.
enum : UINT {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
};

// PeekMessage options.
enum : UINT {
    // The message stays queued, so another identical peek can return it again.
    PM_NOREMOVE = 0,
    PM_REMOVE = 1,
};

// Icons.
enum : UINT {
    ICON_SMALL = 0,
    ICON_BIG = 1,
    IMAGE_BITMAP = 0,
    IMAGE_ICON = 1,
    LR_DEFAULTCOLOR = 0,
    LR_DEFAULTSIZE = 0x40,
};

// System metrics.
enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CXSMICON = 49,
    SM_CYSMICON = 50,
};

// System colours.
enum : int {
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_WINDOWTEXT = 8,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
};

// DrawText formats.
enum : UINT {
    DT_TOP = 0x0,
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    // Measures the text and adjusts the rectangle passed in, without drawing anything.
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
};

// Background modes and raster operations.
enum : int {
    TRANSPARENT = 1,
    OPAQUE = 2,
};
enum : DWORD {
    SRCCOPY = 0x00CC0020,
};

// Owner-draw record values.
enum : UINT {
    ODT_BUTTON = 4,
    ODA_DRAWENTIRE = 1,
    ODA_SELECT = 2,
    ODA_FOCUS = 4,
    // The ODS values are state flags that can be combined: a selected button with focus has 0x11.
    ODS_SELECTED = 1,
    ODS_DISABLED = 4,
    ODS_FOCUS = 0x10,
};

// Thread priorities (AfxBeginThread).
enum : int {
    THREAD_PRIORITY_NORMAL = 0,
};
