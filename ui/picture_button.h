// The owner-drawn push button with a picture and a caption used for every command button
// of the program's windows. It draws its own frame (flat, sunken while pressed, raised while
// the pointer is over it or it has the focus), follows the pointer with the mouse capture,
// and sends its click command to the parent when the left button is released on it.
#pragma once

#include "platform/gui/afxwin.h"

class CPictureButton : public CButton {
  public:
    // Placements of picture and caption (SetLayout).
    enum {
        LayoutCaptionLeft = 0,    // caption left, picture to its right, both centred vertically
        LayoutPictureLeft = 1,    // picture at the left edge, caption to its right
        LayoutCaptionBottom = 2,  // picture at the top, caption at the bottom, centred
        LayoutCaptionTop = 3,     // caption at the top, picture below it, centred
    };
    // Frames (m_edge).
    enum { EdgeFlat = 0, EdgeSunken = 1, EdgeRaised = 2 };

    CPictureButton() = default;
    ~CPictureButton() override;

    // Loads the faces from the program's bitmaps (low 16 bits of each number). The hot and
    // disabled faces are optional (0). FALSE when a face cannot be loaded; the faces loaded
    // before the failure stay.
    BOOL LoadBitmaps(UINT normalId, UINT hotId, UINT disabledId);
    // Takes effect at the next paint.
    void SetLayout(int layout) { m_layout = layout; }

    void DrawItem(LPDRAWITEMSTRUCT drawItem) override;

    int m_lit = 0;          // pointer over the button, or focus received: hot face
    CBitmap m_bmpNormal;    // face shown normally
    CBitmap m_bmpHot;       // face when focused or lit (normal face when empty)
    CBitmap m_bmpDisabled;  // face when disabled (no picture when empty)
    int m_layout = 0;       // LayoutCaptionLeft ... LayoutCaptionTop
    int m_disabled = 0;     // the window is disabled
    int m_focused = 0;      // the button has the keyboard focus
    int m_pressed = 0;      // the left mouse button is held down on the button
    int m_edge = EdgeFlat;  // frame: EdgeFlat, EdgeSunken or EdgeRaised
    int m_tracking = 0;     // the button holds the mouse capture to follow the pointer

  protected:
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnEnable(BOOL enable);
    DECLARE_MESSAGE_MAP()

  private:
    // Erases and redraws the button before returning.
    void Repaint();
    bool HasFocus() const { return ::GetFocus() == m_hWnd; }
    static void DrawPicture(CDC* dc, CBitmap* bitmap, const CRect& place, bool centreX,
                            bool centreY);
};
