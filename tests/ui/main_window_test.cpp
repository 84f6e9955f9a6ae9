// The main window: the object after construction, the caption rule, and the window as
// OnInitDialog leaves it (system menu, icons, pictures, slider, analysis window).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "platform/gui/testing.h"
#include "tests/shown_modal.h"
#include "tests/ui/private_home.h"
#include "ui/main_dlg.h"

namespace {

// Checks CMainDlg first as a bare object and then as a live window, reading its members directly.
// Tests that need the window go through RunWindow, which opens the dialog modally, runs a callback
// while it is up and ends it by clicking Exit. Members set before that call, such as m_strength,
// must appear in the controls, and what the controls hold at the end is read back from the members
// after it returns. The fixture prepares the application and resets the test layer before each
// test, so a dialog has to be created inside the test body.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guitest::EnsureApplication();
        guitest::Reset();
    }
    PrivateHome m_home;
};

// Opens `dlg` modally, runs `inside` on the open window and closes it with Exit; fails the
// test when the window never opened.
INT_PTR RunWindow(CMainDlg& dlg, const std::function<void()>& inside) {
    // A failed ASSERT inside `inside` returns from that callback alone, so the Exit click below
    // still runs and the modal loop ends. The result is IDCANCEL because that is the control id of
    // the Exit button.
    return RunShownModal(
        dlg,
        [&](HWND) {
            inside();
            guitest::Click(dlg.m_btnExit.GetSafeHwnd());
            guitest::ProcessEvents();
        },
        IDCANCEL);
}

TEST_F(MainWindowTest, ConstructedEmpty) {
    CMainDlg dlg;
    EXPECT_EQ(dlg.m_title, "Tidalux");
    EXPECT_EQ(dlg.m_lastFolder, ".");
    EXPECT_TRUE(dlg.m_tempDir.IsEmpty());
    EXPECT_TRUE(dlg.m_statusText.IsEmpty());
    // The bound is inclusive, so the three arrays must hold at least kMaxInputs + 1 elements.
    // ASSERT stops at the first slot that is not empty and prints its index.
    for (int i = 0; i <= kMaxInputs; ++i) {
        ASSERT_TRUE(dlg.m_inputs[i].IsEmpty()) << i;
        ASSERT_TRUE(dlg.m_tempOutputs[i].IsEmpty()) << i;
        ASSERT_TRUE(dlg.m_resultPaths[i].IsEmpty()) << i;
    }
    EXPECT_EQ(dlg.m_fileCount, 0);
    EXPECT_EQ(dlg.m_runFinished, 0);
    EXPECT_EQ(dlg.m_inputsReadOnly, 0);
    EXPECT_EQ(dlg.m_inputsOnCdRom, 0);
    EXPECT_EQ(dlg.m_scrub, 0);
    EXPECT_EQ(dlg.m_analysisWindow.Count(), 0);
    // The icon is there before any window exists, so it comes from construction and not from
    // OnInitDialog.
    EXPECT_NE(dlg.m_hIcon, nullptr);
}

