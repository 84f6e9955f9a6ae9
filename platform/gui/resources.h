// The program's resources as the layer sees them: string table, dialog templates,
// bitmaps, icons and the version block. No Qt here.
//
// The data lives in res/ (library tidalux_res), which registers its table with
// AfxRegisterResources from a static object; platform/ never links res/. Tests may
// register further tables (fixtures); the most recently registered table is searched
// first.
#pragma once

#include <cstddef>

#include "platform/gui/wintypes.h"

// Window classes of dialog-template controls.
inline constexpr const char* WC_BUTTON = "Button";
inline constexpr const char* WC_STATIC = "Static";
inline constexpr const char* WC_EDIT = "Edit";
inline constexpr const char* WC_TRACKBAR = "msctls_trackbar32";
inline constexpr const char* WC_PROGRESS = "msctls_progress32";

// One control of a dialog template; positions and sizes in dialog units.
struct DlgItemTemplate {
    const char* windowClass;  // WC_BUTTON ...
    const char* text;         // caption; "" for none
    int id;                   // control id; IDC_STATIC (-1) for none
    DWORD style;              // WS_ and class styles (BS_, SS_, ES_, TBS_)
    int x, y, cx, cy;
    UINT resourceId = 0;  // SS_ICON: the icon's resource number
};

struct DlgTemplate {
    UINT id;
    DWORD style;  // WS_ and DS_ styles of the dialog window
    int x, y, cx, cy;
    const char* caption;
    const char* fontName;
    int pointSize;
    const DlgItemTemplate* items;
    std::size_t itemCount;
};

struct StringResource {
    UINT id;
    const char* text;
};

// A binary resource: a BMP file (bitmaps) or an ICO file (icons), exactly as on disk.
struct BinaryResource {
    UINT id;
    const unsigned char* data;
    std::size_t size;
};

struct ResourceTable {
    const StringResource* strings;
    std::size_t stringCount;
    const DlgTemplate* dialogs;
    std::size_t dialogCount;
    const BinaryResource* bitmaps;
    std::size_t bitmapCount;
    const BinaryResource* icons;
    std::size_t iconCount;
};

// Adds `table` (which must outlive the program) to the searched tables. Meant for static
// initialisation; no other thread may load resources at the same moment.
void AfxRegisterResources(const ResourceTable* table);

// Lookups over the registered tables; nullptr when absent.
const DlgTemplate* AfxFindDialogTemplate(UINT id);
const char* AfxFindString(UINT id);
const BinaryResource* AfxFindBitmap(UINT id);
const BinaryResource* AfxFindIcon(UINT id);

// The program's instance handle (there is only one module).
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// LoadString: copies string `id` (cut to `bufferMax` - 1 characters) and returns its
// length; 0 and an empty buffer when the string is absent.
int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int bufferMax);
inline int LoadString(HINSTANCE instance, UINT id, char* buffer, int bufferMax) {
    return LoadStringA(instance, id, buffer, bufferMax);
}

// Bitmap `name` (MAKEINTRESOURCE(id)) decoded from its BMP data; nullptr when absent or
// undecodable. Release with DeleteObject.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
inline HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
    return LoadBitmapA(instance, name);
}

// Icon resource `name` at cx × cy pixels (the image of the ICO data nearest that size,
// scaled when none matches); IMAGE_BITMAP gives a bitmap. cx = cy = 0 with LR_DEFAULTSIZE
// takes SM_CXICON. nullptr when absent. Icons are released with DestroyIcon.
HGDIOBJ LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
inline HGDIOBJ LoadImage(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    return LoadImageA(instance, name, type, cx, cy, flags);
}
// LoadIcon: the icon at SM_CXICON × SM_CYICON.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
BOOL DestroyIcon(HICON icon);
BOOL DeleteObject(HGDIOBJ object);

// ---- Version block ------------------------------------------------------------------------
// The program file carries its version block as data (res/version_block.h builds it). The
// readers below find it in the named file and walk it with query paths of the form
// "\StringFileInfo\040904b0\FileVersion" and "\VarFileInfo\Translation"; "\" is the root.
// Paths are in drive form ("Z:\work\Tidalux").

// Size of the version block of `path`, 0 when it has none or cannot be read.
DWORD GetFileVersionInfoSizeA(LPCSTR path, DWORD* handle);
// Copies the block (at most `size` bytes) into `data`; FALSE when there is none.
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
// Finds `subBlock` in a block read by GetFileVersionInfoA: `*value` points into `block`,
// `*length` counts characters (terminator included) for texts, bytes for binary values.
BOOL VerQueryValueA(const void* block, LPCSTR subBlock, LPVOID* value, UINT* length);

inline DWORD GetFileVersionInfoSize(LPCSTR path, DWORD* handle) {
    return GetFileVersionInfoSizeA(path, handle);
}
inline BOOL GetFileVersionInfo(LPCSTR path, DWORD handle, DWORD size, LPVOID data) {
    return GetFileVersionInfoA(path, handle, size, data);
}
inline BOOL VerQueryValue(const void* block, LPCSTR subBlock, LPVOID* value, UINT* length) {
    return VerQueryValueA(block, subBlock, value, length);
}
