// The program's resources: string texts, the version block in the program file, the
// layout of the main window's template, the pictures.
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "platform/base/version_format.h"
#include "tests/gui/fixture.h"

namespace {

using fixture::Gui;

// Texts are compared character for character, including the "\n\r" order and the double space
// before the slash in 115, so a changed resource string has to be changed here as well.
TEST(StringTable, TextsAreExactWithTheirLineBreaks) {
    const struct {
        UINT id;
        const char* text;
    } cases[] = {
        {101, "&About Tidalux..."},
        {105, "Cannot open\n\r%s"},
        {115, "%5.1f %%  / Time left %02d:%02d:%02d"},
        {125, "Waveform files (*.wav)|*.wav||"},
        {129,
         "Overwrite bellow files?\n\r%s\n\r%s\n\r    :\n\r%s\n\r\n\r\n\rSelect 'No' to save as "
         "another "
         "names."},
        {103,
         "Needs disk space\n\rmore than  %ld bytes.\n\rIf you assign hard disk which size is over "
         "2GByte\n\ras the temporary folder, please check 'don't check disk space' \n\rswitch in "
         "preferences dialog."},
        {134, "%5.1f %%  / Time left --:--:--"},
        {143, "Cannot access to homepage."},
        {104, "Stop"},
        {106, "Start"},
        {108, "Stop"},
        {109, "Play"},
        {110, "Play"},
        {111, "Cannot write WAV.\n\rDisk might be full..."},
        {112, "Overwrite %s ?\n\r\n\rSelect 'No' to save as another file."},
        {113, "Cannot delete old %s."},
        {114, "Cannot rename to %s."},
        {116, "Cannot create\n\r%s"},
        {118, "Overwrite %s ?"},
        {119, "Cannot delete temporary file\n\r%s"},
        {120, "Overwrite both\n\r%s\n\rand\n\r%s ?\n\r\n\rSelect 'No' to save as another names."},
        {122, "Cannot play %s"},
        {123, "Tidalux.htm and Tidalux.exe should stay together in one folder."},
        {124, "Cannot read disk capacity.\n\rYour drive might be destroyed."},
        {127,
         "Cannot create temporary folder\n\r%s\n\rThis drive seems to be write-protected or has no "
         "space."},
        {128,
         "Overwrite bellow files?\n\r%s\n\r%s\n\r%s\n\r?\n\r\n\rSelect 'No' to save as another "
         "names."},
        {130, "Temporary folder's drive name\n\r%s\n\ris not correct."},
        {131,
         "%s\n\ris a removable drive. I don't recommend this as a temporary folder drive\n\rPlease "
         "specify fixed hard drive."},
        {132,
         "%s\n\ris a CD-ROM drive and temporary file cannot be created in this drive.\n\rPlease "
         "specify fixed hard drive."},
        {133, "%s\n\ris read only and cannot be deleted.\n\rPlease specify another file name."},
    };
    for (const auto& c : cases) {
        CString s;
        EXPECT_TRUE(s.LoadString(c.id)) << c.id;
        EXPECT_STREQ(s, c.text) << c.id;
    }
    // For this text only the closing slash is checked, so the rest of it can change without
    // failing the test.
    CString home;
    ASSERT_TRUE(home.LoadString(144));
    EXPECT_EQ(home.Right(1), CString("/"));
}

TEST(StringTable, NumbersWithoutTextAreAbsentAndLoadStringCuts) {
    // The string starts as "x", so finding it empty shows that a failed load clears the old
    // content.
    for (UINT id : {102u, 107u, 117u, 121u, 126u, 135u, 142u, 145u}) {
        CString s("x");
        EXPECT_FALSE(s.LoadString(id)) << id;
        EXPECT_TRUE(s.IsEmpty());
    }
    char buffer[8];
    // Eight bytes hold seven characters and the terminator, so the text of 123 is cut after its
    // first word. The return value counts the copied characters without the terminator.
    EXPECT_EQ(LoadStringA(AfxGetInstanceHandle(), 123, buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "Tidalux");
    // The buffer still holds the cut text here, so the empty result proves that a missing number
    // clears it.
    EXPECT_EQ(LoadStringA(AfxGetInstanceHandle(), 102, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

// Follows the Win32 order: ask for the size, fill a block of that size, then query it. The queries
// return pointers into the block, so it must outlive them.
TEST(VersionBlock, IsReadBackFromTheProgramFile) {
    char module[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, module, MAX_PATH), 0u);
    // Skipping the first character lets the check pass for whichever drive letter the platform
    // uses.
    ASSERT_EQ(std::strncmp(module + 1, ":\\", 2), 0) << module;  // drive form
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(module, &handle);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(module, handle, size, block.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    DWORD translation;
    // Copied rather than cast, because value is an untyped pointer into a byte block with no
    // promised alignment.
    std::memcpy(&translation, value, 4);
    EXPECT_EQ(translation & 0xFFFF, 0x0409u);
    EXPECT_EQ(translation >> 16, 0x04b0u);

    char path[64];
    // The low word comes first and each word takes four hex digits, giving
    // \StringFileInfo\040904b0\FileVersion. Without the zero padding the key would not match.
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\FileVersion",
                  translation & 0xFFFF, translation >> 16);
    ASSERT_TRUE(VerQueryValueA(block.data(), path, &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), "1, 5, 4, 0");
    // Ten characters plus the terminator make 11.
    EXPECT_EQ(length, 11u);  // characters with the terminator
    EXPECT_FALSE(
        VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\NoSuchKey", &value, &length));
}

// Both bad candidates sit in one file, so a reader that accepted either one would report a size
// above 0.
TEST(VersionBlock, FilesWithoutAWellFormedBlockHaveNone) {
    QTemporaryDir dir;
    const QString host = dir.filePath("junk");
    QFile f(host);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The magic followed by a size that runs past the end, then one whose root is not a
    // version node.
    QByteArray bytes(reinterpret_cast<const char*>(verblock::kMagic.data()), 8);
    // The length is given because the literal contains zero bytes, at which the plain string
    // constructor would stop. Only 70 bytes follow this size field: 40 of filler, 8 of magic and
    // 22 of the second candidate.
    bytes += QByteArray("\xff\xff\x00\x00", 4) + QByteArray(40, 'x');
    bytes += QByteArray(reinterpret_cast<const char*>(verblock::kMagic.data()), 8);
    static const char kNotAVersionNode[] =
        "\x10\x00\x00\x00\x10\x00\x00\x00\x00\x00SOMETHING\0\0\0";
    // The array's size includes the terminator the language adds; subtracting 1 keeps just the
    // bytes written out above.
    bytes += QByteArray(kNotAVersionNode, sizeof kNotAVersionNode - 1);
    f.write(bytes);
    // Closing flushes the buffered bytes, so the lookup below reads the complete file.
    f.close();
    char drive[MAX_PATH];
    // The call under test takes paths in drive form, so /tmp/x/junk becomes Z:\tmp\x\junk.
    std::snprintf(drive, sizeof drive, "Z:%s", host.toStdString().c_str());
    for (char* p = drive; *p; ++p) {
        if (*p == '/')
            *p = '\\';
    }
    EXPECT_EQ(GetFileVersionInfoSizeA(drive, nullptr), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA("Z:\\no\\such\\file", nullptr), 0u);
}

// Horizontal units are scaled by 9/4 and vertical ones by 17/8, each rounded to the nearest pixel
// with halves going up. The client width is 239 × 9 / 4 = 537.75, so 538; the Start button's left
// edge is 70 × 9 / 4 = 157.5, so 158. Position and size are rounded separately. Dialog 102 is
// unrelated to string 102, which is absent: each resource type has its own numbers.
TEST_F(Gui, MainTemplateIsLaidOutInArialElevenBaseUnits) {
    // Arial (Liberation Sans) 11 points at 96 dpi: 15 pixels, base units 9 × 17.
    CDialog dlg(102);
    fixture::RunModal(dlg, [](HWND h) {
        QWidget* w = guitest::Widget(h);
        EXPECT_EQ(w->font().family(), QString("Arial"));
        RECT client;
        GetClientRect(h, &client);
        EXPECT_EQ(client.right, 538);   // 239 du
        EXPECT_EQ(client.bottom, 183);  // 86 du
        const struct {
            int id;
            QRect pixels;
        } controls[] = {
            {1004, QRect(158, 96, 90, 74)},   // Start: 70,45 40×35
            {1000, QRect(23, 21, 56, 53)},    // Open: 10,10 25×25
            {1007, QRect(14, 191, 515, 15)},  // progress: 6,90 229×7, below the bottom edge
            {1008, QRect(11, 208, 518, 21)},  // status: 5,98 230×10
        };
        for (const auto& c : controls) {
            QWidget* cw = guitest::Widget(GetDlgItem(h, c.id));
            // A failed ASSERT leaves only this lambda, not the test; RunModal still goes on to
            // close the dialog.
            ASSERT_NE(cw, nullptr) << c.id;
            EXPECT_EQ(cw->geometry(), c.pixels) << c.id;
        }
        // These read the control's own style bits, so the answer does not depend on whether the
        // parent window is showing.
        EXPECT_FALSE(GetWindowLongA(GetDlgItem(h, 1002), GWL_STYLE) & WS_VISIBLE);
        EXPECT_FALSE(GetWindowLongA(GetDlgItem(h, 1007), GWL_STYLE) & WS_VISIBLE);
        EXPECT_TRUE(GetWindowLongA(GetDlgItem(h, 1005), GWL_STYLE) & WS_DISABLED);
        EXPECT_FALSE(GetWindowLongA(GetDlgItem(h, 1000), GWL_STYLE) & WS_DISABLED);
        CString caption;
        CWnd::FromHandle(GetDlgItem(h, 57670))->GetWindowText(caption);
        // The mnemonic marker is part of the text and comes back with it.
        EXPECT_STREQ(caption, "&Help");
        CWnd::FromHandle(h)->GetWindowText(caption);
        EXPECT_STREQ(caption, "Tidalux");
    });
}

TEST_F(Gui, PicturesLoadAtTheirSizes) {
    CBitmap start;
    ASSERT_TRUE(start.LoadBitmap(140));
    BITMAP info;
    ASSERT_TRUE(start.GetBitmap(&info));
    EXPECT_EQ(info.bmWidth, 68);
    EXPECT_EQ(info.bmHeight, 51);
    CBitmap missing;
    // A number without a picture must fail the load rather than produce an empty bitmap.
    EXPECT_FALSE(missing.LoadBitmap(133));
    // The same icon is asked for at two sizes, and the image has to come back at the requested
    // width both times.
    for (int size : {16, 32}) {
        HICON icon = static_cast<HICON>(LoadImageA(AfxGetInstanceHandle(), MAKEINTRESOURCE(128),
                                                   IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(guitest::IconImage(icon).width(), size);
        // An icon loaded without LR_SHARED belongs to the caller, so each round releases its own.
        DestroyIcon(icon);
    }
}

}  // namespace
