// The Qt widgets behind window handles.
#pragma once

#include <QPainter>
#include <string>

#include "platform/gui/src/internal.h"

namespace gui {

// A top-level dialog window; `owner` may be nullptr.
QWidget* CreateDialogWindow(HWND h, QWidget* owner);
// A control of kind h->kind as child of `parent`.
QWidget* CreateControl(HWND h, QWidget* parent, const std::string& text, UINT iconId);

// Device contexts over a painter (dc.cpp).
HDC NewPaintDC(QPainter* painter, QWidget* widget);
void FreeDC(HDC dc);

}  // namespace gui
