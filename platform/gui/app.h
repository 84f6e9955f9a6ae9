// The application object, threads, message boxes and the program's start. No Qt here.
//
// The program defines one global object of a CWinApp-derived class (`theApp`). The
// platform's main (library tidalux_platform_main) starts Qt, fills m_pszAppName (the
// program file's name without extension), m_pszExeName and m_lpCmdLine (the arguments
// joined by blanks, host paths turned into drive form), and calls InitInstance. When it
// returns FALSE the program ends with ExitInstance's result.
//
// Without a display (and without QT_QPA_PLATFORM) the program runs on Qt's offscreen
// platform when its command line holds "-b" or "-B" (automatic mode); otherwise it says so
// on standard error and exits with status 1. A display that does not answer, or a platform
// plugin that cannot be used, is reported on standard error too, with status 1.
#pragma once

#include <vector>

#include "platform/gui/afxstr.h"
#include "platform/gui/wintypes.h"

class CWnd;

class CWinApp {
  public:
    // Registers the object as the application (the one `AfxGetApp` returns).
    explicit CWinApp(LPCTSTR appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();

    // Settings store: QSettings in INI format at
    // $XDG_CONFIG_HOME/<registry key>/<application name>.ini (default ~/.config/...),
    // one INI section per `section`. Integers are stored as integers, strings as strings;
    // an integer read of a value that is not an integer gives the default. Without
    // SetRegistryKey the file is <application name>.ini in $XDG_CONFIG_HOME.
    void SetRegistryKey(LPCTSTR key);
    UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);
    CString GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr);
    BOOL WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);
    // The settings file in host form (for tests and diagnostics).
    CString GetProfileFilePath() const;

    // The 3-D look is Qt's own; nothing to switch on.
    BOOL Enable3dControlsStatic() { return TRUE; }
    BOOL Enable3dControls() { return TRUE; }

    HICON LoadIcon(UINT id) const;

    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;
    LPTSTR m_lpCmdLine = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;

    // Sets the names and command line the platform's main would (tests use it).
    void SetStartupInfo(LPCTSTR appName, LPCTSTR exeName, LPCTSTR cmdLine);

    // The program's arguments one by one, as the shell or the desktop separated them (a
    // path with blanks stays one argument), host paths in drive form like m_lpCmdLine's.
    const std::vector<CString>& GetArguments() const { return m_arguments; }
    void SetArguments(std::vector<CString> arguments);

  private:
    CString m_appName, m_exeName, m_registryKey, m_cmdLine;
    std::vector<CString> m_arguments;
};

CWinApp* AfxGetApp();
LPCTSTR AfxGetAppName();
CWnd* AfxGetMainWnd();

// The platform's start: what main does after creating the application object.
int AfxWinMain(int argc, char** argv);

// The status the program ends with once InitInstance (and Run, when it is called) has
// finished: 0 until something sets another. A run that cannot do its job without a person
// (automatic mode) sets it before it ends; a status other than 0 takes the place of
// ExitInstance's result. Safe from any thread.
void AfxSetExitStatus(int status);
int AfxGetExitStatus();

// Whether nobody can answer a window: the program runs on Qt's offscreen platform (automatic
// mode without a display, and the tests).
bool AfxIsUnattended();

// ---- Threads ------------------------------------------------------------------------------

using AFX_THREADPROC = UINT (*)(LPVOID);

class CWinThread {
  public:
    virtual ~CWinThread() = default;
    BOOL m_bAutoDelete = TRUE;
    DWORD m_nThreadID = 0;
};

// Starts `proc(param)` on a new thread at once (priority, stack size and flags are accepted
// and ignored; CREATE_SUSPENDED is not supported). The thread object deletes itself when
// the body returns. nullptr when the thread cannot be started.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0, LPVOID security = nullptr);

// ---- Message boxes ------------------------------------------------------------------------
// MB_OK, MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL with MB_DEFBUTTON1..3 and MB_ICON*. The
// text's "\r" are dropped for display ("\n\r" breaks a line). From another thread the box
// is shown by the user-interface thread while the caller waits. On the offscreen platform a
// box that no test answers prints caption and text to standard error and returns its
// default button.

// Owned by `owner` (nullptr: the active window); `caption` nullptr: the application name.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return MessageBoxA(owner, text, caption, type);
}
// The application's box: caption = the application name, owner = the main window; a
// type without an icon of its own gets MB_ICONWARNING.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = UINT(-1));

// The warning beep: the desktop's bell.
BOOL MessageBeep(UINT type);

// The full path of the program file in drive form; returns its length (0 on failure).
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
inline DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
    return GetModuleFileNameA(module, buffer, size);
}
