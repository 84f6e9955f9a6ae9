// File dialogs, the folder browser, dropped files and opening documents with the
// desktop's handler. No Qt here. Every path crossing this boundary is in drive form
// ("Z:\home\me\song.wav").
#pragma once

#include "platform/gui/afxstr.h"
#include "platform/gui/wintypes.h"

class CWnd;

// ---- File dialogs -------------------------------------------------------------------------

enum : DWORD {
    OFN_READONLY = 0x1,
    OFN_OVERWRITEPROMPT = 0x2,
    OFN_HIDEREADONLY = 0x4,
    OFN_NOCHANGEDIR = 0x8,
    OFN_PATHMUSTEXIST = 0x800,
    OFN_FILEMUSTEXIST = 0x1000,
    OFN_ALLOWMULTISELECT = 0x200,
    OFN_EXPLORER = 0x80000,
    OFN_LONGNAMES = 0x200000,
};

struct OPENFILENAMEA {
    HWND hwndOwner;
    LPCSTR lpstrFilter;      // built from the "|"-separated filter text
    DWORD nFilterIndex;      // 1-based
    LPSTR lpstrFile;         // in: initial name; out: the selection (below)
    DWORD nMaxFile;          // characters of lpstrFile
    LPCSTR lpstrInitialDir;  // nullptr: the current folder
    LPCSTR lpstrTitle;
    DWORD Flags;
    LPCSTR lpstrDefExt;
};

using POSITION = void*;

// The open and save dialogs (QFileDialog). After IDOK the selection is in m_ofn.lpstrFile:
// one full path, or with OFN_ALLOWMULTISELECT and several files the folder followed by the
// names, each ended by a NUL, the list ended by a second NUL. A selection that does not
// fit nMaxFile makes DoModal return IDCANCEL with nothing selected, as does cancelling.
// Unless OFN_NOCHANGEDIR, the process's current folder is left at the chosen files' folder.
// The save dialog appends the default extension (a leading "." is ignored) to a name
// without one. On the offscreen platform a dialog that no test answers is cancelled.
class CFileDialog {
  public:
    // `filter`: pairs "description|patterns|", patterns separated by ";", ended by "|".
    CFileDialog(BOOL openFileDialog, LPCTSTR defExt = nullptr, LPCTSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr,
                CWnd* parent = nullptr);
    virtual ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    virtual INT_PTR DoModal();

    // The first chosen path; nullptr when there is none.
    POSITION GetStartPosition() const;
    // The full path at `pos`; advances `pos` (nullptr after the last).
    CString GetNextPathName(POSITION& pos) const;
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;

    OPENFILENAMEA m_ofn{};
    BOOL m_bOpenFileDialog;

  private:
    CString m_filter;  // NUL-separated form for m_ofn.lpstrFilter
    CString m_defExt;
    char m_fileBuffer[MAX_PATH] = {};
    CWnd* m_parent;
};

// ---- Folder browser -----------------------------------------------------------------------

struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

enum : UINT {
    BIF_RETURNONLYFSDIRS = 0x1,
    BIF_STATUSTEXT = 0x4,
};

struct BROWSEINFOA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;  // nullptr: the whole file system
    LPSTR pszDisplayName;    // MAX_PATH characters: the chosen folder's name
    LPCSTR lpszTitle;        // UTF-8, or Shift-JIS bytes (code page 932)
    UINT ulFlags;
    BFFCALLBACK lpfn;  // not called
    LPARAM lParam;
    int iImage;
};

// Shows the folder browser; nullptr when cancelled (on the offscreen platform: when no test
// answers). Release the result with CoTaskMemFree.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);
// The chosen folder in drive form into `path` (MAX_PATH characters).
BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path);
void CoTaskMemFree(LPVOID memory);
inline LPITEMIDLIST SHBrowseForFolder(BROWSEINFOA* info) {
    return SHBrowseForFolderA(info);
}
inline BOOL SHGetPathFromIDList(LPCITEMIDLIST item, LPSTR path) {
    return SHGetPathFromIDListA(item, path);
}

// ---- Dropped files ------------------------------------------------------------------------
// A window that accepts files receives WM_DROPFILES (posted) with a drop handle as wParam
// when local files or folders are dropped on it.

void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of items. Otherwise copies item `index` in drive form (cut to
// `size` - 1 characters) and returns its length; with `buffer` nullptr, the length only.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
inline UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size) {
    return DragQueryFileA(drop, index, buffer, size);
}
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

// ---- Opening documents ---------------------------------------------------------------------
// Opens `file` (a drive-form path, relative to `directory` when relative, or an address
// such as "https://...") with the desktop's default handler (QDesktopServices, xdg-open).
// The result, read as an integer, is above 32 on success; 2 (file not found) or 31 (no
// handler) otherwise.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int showCommand);
inline HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                              LPCSTR directory, int showCommand) {
    return ShellExecuteA(owner, verb, file, parameters, directory, showCommand);
}
