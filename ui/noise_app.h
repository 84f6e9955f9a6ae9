// The application object: start-up, the settings store, and the program's version.
#pragma once

#include "platform/gui/afxwin.h"

class CMainDlg;

// Copies the FileVersion text of the program file's version block into `out` (260
// characters, terminator included). 1 on success, 0 when the file has no version block,
// no translation or no FileVersion text, or memory for the block cannot be had.
int ReadFileVersionString(char* out);
// The same for the file `drivePath` (drive form).
int ReadFileVersionStringOf(const char* drivePath, char* out);

class CNoiseApp : public CWinApp {
  public:
    CNoiseApp() : CWinApp(nullptr) {}

    // Loads the settings into a main window, runs it, stores the settings; always FALSE,
    // which ends the program.
    BOOL InitInstance() override;

    // The settings of section "info", as InitInstance reads and writes them.
    void LoadSettings(CMainDlg& dlg, const char* defaultTempDir);
    void StoreSettings(CMainDlg& dlg);

    int m_versionMajor = 0;    // "1, 5, 4, 0" gives 1
    int m_versionMinor = 0;    // 5
    int m_versionRelease = 0;  // 4; 0 makes the About box show two numbers
    int m_versionBuild = 0;    // 0
};

// The one application object, defined by the program (ui/tidalux.cpp) or by a test.
extern CNoiseApp theApp;

// The Windows folder followed by `suffix` (appended as it is, even after a drive root's
// backslash, and cut to fit), or the current folder when there is no Windows folder; ""
// when neither can be had. `out` holds 260 characters.
void WindowsFolderWith(const char* suffix, char* out);

// The default temporary folder: WindowsFolderWith("\temp").
void DefaultTempFolder(char* out);
