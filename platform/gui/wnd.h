// Windows and their messages: CWnd, message maps, timers, the message queue, and the
// free window functions. No Qt here.
//
// Threads. Windows belong to the user-interface thread (the one that runs the platform's
// main). Every CWnd operation and every function below may be called from any thread: a
// call from another thread is carried out on the user-interface thread while the caller
// waits (like a sent message); the user-interface thread keeps dispatching meanwhile.
// PostMessage and PostQuitMessage only queue. Handles stay valid pointers for the life of
// the process; operations on a destroyed window fail (FALSE, 0 or nothing).
//
// Message maps (see docs/gui.md):
//
//     class CMyDlg : public CDialog {
//         ...
//     protected:
//         afx_msg void OnTimer(UINT_PTR id);
//         afx_msg void OnStart();
//         afx_msg LRESULT OnPlaybackEnd(WPARAM, LPARAM);
//         DECLARE_MESSAGE_MAP()
//     };
//
//     BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//         ON_WM_TIMER()
//         ON_BN_CLICKED(1004, OnStart)
//         ON_MESSAGE(200, OnPlaybackEnd)
//     END_MESSAGE_MAP()
//
// A message without an entry in the class's map or its bases' maps gets the default
// processing of the window's class (a button, a dialog ...), which is also what a handler
// gets by calling Default() or the base class's handler.
#pragma once

#include <functional>

#include "platform/base/post.h"
#include "platform/gui/afxstr.h"
#include "platform/gui/wintypes.h"

#define afx_msg

class CWnd;
class CDC;
class CMenu;
class CScrollBar;
struct CREATESTRUCTA;
using LPCREATESTRUCT = CREATESTRUCTA*;
struct tagDRAWITEMSTRUCT;

// ---- Message maps -------------------------------------------------------------------------

// A handler entry: `fn` unpacks the message and calls the member function of `target`.
using AfxMsgFn = LRESULT (*)(CWnd* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // window message; WM_COMMAND for commands (0 ends the map)
    UINT nCode;     // WM_COMMAND: notification code (BN_CLICKED ...)
    UINT nID;       // WM_COMMAND: first control id
    UINT nLastID;   // WM_COMMAND: last control id
    AfxMsgFn fn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                         \
  protected:                                          \
    static const AFX_MSGMAP* GetThisMessageMap();     \
    const AFX_MSGMAP* GetMessageMap() const override; \
                                                      \
  private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;    \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                         \
    { 0, 0, 0, 0, nullptr }                                                                       \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                           \
    }

#define AFX_MSG_ENTRY(msg, body) \
    {msg, 0, 0, 0, [](CWnd* w_, WPARAM wParam_, LPARAM lParam_) -> LRESULT { body }},
#define AFX_SELF static_cast<ThisClass*>(w_)

// Commands: void handler().
#define ON_COMMAND(id, memberFxn)                                 \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), \
     [](CWnd* w_, WPARAM, LPARAM) -> LRESULT {                    \
         static_cast<ThisClass*>(w_)->memberFxn();                \
         return 0;                                                \
     }},
#define ON_BN_CLICKED(id, memberFxn) ON_COMMAND(id, memberFxn)
#define ON_COMMAND_RANGE(idFirst, idLast, memberFxn)                       \
    {WM_COMMAND, 0, static_cast<UINT>(idFirst), static_cast<UINT>(idLast), \
     [](CWnd* w_, WPARAM wParam_, LPARAM) -> LRESULT {                     \
         static_cast<ThisClass*>(w_)->memberFxn(LOWORD(wParam_));          \
         return 0;                                                         \
     }},
// Any message: LRESULT handler(WPARAM, LPARAM). User messages (102, 200) use this.
#define ON_MESSAGE(msg, memberFxn) \
    AFX_MSG_ENTRY(static_cast<UINT>(msg), return AFX_SELF->memberFxn(wParam_, lParam_);)

#define ON_WM_CREATE()                      \
    AFX_MSG_ENTRY(WM_CREATE, (void)wParam_; \
                  return AFX_SELF->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam_));)
#define ON_WM_DESTROY() \
    AFX_MSG_ENTRY(WM_DESTROY, (void)wParam_; (void)lParam_; AFX_SELF->OnDestroy(); return 0;)
#define ON_WM_CLOSE() \
    AFX_MSG_ENTRY(WM_CLOSE, (void)wParam_; (void)lParam_; AFX_SELF->OnClose(); return 0;)