TEST_F(MainWindowTest, MessageNumbersInMemberOrder) {
    CMainDlg dlg;
    const BatchMessages& m = dlg.m_messages;
    // The two lists are matched by position: place 1 pairs m.aboutText with 101, and place 27, the
    // last, pairs m_batchEndCmd with 1. A new entry has to go into the same place in both.
    const UINT got[] = {
        dlg.m_aboutCmd,       m.aboutText,       m.helpMissing,      m.wavFilter,
        m.readOnly,           m.cannotDeleteOld, m.cannotDeleteTemp, m.cannotRename,
        m.overwriteAsk,       m.overwriteOne,    m.overwriteTwo,     m.overwriteThree,
        m.overwriteMany,      m.cannotOpen,      m.stopText,         m.cannotPlay,
        m.playSourceText,     m.playResultText,  m.needSpace,        m.noCapacity,
        m.cannotCreateFolder, m.badDrive,        m.cdromDrive,       m.removableDrive,
        m.noHomepage,         m.progressTime,    m.progressNoTime,   dlg.m_batchEndCmd,
    };
    const UINT want[] = {16,  101, 123, 125, 133, 113, 119, 114, 118, 112, 120, 128, 129, 105,
                         108, 122, 109, 110, 103, 124, 127, 130, 132, 131, 143, 115, 134, 1};
    // The loop below indexes both arrays up to the size of `want`, so a shorter `got` would be
    // read past its end without this check.
    ASSERT_EQ(std::size(got), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(got[i], want[i]) << "argument " << i;
    }
    // The texts the window uses first are in the string table.
    CString text;
    EXPECT_TRUE(text.LoadString(dlg.m_messages.aboutText));
    EXPECT_EQ(text, "&About Tidalux...");
    EXPECT_TRUE(text.LoadString(dlg.m_messages.stopText));
    EXPECT_EQ(text, "Stop");
}

TEST_F(MainWindowTest, CaptionNamesTheFirstInput) {
    // The caption is "Tidalux : " followed by what comes after the last backslash of the path.
    // "D:\music\song.wav" gives "song.wav", a bare name is used whole, and "D:\odd\" leaves
    // nothing after the colon and its space.
    const struct {
        const char* first;
        const char* caption;
    } cases[] = {
        {"D:\\music\\song.wav", "Tidalux : song.wav"},
        {"song.wav", "Tidalux : song.wav"},
        {"D:\\song.wav", "Tidalux : song.wav"},
        {"D:\\odd\\", "Tidalux : "},
    };
    CMainDlg dlg;
    for (const auto& c : cases) {
        // InputsCaption works without a window. Slot 0 is overwritten in turn while m_fileCount
        // stays 0, so one object serves the four cases.
        dlg.m_inputs[0] = c.first;
        EXPECT_EQ(dlg.InputsCaption(), c.caption) << c.first;
    }
}

