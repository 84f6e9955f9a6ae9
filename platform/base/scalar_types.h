// The scalar types and opaque handle types of the windowing interface. No Qt and nothing
// else of ours: code that only posts messages to a window (platform/base/post.h) uses them
// without the windowing layer, which includes them through platform/gui/wintypes.h.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Scalar types -------------------------------------------------------------------------

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using COLORREF = DWORD;
using LPVOID = void*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPCTSTR = const char*;
using LPTSTR = char*;
using TCHAR = char;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

inline constexpr int MAX_PATH = 260;

// ---- Handles ------------------------------------------------------------------------------
// Opaque pointers to records owned by the layer. A window handle stays a valid pointer for
// the whole process (IsWindow tells whether its window still exists), so a handle kept by
// another thread never dangles.

struct HWND__;
struct HDC__;
struct HICON__;
struct HBITMAP__;
struct HINSTANCE__;
struct HDROP__;
struct HMENU__;
using HWND = HWND__*;
using HDC = HDC__*;
using HICON = HICON__*;
using HCURSOR = HICON__*;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE__*;
using HDROP = HDROP__*;
using HMENU = HMENU__*;
