#include "ui/picture_button.h"

BEGIN_MESSAGE_MAP(CPictureButton, CButton)
ON_WM_MOUSEMOVE()
ON_WM_KILLFOCUS()
ON_WM_SETFOCUS()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_CREATE()
ON_WM_ENABLE()
END_MESSAGE_MAP()

CPictureButton::~CPictureButton() {
    m_bmpNormal.DeleteObject();
    m_bmpHot.DeleteObject();
    m_bmpDisabled.DeleteObject();
}

BOOL CPictureButton::LoadBitmaps(UINT normalId, UINT hotId, UINT disabledId) {
    m_bmpNormal.DeleteObject();
    m_bmpHot.DeleteObject();
    m_bmpDisabled.DeleteObject();
    if (!m_bmpNormal.LoadBitmap(normalId & 0xFFFF)) {
        return FALSE;
    }
    if (hotId != 0 && !m_bmpHot.LoadBitmap(hotId & 0xFFFF)) {
        return FALSE;
    }
    if (disabledId != 0 && !m_bmpDisabled.LoadBitmap(disabledId & 0xFFFF)) {
        return FALSE;
    }
    return TRUE;
}

void CPictureButton::Repaint() {
    InvalidateRect(nullptr, TRUE);
    UpdateWindow();
}

// ---- Drawing ------------------------------------------------------------------------------