// The session ends under the program (on Linux: SIGTERM, SIGINT or SIGHUP to automatic
// mode); wParam TRUE. The handler is the window's own: void OnEndSession(BOOL ending).
#define ON_WM_ENDSESSION()                      \
    AFX_MSG_ENTRY(WM_ENDSESSION, (void)lParam_; \
                  AFX_SELF->OnEndSession(static_cast<BOOL>(wParam_)); return 0;)
#define ON_WM_PAINT() \
    AFX_MSG_ENTRY(WM_PAINT, (void)wParam_; (void)lParam_; AFX_SELF->OnPaint(); return 0;)
#define ON_WM_QUERYDRAGICON()                                     \
    AFX_MSG_ENTRY(WM_QUERYDRAGICON, (void)wParam_; (void)lParam_; \
                  return reinterpret_cast<LRESULT>(AFX_SELF->OnQueryDragIcon());)
#define ON_WM_SYSCOMMAND()                                                                    \
    AFX_MSG_ENTRY(WM_SYSCOMMAND, AFX_SELF->OnSysCommand(static_cast<UINT>(wParam_), lParam_); \
                  return 0;)
#define ON_WM_TIMER()                                                                         \
    AFX_MSG_ENTRY(WM_TIMER, (void)lParam_; AFX_SELF->OnTimer(static_cast<UINT_PTR>(wParam_)); \
                  return 0;)
#define ON_WM_HSCROLL()                                                                            \
    AFX_MSG_ENTRY(WM_HSCROLL,                                                                      \
                  AFX_SELF->OnHScroll(LOWORD(wParam_), HIWORD(wParam_),                            \
                                      CWnd::ScrollBarFromHandle(reinterpret_cast<HWND>(lParam_))); \
                  return 0;)
#define ON_WM_DROPFILES()                      \
    AFX_MSG_ENTRY(WM_DROPFILES, (void)lParam_; \
                  AFX_SELF->OnDropFiles(reinterpret_cast<HDROP>(wParam_)); return 0;)
#define ON_WM_MOUSEMOVE()                                                             \
    AFX_MSG_ENTRY(WM_MOUSEMOVE,                                                       \
                  AFX_SELF->OnMouseMove(static_cast<UINT>(wParam_), CPoint(lParam_)); \
                  return 0;)
#define ON_WM_LBUTTONDOWN()                                                             \
    AFX_MSG_ENTRY(WM_LBUTTONDOWN,                                                       \
                  AFX_SELF->OnLButtonDown(static_cast<UINT>(wParam_), CPoint(lParam_)); \
                  return 0;)
#define ON_WM_LBUTTONUP()                                                             \
    AFX_MSG_ENTRY(WM_LBUTTONUP,                                                       \
                  AFX_SELF->OnLButtonUp(static_cast<UINT>(wParam_), CPoint(lParam_)); \
                  return 0;)
#define ON_WM_LBUTTONDBLCLK()                                                             \
    AFX_MSG_ENTRY(WM_LBUTTONDBLCLK,                                                       \
                  AFX_SELF->OnLButtonDblClk(static_cast<UINT>(wParam_), CPoint(lParam_)); \
                  return 0;)
#define ON_WM_SETFOCUS()                                                                   \
    AFX_MSG_ENTRY(WM_SETFOCUS, (void)lParam_;                                              \
                  AFX_SELF->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))); \
                  return 0;)
#define ON_WM_KILLFOCUS()                                                                   \
    AFX_MSG_ENTRY(WM_KILLFOCUS, (void)lParam_;                                              \
                  AFX_SELF->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))); \
                  return 0;)
#define ON_WM_ENABLE()                                                                      \
    AFX_MSG_ENTRY(WM_ENABLE, (void)lParam_; AFX_SELF->OnEnable(static_cast<BOOL>(wParam_)); \
                  return 0;)
#define ON_WM_KEYDOWN()                                                                        \
    AFX_MSG_ENTRY(WM_KEYDOWN, AFX_SELF->OnKeyDown(static_cast<UINT>(wParam_), LOWORD(lParam_), \
                                                  HIWORD(lParam_));                            \
                  return 0;)
#define ON_WM_KEYUP()                                                                              \
    AFX_MSG_ENTRY(WM_KEYUP,                                                                        \
                  AFX_SELF->OnKeyUp(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_)); \
                  return 0;)

// ---- Creation record of WM_CREATE ---------------------------------------------------------

struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// ---- CCmdTarget, CWnd ---------------------------------------------------------------------

class CCmdTarget {
  public:
    virtual ~CCmdTarget() = default;
};

class CWnd : public CCmdTarget {
  public:
    CWnd();
    // Destroying the object destroys its window, if it still has one.
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    // The object attached to `hwnd`, or a temporary object owned by the window record when
    // none is (valid until the window is destroyed). nullptr for a null handle.
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    static CScrollBar* ScrollBarFromHandle(HWND hwnd);

    // Attaches this object to an existing window, whose messages then go through this
    // object's message map (DDX_Control does this). FALSE when this object already has a
    // window or the window already has an object.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    BOOL Attach(HWND hwnd) { return SubclassWindow(hwnd); }
    HWND Detach() { return UnsubclassWindow(); }
    virtual BOOL DestroyWindow();

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // The window procedure: the message map, else DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // Notifications that a parent reflects to its control (WM_DRAWITEM for owner drawing).
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The default processing of the window's class.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // DefWindowProc of the message being handled.
    LRESULT Default();
    virtual void PostNcDestroy() {}

    // State.
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL enable = TRUE);  // returns TRUE when the window was disabled
    BOOL ShowWindow(int command);           // returns TRUE when the window was visible
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    int GetDlgCtrlID() const;
    CWnd* GetDlgItem(int id) const;
    CWnd* GetParent() const;

    // Text.
    void SetWindowText(LPCTSTR text);
    int GetWindowText(LPTSTR buffer, int maxCount) const;
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int id, LPCTSTR text);
    UINT GetDlgItemText(int id, CString& text) const;

    // Geometry: window rectangles in screen coordinates, client rectangles from (0, 0).
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;

    // Painting. The background is always erased before a repaint.
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void UpdateWindow();

    // Focus and mouse capture.
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    static CWnd* GetCapture();

    // Timers: WM_TIMER with the id as wParam every `elapse` ms until KillTimer. Setting an
    // id again replaces its timer. Returns the id, 0 on failure.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse,
                      void (*proc)(HWND, UINT, UINT_PTR, DWORD) = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // System menu, message boxes, icons, drops.
    CMenu* GetSystemMenu(BOOL revert) const;
    int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const;
    void DragAcceptFiles(BOOL accept = TRUE);
    void CenterWindow(CWnd* alternateOwner = nullptr);

    // Data exchange (see dialog.h).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual void DoDataExchange(class CDataExchange* pDX);

  protected:
    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP* GetThisMessageMap();

    // Default handlers, for derived classes that call the base version.
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* scrollBar);
    afx_msg void OnDropFiles(HDROP drop);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg void OnEnable(BOOL enable);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);

    friend struct HWND__;
    friend class CDialog;
};

class CScrollBar : public CWnd {};

// ---- Free window functions (any thread) ---------------------------------------------------

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(hwnd, message, wParam, lParam);
}
// Takes the oldest message of the calling thread's queue for `hwnd` (nullptr: any window)
// whose number lies in min..max (0, 0: any); PM_REMOVE also removes it. FALSE when there is
// none. Only the user-interface thread has a queue.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove);
inline BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    return PeekMessageA(msg, hwnd, min, max, remove);
}
LRESULT DispatchMessageA(const MSG* msg);
// Ends every modal loop of the user-interface thread (DoModal returns -1) and the program.
void PostQuitMessage(int exitCode);
void AfxPostQuitMessage(int exitCode);

BOOL IsWindow(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsIconic(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
HWND GetParent(HWND hwnd);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int maxCount);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
HWND GetCapture();
BOOL ReleaseCapture();
LONG GetWindowLongA(HWND hwnd, int index);  // GWL_STYLE, GWL_EXSTYLE, GWL_ID
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, void (*proc)(HWND, UINT, UINT_PTR, DWORD));
BOOL KillTimer(HWND hwnd, UINT_PTR id);
int GetSystemMetrics(int index);
DWORD GetTickCount();

enum : int {
    GWL_STYLE = -16,
    GWL_EXSTYLE = -20,
    GWL_ID = -12,
};

// Runs the user-interface thread's event loop (messages, timers, painting, calls from other
// threads) until `done` returns true or `timeoutMs` (-1: no limit) has passed. Returns
// done(). For the places where the user-interface thread must wait for the worker.
bool AfxPumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = -1);
// Whether the calling thread is the user-interface thread.
bool AfxIsUiThread();