TEST_F(MainWindowTest, OpensAsTheTemplateLaysItOut) {
    CMainDlg dlg;
    // Set before opening, so that the slider and the check box can be seen to take their state
    // from these members.
    dlg.m_strength = 37;
    dlg.m_clarify = 1;
    const INT_PTR result = RunWindow(dlg, [&] {
        CString caption;
        dlg.GetWindowText(caption);
        EXPECT_EQ(caption, "Tidalux");

        // System menu: a separator, then the About entry, at the end.
        CMenu* menu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        // The entries are counted from the end because the system puts its own commands first. A
        // separator reports id 0, and the last entry carries 16, the value of m_aboutCmd.
        const int n = static_cast<int>(menu->GetMenuItemCount());
        ASSERT_GE(n, 2);
        EXPECT_EQ(menu->GetMenuItemID(n - 2), 0u);
        EXPECT_EQ(menu->GetMenuItemID(n - 1), 16u);
        CString entry;
        menu->GetMenuString(n - 1, entry, MF_BYPOSITION);
        EXPECT_EQ(entry, "&About Tidalux...");

        EXPECT_EQ(dlg.GetIcon(TRUE), dlg.m_hIcon);
        EXPECT_EQ(dlg.GetIcon(FALSE), dlg.m_hIcon);
        EXPECT_EQ(dlg.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(dlg.m_hIcon));

        // Every button has its picture on all faces, caption below; enabled as in the
        // template.
        const struct {
            CPictureButton* button;
            int id;
            bool enabled;
            int width, height;
        } buttons[] = {
            {&dlg.m_btnOpen, IDC_MAIN_OPEN, true, 32, 32},
            {&dlg.m_btnPlaySource, IDC_MAIN_PLAY_SOURCE, false, 32, 32},
            {&dlg.m_btnPlayResult, IDC_MAIN_PLAY_RESULT, false, 32, 32},
            {&dlg.m_btnSave, IDOK, false, 32, 32},
            {&dlg.m_btnPrefs, IDC_MAIN_PREFS, true, 32, 32},
            {&dlg.m_btnHelp, IDC_MAIN_HELP, true, 32, 32},
            {&dlg.m_btnExit, IDCANCEL, true, 32, 32},
            {&dlg.m_btnStart, IDC_MAIN_START, false, 68, 51},
        };
        for (const auto& b : buttons) {
            SCOPED_TRACE(b.id);
            ASSERT_NE(b.button->GetSafeHwnd(), nullptr);
            EXPECT_EQ(b.button->GetDlgCtrlID(), b.id);
            EXPECT_EQ(b.button->m_layout, CPictureButton::LayoutCaptionBottom);
            // IsWindowEnabled returns an integer BOOL; the double negation turns it into a bool
            // that compares with the table.
            EXPECT_EQ(!!b.button->IsWindowEnabled(), b.enabled);
            BITMAP info{};
            for (const CBitmap* face :
                 {&b.button->m_bmpNormal, &b.button->m_bmpHot, &b.button->m_bmpDisabled}) {
                // GetBitmap returns 0 when there is no bitmap to describe, so the size in `info`
                // is meaningful only past this check.
                ASSERT_NE(face->GetBitmap(&info), 0);
                EXPECT_EQ(info.bmWidth, b.width);
                EXPECT_EQ(info.bmHeight, b.height);
            }
        }

        // The slider over the placeholder, range 0 .. 100, at the strength.
        ASSERT_NE(dlg.m_slider.GetSafeHwnd(), nullptr);
        EXPECT_EQ(dlg.m_slider.GetRangeMin(), 0);
        EXPECT_EQ(dlg.m_slider.GetRangeMax(), 100);
        EXPECT_EQ(dlg.m_slider.GetPos(), 37);
        EXPECT_EQ(dlg.m_slider.SendMessage(TBM_GETLINESIZE), 1);
        EXPECT_EQ(dlg.m_slider.SendMessage(TBM_GETPAGESIZE), 10);
        EXPECT_TRUE(dlg.m_slider.IsWindowVisible());
        // The rectangle is in dialog units, 75, 8 to 190, 26. MapDialogRect turns it into client
        // pixels, while GetWindowRect reports screen pixels, so the slider's rectangle is moved to
        // client coordinates before the two are compared.
        CRect place(75, 8, 75 + 115, 8 + 18);
        dlg.MapDialogRect(&place);
        CRect slider;
        dlg.m_slider.GetWindowRect(&slider);
        dlg.ScreenToClient(&slider);
        EXPECT_EQ(slider, place);

        EXPECT_EQ(dlg.GetDlgItem(IDC_MAIN_CLARIFY)->SendMessage(BM_GETCHECK), BST_CHECKED);
        EXPECT_EQ(dlg.m_running, 0);
        EXPECT_EQ(dlg.m_stopRequested, 0);
        EXPECT_EQ(dlg.m_batchMode, 0);
        EXPECT_EQ(dlg.m_fileCount, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    // Closing stored what the window showed.
    EXPECT_EQ(dlg.m_strength, 37);
    EXPECT_EQ(dlg.m_clarify, 1);
}

TEST_F(MainWindowTest, AnalysisWindowIsAScaledHannWindow) {
    CMainDlg dlg;
    // Opening the window fills the table, which is empty after construction, and it outlives the
    // close, so the callback has nothing to do.
    RunWindow(dlg, [] {});
    ASSERT_EQ(dlg.m_analysisWindow.Count(), kAnalysisWindowSize);
    for (int i : {0, 1, 950, 1900, 2850, 3799}) {
        // The factor is 2 pi / 3800 and the scale is 1 / 8192. The comparison is exact after one
        // rounding to float, so a table computed with less precision could miss by the last bit.
        const double want = (1.0 - std::cos(i * 0.0016534698176788383)) * 0.0001220703125;
        EXPECT_EQ(dlg.m_analysisWindow[i], static_cast<float>(want)) << i;
    }
    // Half way along the cosine is -1, so 1 - (-1) gives 2 before scaling.
    EXPECT_EQ(dlg.m_analysisWindow[1900], 2.0f / 8192.0f);
    // The same window from its definition in other terms, sin^2(pi i / 3800) / 4096, and
    // the values a quarter, half and three quarters along worked out by hand.
    for (int i = 0; i < kAnalysisWindowSize; i += 7) {
        // 1 - cos(2x) equals 2 sin^2(x), which turns the divisor 8192 into 4096. The other route
        // rounds differently, hence EXPECT_FLOAT_EQ, which allows a few units in the last place.
        const double s = std::sin(3.141592653589793 * i / 3800.0);
        EXPECT_FLOAT_EQ(dlg.m_analysisWindow[i], static_cast<float>(s * s / 4096.0)) << i;
    }
    EXPECT_EQ(dlg.m_analysisWindow[0], 0.0f);
    // A quarter along the cosine is 0, which leaves 1 / 8192; three quarters along gives the same.
    EXPECT_EQ(dlg.m_analysisWindow[950], 1.0f / 8192);
    EXPECT_EQ(dlg.m_analysisWindow[2850], 1.0f / 8192);
}

TEST_F(MainWindowTest, SliderMovedByTheUserIsStoredAtClose) {
    CMainDlg dlg;
    dlg.m_strength = 25;
    RunWindow(dlg, [&] {
        guitest::PressKey(dlg.m_slider.GetSafeHwnd(), VK_RIGHT);  // line size 1
        guitest::ProcessEvents();
        EXPECT_EQ(dlg.m_slider.GetPos(), 26);
        // Moving it with results on screen disables their playback and Save.
        dlg.m_btnSave.EnableWindow(TRUE);
        dlg.m_btnPlayResult.EnableWindow(TRUE);
        guitest::PressKey(dlg.m_slider.GetSafeHwnd(), VK_RIGHT);
        guitest::ProcessEvents();
        EXPECT_FALSE(dlg.m_btnSave.IsWindowEnabled());
        EXPECT_FALSE(dlg.m_btnPlayResult.IsWindowEnabled());
    });
    // 25 plus two presses of one step each makes 27, stored even though the dialog ended with
    // IDCANCEL.
    EXPECT_EQ(dlg.m_strength, 27);
}

TEST_F(MainWindowTest, OptionClickInvalidatesResults) {
    CMainDlg dlg;
    dlg.m_scrub = 0;
    RunWindow(dlg, [&] {
        dlg.m_btnSave.EnableWindow(TRUE);
        dlg.m_btnPlayResult.EnableWindow(TRUE);
        // The click turns the option from 0 to 1. It must disable the two result buttons and leave
        // Open usable; the member is compared after the close.
        guitest::Click(dlg.GetDlgItem(IDC_MAIN_SCRUB)->GetSafeHwnd());
        guitest::ProcessEvents();
        EXPECT_FALSE(dlg.m_btnSave.IsWindowEnabled());
        EXPECT_FALSE(dlg.m_btnPlayResult.IsWindowEnabled());
        EXPECT_TRUE(dlg.m_btnOpen.IsWindowEnabled());
    });
    EXPECT_EQ(dlg.m_scrub, 1);
}

TEST_F(MainWindowTest, WindowCanBeShownAgain) {
    CMainDlg dlg;
    EXPECT_EQ(RunWindow(dlg, [] {}), IDCANCEL);
    // The second run goes through OnInitDialog with members already used by the first one, and
    // must again end with a loaded picture and a slider window.
    EXPECT_EQ(RunWindow(dlg,
                        [&] {
                            EXPECT_NE(dlg.m_btnOpen.m_bmpNormal.GetSafeHandle(), nullptr);
                            EXPECT_NE(dlg.m_slider.GetSafeHwnd(), nullptr);
                        }),
              IDCANCEL);
}

}  // namespace