void CPictureButton::DrawItem(LPDRAWITEMSTRUCT drawItem) {
    CString caption;
    GetWindowText(caption);

    CDC* dc = CDC::FromHandle(drawItem->hDC);
    CRect r(drawItem->rcItem);
    const int saved = dc->SaveDC();

    // The caption keeps its "&" markers: they draw as underlines.
    UINT format;
    bool centreX = false;
    bool centreY = false;
    switch (m_layout) {
        case LayoutCaptionLeft:
        case LayoutPictureLeft:
            format = DT_SINGLELINE | DT_VCENTER;
            centreY = true;
            break;
        case LayoutCaptionBottom:
            format = DT_SINGLELINE | DT_BOTTOM | DT_CENTER;
            centreX = true;
            break;
        case LayoutCaptionTop:
            format = DT_SINGLELINE | DT_CENTER;
            centreX = true;
            break;
        default:  // no placement of its own: caption and picture at the top left
            format = DT_SINGLELINE;
            break;
    }
    dc->SetBkMode(TRANSPARENT);

    // Frame. The flat frame is drawn in the face colour to hide an earlier one.
    switch (m_edge) {
        case EdgeFlat:
            dc->Draw3dRect(&r, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE));
            break;
        case EdgeSunken:
            dc->Draw3dRect(&r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
            break;
        case EdgeRaised:
            dc->Draw3dRect(&r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
            break;
        default:
            break;
    }
    r.DeflateRect(5, 2);

    CBitmap* hotFace = m_bmpHot.GetSafeHandle() ? &m_bmpHot : &m_bmpNormal;
    CBitmap* face;
    COLORREF textColour;
    if (m_focused) {
        textColour = RGB(0, 0, 255);
        face = hotFace;
    } else {
        textColour = GetSysColor(COLOR_WINDOWFRAME);
        face = &m_bmpNormal;
    }
    if (m_lit) {
        face = hotFace;
    }

    m_disabled = (GetStyle() & WS_DISABLED) ? 1 : 0;
    if (m_disabled) {
        face = &m_bmpDisabled;  // even when empty: then no picture
    } else if (m_pressed) {
        r.OffsetRect(1, 1);
    }

    CRect text = r;
    if (face->GetSafeHandle()) {
        CRect picture = r;
        if (m_layout == LayoutCaptionLeft) {
            SIZE extent{0, 0};
            dc->GetTextExtentPoint32(caption, caption.GetLength(), &extent);
            picture.OffsetRect(extent.cx + 5, 0);
        } else if (m_layout == LayoutPictureLeft) {
            BITMAP info{};
            face->GetBitmap(&info);
            text.OffsetRect(info.bmWidth + 5, 0);
        } else if (m_layout == LayoutCaptionTop) {
            SIZE extent{0, 0};
            dc->GetTextExtentPoint32(caption, caption.GetLength(), &extent);
            picture.OffsetRect(0, extent.cy + 5);
        }
        DrawPicture(dc, face, picture, centreX, centreY);
    }

    if (m_disabled) {
        // Embossed: a highlight copy one pixel down and right under the shadow-coloured text.
        text.OffsetRect(1, 1);
        dc->SetTextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
        dc->DrawText(caption, &text, format);
        text.OffsetRect(-1, -1);
        dc->SetTextColor(GetSysColor(COLOR_BTNSHADOW));
        dc->DrawText(caption, &text, format);
    } else {
        dc->SetTextColor(textColour);
        dc->DrawText(caption, &text, format);
    }

    dc->RestoreDC(saved);
}

// Copies a block the size of `place` opaquely. Along a centred direction a smaller picture
// sits in the middle of `place` and a larger one shows its middle part; otherwise the
// picture starts at the rectangle's edge. Nothing outside the bitmap is drawn.
void CPictureButton::DrawPicture(CDC* dc, CBitmap* bitmap, const CRect& place, bool centreX,
                                 bool centreY) {
    CDC memory;
    if (!memory.CreateCompatibleDC(dc)) {
        return;
    }
    CBitmap* previous = memory.SelectObject(bitmap);
    if (previous == nullptr) {
        memory.DeleteDC();
        return;
    }
    BITMAP info{};
    bitmap->GetBitmap(&info);

    // Integer division truncates towards zero, as the placement needs.
    const int dx = (info.bmWidth - place.Width()) / 2;
    const int dy = (info.bmHeight - place.Height()) / 2;
    int targetX = place.left, sourceX = 0;
    int targetY = place.top, sourceY = 0;
    if (centreX) {
        if (dx > 0) {
            sourceX = dx;
        } else {
            targetX = place.left - dx;
        }
    }
    if (centreY) {
        if (dy > 0) {
            sourceY = dy;
        } else {
            targetY = place.top - dy;
        }
    }
    dc->BitBlt(targetX, targetY, place.Width(), place.Height(), &memory, sourceX, sourceY, SRCCOPY);

    memory.SelectObject(previous);
    memory.DeleteDC();
}

// ---- Mouse, focus and enable --------------------------------------------------------------

void CPictureButton::OnMouseMove(UINT flags, CPoint point) {
    Default();
    if (m_tracking && ::GetCapture() == m_hWnd && m_edge != EdgeFlat) {
        CRect client;
        GetClientRect(&client);
        if (client.PtInRect(point)) {
            return;
        }
        // The pointer has left: whatever was pressed is cancelled.
        m_edge = EdgeFlat;
        m_pressed = 0;
        m_lit = 0;
        Repaint();
        m_tracking = 0;
        ReleaseCapture();
        return;
    }
    SetCapture();
    m_tracking = 1;
    m_pressed = (flags & MK_LBUTTON) ? 1 : 0;
    m_lit = 1;
    m_edge = m_pressed ? EdgeSunken : EdgeRaised;
    Repaint();
}

void CPictureButton::OnSetFocus(CWnd* oldWnd) {
    m_focused = 1;
    m_lit = 1;
    m_edge = m_pressed ? EdgeSunken : EdgeRaised;
    CButton::OnSetFocus(oldWnd);
    Repaint();
}

void CPictureButton::OnKillFocus(CWnd* newWnd) {
    m_edge = EdgeFlat;
    m_focused = 0;
    m_lit = 0;
    CButton::OnKillFocus(newWnd);
    Repaint();
}

void CPictureButton::OnLButtonDown(UINT flags, CPoint point) {
    m_pressed = 1;
    m_lit = 0;
    if (!HasFocus()) {
        SetFocus();  // shows the button sunken, as the press is already recorded
        return;
    }
    m_edge = EdgeSunken;
    CButton::OnLButtonDown(flags, point);
    Repaint();
}

void CPictureButton::OnLButtonUp(UINT, CPoint) {
    if (!m_pressed) {
        return;
    }
    m_pressed = 0;
    m_lit = 1;
    if (HasFocus()) {
        m_edge = EdgeRaised;
        Repaint();
    } else {
        SetFocus();
    }
    // The command goes out from here only: the release is not passed on, so the platform
    // button cannot send a second one.
    CWnd* parent = GetParent();
    if (parent != nullptr) {
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), BN_CLICKED),
                            reinterpret_cast<LPARAM>(m_hWnd));
    }
}

void CPictureButton::OnLButtonDblClk(UINT flags, CPoint point) {
    m_pressed = 1;
    if (!HasFocus()) {
        SetFocus();
        return;
    }
    m_edge = EdgeSunken;
    Repaint();
    CButton::OnLButtonDblClk(flags, point);
    m_edge = EdgeFlat;
}

int CPictureButton::OnCreate(LPCREATESTRUCT cs) {
    if (CButton::OnCreate(cs) == -1) {
        return -1;
    }
    m_disabled = (cs->style & WS_DISABLED) ? 1 : 0;
    return 0;
}

void CPictureButton::OnEnable(BOOL enable) {
    m_disabled = enable ? 0 : 1;
    CButton::OnEnable(enable);
}
