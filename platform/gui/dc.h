// Device contexts and drawing objects for owner drawing and painting. No Qt here: a DC is
// an adaptor over the QPainter of the paint in progress (CPaintDC in OnPaint, the record's
// hDC in DrawItem), or over a bitmap (CreateCompatibleDC + SelectObject).
#pragma once

#include "platform/gui/afxstr.h"
#include "platform/gui/wintypes.h"

class CWnd;

// Colour of a system colour index (COLOR_BTNFACE, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT,
// COLOR_WINDOWFRAME ...), taken from the application's palette.
COLORREF GetSysColor(int index);

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

class CGdiObject {
  public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    // Releases the object; FALSE when there was none.
    BOOL DeleteObject();
};

class CBitmap : public CGdiObject {
  public:
    // Bitmap resource `id` of the program (low 16 bits); FALSE when absent.
    BOOL LoadBitmap(UINT id);
    BOOL LoadBitmap(LPCTSTR name);
    // Width, height and depth of the bitmap; 0 when there is none.
    int GetBitmap(BITMAP* info) const;
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP bitmap);
};

class CDC {
  public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    // The DC object of a handle (a temporary owned by the handle's record).
    static CDC* FromHandle(HDC dc);

    // A memory DC, which draws into and blits from the bitmap selected into it.
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    // State: SaveDC returns a level (> 0) for RestoreDC; RestoreDC(-1) restores the latest.
    int SaveDC();
    BOOL RestoreDC(int savedDC);
    int SetBkMode(int mode);
    int GetBkMode() const;
    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF color);
    // Selecting a bitmap into a memory DC; returns the previous bitmap (nullptr when the
    // selection failed: a DC that is not a memory DC, or an empty bitmap).
    CBitmap* SelectObject(CBitmap* bitmap);
    HGDIOBJ SelectObject(HGDIOBJ object);

    // Text: DT_ formats with single lines, left/centre/right, top/vcentre/bottom; "&x" draws
    // x underlined and "&&" draws "&" unless DT_NOPREFIX. Returns the text height.
    int DrawText(const CString& text, LPRECT rect, UINT format);
    int DrawText(LPCTSTR text, int count, LPRECT rect, UINT format);
    // Extent of the text as given (an "&" counts as a character).
    CSize GetTextExtent(LPCTSTR text, int count) const;
    CSize GetTextExtent(const CString& text) const;
    BOOL GetTextExtentPoint32(LPCTSTR text, int count, SIZE* size) const;
    BOOL TextOut(int x, int y, const CString& text);

    // Frames and fills.
    void Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
    void FillSolidRect(LPCRECT rect, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);

    // Copies a block of the source DC's bitmap (SRCCOPY, opaque). Parts of the block outside
    // the source bitmap are not drawn.
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, DWORD rop);
    // Draws `icon` at its own size (SM_CXICON for icons loaded by LoadIcon).
    BOOL DrawIcon(int x, int y, HICON icon);
    BOOL DrawIcon(POINT point, HICON icon) { return DrawIcon(point.x, point.y, icon); }
};

// The DC of the paint in progress of `wnd` (inside OnPaint).
class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;

    struct {
        HDC hdc;
        BOOL fErase;
        RECT rcPaint;
    } m_ps{};

  private:
    CWnd* m_wnd;
};

BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int savedDC);

// The record of WM_DRAWITEM, handed to CButton::DrawItem.
struct tagDRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    UINT_PTR itemData;
};
using DRAWITEMSTRUCT = tagDRAWITEMSTRUCT;
using LPDRAWITEMSTRUCT = tagDRAWITEMSTRUCT*;
