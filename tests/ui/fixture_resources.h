// Resources of the ui tests: a host dialog for picture buttons and a bitmap whose columns
// have distinct colours, so a rendered pixel tells which column of the picture it shows.
#pragma once

#include <QColor>
#include <cstdint>
#include <vector>

#include "platform/gui/afxwin.h"

namespace fixture {

inline constexpr UINT kHostDialog = 9001;
inline constexpr int kOtherButton = 2001;
inline constexpr int kButton = 2002;
inline constexpr int kNarrowButton = 2003;
inline constexpr UINT kColumnBitmap = 9101;
inline constexpr UINT kMissingBitmap = 9199;
inline constexpr int kColumnBitmapSize = 32;

inline QColor ColumnColour(int x) {
    if (x < 0 || x >= kColumnBitmapSize) {
        return QColor(255, 0, 255);  // no column of the picture has this colour
    }
    return QColor(8 * x, 255 - 8 * x, 40);
}

// An uncompressed 8-bit BMP, bottom-up, palette entry x = colour of column x.
inline std::vector<unsigned char> ColumnBitmap() {
    const int n = kColumnBitmapSize;
    std::vector<unsigned char> out;
    auto u16 = [&](unsigned v) {
        out.push_back(v & 0xFF);
        out.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const uint32_t offset = 14 + 40 + 256 * 4;
    const uint32_t imageSize = n * n;  // 32 bytes per row: already a multiple of 4
    out.push_back('B');
    out.push_back('M');
    u32(offset + imageSize);
    u32(0);
    u32(offset);
    u32(40);
    u32(n);
    u32(n);
    u16(1);
    u16(8);
    u32(0);
    u32(imageSize);
    u32(2835);
    u32(2835);
    u32(256);
    u32(0);
    for (int i = 0; i < 256; ++i) {
        const QColor c = ColumnColour(i);
        out.push_back(static_cast<unsigned char>(c.blue()));
        out.push_back(static_cast<unsigned char>(c.green()));
        out.push_back(static_cast<unsigned char>(c.red()));
        out.push_back(0);
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            out.push_back(static_cast<unsigned char>(x));
        }
    }
    return out;
}

// Registers the fixture table once.
inline void RegisterResources() {
    static const std::vector<unsigned char> bitmap = ColumnBitmap();
    static const DlgItemTemplate items[] = {
        {WC_BUTTON, "Other", kOtherButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 5, 5,
         40, 14},
        {WC_BUTTON, "&Open", kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 50, 5, 40,
         40},
        {WC_BUTTON, "Play", kNarrowButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 95, 5,
         16, 40},
    };
    static const DlgTemplate dialogs[] = {
        {kHostDialog, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 120,
         50, "Host", "Arial", 11, items, sizeof items / sizeof items[0]},
    };
    static const BinaryResource bitmaps[] = {
        {kColumnBitmap, bitmap.data(), bitmap.size()},
    };
    static const ResourceTable table = {nullptr, 0, dialogs, 1, bitmaps, 1, nullptr, 0};
    static const bool registered = (AfxRegisterResources(&table), true);
    (void)registered;
}

}  // namespace fixture
