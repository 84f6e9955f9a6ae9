/*
 * Registers a small dialog template and a generated picture as resources, and runs dialogs under a
 * test's control. The resource table holds pointers into the file-level arrays and picture bytes,
 * so these live as long as the program. Registration comes first; after that a test's callback is
 * hooked to the next dialog, the modal loop runs, and the outcome is checked once it returns.
 */
#include "tests/gui/fixture.h"

namespace fixture {
namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The placeholder and the progress bar leave out WS_VISIBLE, so they start hidden until a test
// shows them.
const DlgItemTemplate kItems[] = {
    {WC_BUTTON, "OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 5, 50, 14},
    {WC_BUTTON, "Cancel", IDCANCEL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 140, 22, 50, 14},
    {WC_BUTTON, "Check", kCheck, kChild | BS_AUTOCHECKBOX | WS_TABSTOP, 10, 5, 60, 10},
    {WC_BUTTON, "&Go", kGo, kChild | BS_OWNERDRAW | WS_TABSTOP, 10, 40, 40, 25},
    {WC_STATIC, "", kPlaceholder, WS_CHILD, 60, 40, 70, 15},
    {WC_STATIC, "status", kStatus, kChild | SS_LEFT, 10, 70, 120, 9},
    {WC_EDIT, "", kEdit, kChild | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 10, 82, 120, 12},
    {WC_PROGRESS, "", kProgress, WS_CHILD, 10, 96, 120, 6},
};

const DlgTemplate kDialogs[] = {
    {kDialog, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 200, 105, "Fixture",
     "Arial", 9, kItems, sizeof kItems / sizeof kItems[0]},
};

QByteArray g_bmp;
BinaryResource g_bitmaps[1];
ResourceTable g_table;

}  // namespace

void Register() {
    static bool done = false;
    if (done)
        return;
    done = true;
    QImage image(8, 4, QImage::Format_Indexed8);
    image.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, x < 4 ? 0 : 1);
    }
    QBuffer buffer(&g_bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    // Taken only after the save, because g_bmp can reallocate while it grows; changing it later
    // would leave this pointer stale.
    g_bitmaps[0] = {kBitmap, reinterpret_cast<const unsigned char*>(g_bmp.constData()),
                    static_cast<std::size_t>(g_bmp.size())};
    g_table = {nullptr, 0, kDialogs, 1, g_bitmaps, 1, nullptr, 0};
    AfxRegisterResources(&g_table);
}

INT_PTR RunModal(CDialog& dlg, std::function<void(HWND)> body, INT_PTR expectedWhenClosedHere) {
    bool ran = false;
    bool visible = false;
    bool endedHere = false;
    // Hooked before DoModal, which does not return until the dialog has ended.
    guitest::OnNextDialog([&](HWND h) {
        ran = true;
        visible = IsWindow(h) && dlg.IsWindowVisible();
        body(h);
        // Looked at again because body may have ended the dialog; endedHere then stays false and
        // the result check is skipped.
        if (IsWindow(h) && dlg.IsWindowVisible()) {
            endedHere = true;
            dlg.EndDialog(IDCANCEL);
        }
    });
    const INT_PTR result = dlg.DoModal();
    EXPECT_TRUE(ran) << "the dialog never opened (DoModal returned " << result << ")";
    EXPECT_TRUE(!ran || visible) << "the dialog was not visible when the test looked at it";
    if (endedHere) {
        EXPECT_EQ(result, expectedWhenClosedHere)
            << "DoModal's result after the fixture closed the dialog";
    }
    return result;
}

}  // namespace fixture
