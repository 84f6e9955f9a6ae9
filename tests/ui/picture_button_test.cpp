// The picture button on a small fixture dialog: its mouse, focus and enable state machine
// (and the commands that reach the parent), and what it draws.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gui/testing.h"
#include "tests/shown_modal.h"
#include "tests/ui/fixture_resources.h"
#include "ui/picture_button.h"

namespace {

// The fixture dialog: an ordinary button that holds the focus first, the picture button
// under test, and a narrow picture button.
class CHostDlg : public CDialog {
  public:
    CHostDlg() : CDialog(fixture::kHostDialog) {}

    CPictureButton m_button;
    CPictureButton m_narrow;
    std::map<int, int> m_commands;  // control id -> WM_COMMAND/BN_CLICKED received

  protected:
    // The two members are attached to their controls here, so mouse, focus and paint messages for
    // those controls reach CPictureButton.
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, fixture::kButton, m_button);
        DDX_Control(pDX, fixture::kNarrowButton, m_narrow);
    }
    BOOL OnInitDialog() override {
        // The base call runs DoDataExchange, so it has to come first: after it both buttons have
        // windows for the setup that follows.
        CDialog::OnInitDialog();
        // The three faces share one bitmap, so the picture looks the same in each state and a test
        // can find it by its column colours.
        m_button.LoadBitmaps(fixture::kColumnBitmap, fixture::kColumnBitmap,
                             fixture::kColumnBitmap);
        m_button.SetLayout(CPictureButton::LayoutCaptionBottom);
        m_narrow.LoadBitmaps(fixture::kColumnBitmap, fixture::kColumnBitmap,
                             fixture::kColumnBitmap);
        m_narrow.SetLayout(CPictureButton::LayoutCaptionBottom);
        GetDlgItem(fixture::kOtherButton)->SetFocus();
        // FALSE tells the dialog manager that the focus has been set. With TRUE it would choose
        // the control itself, and the state cases rely on m_button starting without the focus.
        return FALSE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // The high word is the notification code and the low word the control id. Clicks are
        // counted before the base class handles the message, which is still passed on.
        if (HIWORD(wParam) == BN_CLICKED) {
            ++m_commands[LOWORD(wParam)];
        }
        return CDialog::OnCommand(wParam, lParam);
    }
};

// Runs `body` while the host dialog is open, then closes it; fails the test when the host
// never opened.
void WithHost(CHostDlg& dlg, const std::function<void()>& body) {
    // A failed ASSERT in `body` leaves that callback alone, so EndDialog still runs and the modal
    // loop cannot be left open by it.
    RunShownModal(
        dlg,
        [&](HWND) {
            body();
            dlg.EndDialog(IDCANCEL);
        },
        IDCANCEL);
}

class PictureButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guitest::EnsureApplication();
        guitest::Reset();
        // The host's dialog template and the bitmaps are looked up by these ids, so they must be
        // registered before a test opens the host or calls LoadBitmaps.
        fixture::RegisterResources();
    }
};

// ---- State machine ------------------------------------------------------------------------

enum class Step {
    Enter,
    // The pointer arrives with the left button already down, without a press on this button before
    // it.
    EnterHeld,
    Leave,
    // A move outside the client area with the left button still reported down, as in a drag that
    // goes on.
    LeaveHeld,
    Down,
    Up,
    UpOutside,
    DblClk,
    FocusIn,
    FocusOut,
    Disable,
    Enable,
    Space
};

// The rows of kStateCases fill this by position, so the order of the fields is part of the table;
// moving one would silently shift the expected numbers.
struct StateCase {
    const char* name;
    std::vector<Step> steps;
    // expected afterwards
    int lit, focused, pressed, edge, tracking, disabled;
    // The number of BN_CLICKED notifications the host received from the button over the whole
    // sequence.
    int commands;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

// Plays one step against m_button as real input would, through its window handle, and leaves the
// resulting state in the button for the caller to examine.
void Apply(CHostDlg& dlg, Step step) {
    HWND h = dlg.m_button.GetSafeHwnd();
    CRect client;
    dlg.m_button.GetClientRect(&client);
    // The centre of the client area, and below it a point 20 pixels past the right and bottom
    // edges. Both come from the current size, so the fixture's template can change without
    // touching the steps.
    const POINT inside{client.Width() / 2, client.Height() / 2};
    const POINT outside{client.Width() + 20, client.Height() + 20};
    switch (step) {
        case Step::Enter:
            guitest::MouseMove(h, inside);
            break;
        case Step::EnterHeld:
            guitest::MouseMove(h, inside, MK_LBUTTON);
            break;
        case Step::Leave:
            guitest::MouseMove(h, outside);
            break;
        case Step::LeaveHeld:
            guitest::MouseMove(h, outside, MK_LBUTTON);
            break;
        case Step::Down:
            guitest::MouseDown(h, inside);
            break;
        case Step::Up:
            guitest::MouseUp(h, inside);
            break;
        case Step::UpOutside:
            guitest::MouseUp(h, outside);
            break;
        case Step::DblClk:
            guitest::MouseDoubleClick(h, inside);
            break;
        case Step::FocusIn:
            dlg.m_button.SetFocus();
            break;
        case Step::FocusOut:
            // The focus has to go to some other control to leave the button, and the ordinary
            // button is there for that.
            dlg.GetDlgItem(fixture::kOtherButton)->SetFocus();
            break;
        case Step::Disable:
            dlg.m_button.EnableWindow(FALSE);
            break;
        case Step::Enable:
            dlg.m_button.EnableWindow(TRUE);
            break;
        case Step::Space:
            guitest::PressKey(h, VK_SPACE);
            break;
    }
    // Pending events are handled before the next step, so each step starts from the finished state
    // of the one before.
    guitest::ProcessEvents();
}

class PictureButtonStates : public PictureButtonTest,
                            public ::testing::WithParamInterface<StateCase> {};

using S = Step;
constexpr int kFlat = CPictureButton::EdgeFlat;
constexpr int kSunken = CPictureButton::EdgeSunken;
constexpr int kRaised = CPictureButton::EdgeRaised;

// In ClickWithoutFocusSendsOneCommand, Enter lights the button and starts tracking, Down adds
// focus, press and the sunken edge, and Up clears the press, raises the edge and sends the
// command: 1, 1, 0, kRaised, 1, 0, 1. Focus alone also lights and raises the button, but tracking
// stays 0 until the pointer moves onto it while it is enabled.
const StateCase kStateCases[] = {
    // name, steps, lit, focused, pressed, edge, tracking, disabled, commands
    {"PointerEntersLitAndRaised", {S::Enter}, 1, 0, 0, kRaised, 1, 0, 0},
    {"EnteringWithButtonHeldIsSunken", {S::EnterHeld}, 1, 0, 1, kSunken, 1, 0, 0},
    {"PressWithoutFocusTakesFocusSunken", {S::Enter, S::Down}, 1, 1, 1, kSunken, 1, 0, 0},
    {"ClickWithoutFocusSendsOneCommand", {S::Enter, S::Down, S::Up}, 1, 1, 0, kRaised, 1, 0, 1},
    {"ClickOnFocusedButton", {S::FocusIn, S::Enter, S::Down, S::Up}, 1, 1, 0, kRaised, 1, 0, 1},
    {"PressWithoutHoverStillClicks", {S::Down, S::Up}, 1, 1, 0, kRaised, 0, 0, 1},
    {"DraggingOffCancelsTheClick", {S::Enter, S::Down, S::Leave, S::Up}, 0, 1, 0, kFlat, 0, 0, 0},
    // The pressed widget goes on receiving the moves and the release of the press outside
    // itself; once the capture is gone, none of them may bring the press back.
    {"DraggingFurtherOffStaysCancelled",
     {S::Enter, S::Down, S::LeaveHeld, S::LeaveHeld, S::UpOutside},
     0,
     1,
     0,
     kFlat,
     0,
     0,
     0},
    {"LeavingFlattensAndReleases", {S::Enter, S::Leave}, 0, 0, 0, kFlat, 0, 0, 0},
    {"DoubleClickSendsTwoCommands",
     {S::FocusIn, S::Enter, S::Down, S::Up, S::DblClk, S::Up},
     1,
     1,
     0,
     kRaised,
     1,
     0,
     2},
    {"ReleaseWithoutPressSendsNothing", {S::Enter, S::Up}, 1, 0, 0, kRaised, 1, 0, 0},
    {"FocusShowsRaisedAndLit", {S::FocusIn}, 1, 1, 0, kRaised, 0, 0, 0},
    {"FocusLostIsFlat", {S::FocusIn, S::FocusOut}, 0, 0, 0, kFlat, 0, 0, 0},
    // The focus stays, but a pointer that passed over and left flattens the frame.
    {"FocusedButtonFlatAfterPointerLeaves",
     {S::FocusIn, S::Enter, S::Leave},
     0,
     1,
     0,
     kFlat,
     0,
     0,
     0},
    {"SpaceOnFocusedButtonSendsOneCommand", {S::FocusIn, S::Space}, 1, 1, 0, kRaised, 0, 0, 1},
    // The release never reaches the platform button, which must not keep the click as held.
    {"SpaceAfterAClickSendsOneMore",
     {S::FocusIn, S::Enter, S::Down, S::Up, S::Space},
     1,
     1,
     0,
     kRaised,
     1,
     0,
     2},
    {"DisableIsRecorded", {S::Disable}, 0, 0, 0, kFlat, 0, 1, 0},
    {"EnableAgain", {S::Disable, S::Enable}, 0, 0, 0, kFlat, 0, 0, 0},
    {"DisabledButtonGetsNoMouse", {S::Disable, S::Enter, S::Down, S::Up}, 0, 0, 0, kFlat, 0, 1, 0},
};

TEST_P(PictureButtonStates, AfterSequence) {
    const StateCase& c = GetParam();
    // A new host for each case, so neither button state nor command counts carry over from another
    // sequence.
    CHostDlg dlg;
    WithHost(dlg, [&] {
        for (Step s : c.steps) {
            Apply(dlg, s);
        }
        // The state is read while the host is still open, because closing it could change focus
        // and tracking.
        const CPictureButton& b = dlg.m_button;
        EXPECT_EQ(b.m_lit, c.lit);
        EXPECT_EQ(b.m_focused, c.focused);
        EXPECT_EQ(b.m_pressed, c.pressed);
        EXPECT_EQ(b.m_edge, c.edge);
        EXPECT_EQ(b.m_tracking, c.tracking);
        EXPECT_EQ(b.m_disabled, c.disabled);
        // Indexing the map creates a missing entry as 0, so a button that sent nothing compares
        // correctly. The narrow button's count shows that no click was credited to the wrong
        // control.
        EXPECT_EQ(dlg.m_commands[fixture::kButton], c.commands);
        EXPECT_EQ(dlg.m_commands[fixture::kNarrowButton], 0);
    });
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores, without spaces.
INSTANTIATE_TEST_SUITE_P(Sequences, PictureButtonStates, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PictureButtonTest, LoadBitmapsReportsAMissingFace) {
    CPictureButton b;
    // Id 0 means no picture for that face and is not a failure. The button has no window here, so
    // loading does not depend on one.
    EXPECT_TRUE(b.LoadBitmaps(fixture::kColumnBitmap, 0, 0));
    EXPECT_NE(b.m_bmpNormal.GetSafeHandle(), nullptr);
    EXPECT_EQ(b.m_bmpHot.GetSafeHandle(), nullptr);
    // The hot face fails: the normal one stays loaded, the disabled one is not tried.
    EXPECT_FALSE(
        b.LoadBitmaps(fixture::kColumnBitmap, fixture::kMissingBitmap, fixture::kColumnBitmap));
    // The third id was valid, so an empty disabled face shows that loading stopped at the hot one.
    EXPECT_NE(b.m_bmpNormal.GetSafeHandle(), nullptr);
    EXPECT_EQ(b.m_bmpDisabled.GetSafeHandle(), nullptr);
    // Only the low 16 bits of a number count.
    EXPECT_TRUE(b.LoadBitmaps(0x10000 | fixture::kColumnBitmap, 0, 0));
    EXPECT_FALSE(b.LoadBitmaps(fixture::kMissingBitmap, 0, 0));
    // A failed load of the normal face drops the one loaded before, so the button does not go on
    // showing an old picture.
    EXPECT_EQ(b.m_bmpNormal.GetSafeHandle(), nullptr);
}

// ---- Drawing ------------------------------------------------------------------------------

QColor Sys(int index) {
    // A COLORREF keeps red in its lowest byte, unlike a QRgb value, so the channels are taken out
    // one by one.
    const COLORREF c = GetSysColor(index);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QColor At(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// Pixels of the caption band (below the picture) close to `colour`.
int CountNear(const QImage& image, int top, int bottom, QColor colour, int tolerance = 40) {
    // `bottom` is exclusive. The tolerance applies to each channel on its own: for pure blue at
    // the default 40, red and green may reach 40 and blue may fall to 215, which also counts
    // softened edges of letters. With 0 the match is exact.
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) <= tolerance &&
                std::abs(p.green() - colour.green()) <= tolerance &&
                std::abs(p.blue() - colour.blue()) <= tolerance) {
                ++n;
            }
        }
    }
    return n;
}

TEST_F(PictureButtonTest, FrameFollowsTheEdge) {
    CHostDlg dlg;
    WithHost(dlg, [&] {
        CPictureButton& b = dlg.m_button;
        // The cases build on one another in the same open host: untouched is flat, Enter raises
        // the frame, and Down then sinks it. Changing their order changes what each one sees.
        // Raised has the highlight at top and left and the shadow at bottom and right; sunken
        // swaps them.
        const struct {
            std::function<void()> make;
            QColor topLeft, bottomRight;
        } cases[] = {
            {[] {}, Sys(COLOR_BTNFACE), Sys(COLOR_BTNFACE)},
            {[&] { Apply(dlg, S::Enter); }, Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_BTNSHADOW)},
            {[&] { Apply(dlg, S::Down); }, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT)},
        };
        for (const auto& c : cases) {
            c.make();
            const QImage image = guitest::Render(b.GetSafeHwnd());
            ASSERT_FALSE(image.isNull());
            const int w = image.width(), h = image.height();
            // The corner and the middle of the top and left sides are sampled, then the same for
            // the bottom and right. The two corners where the colours meet are left out.
            EXPECT_EQ(At(image, 0, 0), c.topLeft) << "edge " << b.m_edge;
            EXPECT_EQ(At(image, w / 2, 0), c.topLeft) << "edge " << b.m_edge;
            EXPECT_EQ(At(image, 0, h / 2), c.topLeft) << "edge " << b.m_edge;
            EXPECT_EQ(At(image, w - 1, h - 1), c.bottomRight) << "edge " << b.m_edge;
            EXPECT_EQ(At(image, w / 2, h - 1), c.bottomRight) << "edge " << b.m_edge;
            EXPECT_EQ(At(image, w - 1, h / 2), c.bottomRight) << "edge " << b.m_edge;
        }
    });
}

// The fixture bitmap has one colour per column (fixture::ColumnColour), so the column a
// pixel came from shows where the picture was placed.
TEST_F(PictureButtonTest, PictureCentredOrClippedToItsMiddle) {
    CHostDlg dlg;
    WithHost(dlg, [&] {
        for (CPictureButton* b : {&dlg.m_button, &dlg.m_narrow}) {
            const QImage image = guitest::Render(b->GetSafeHwnd());
            const int inner = image.width() - 10;  // 5-pixel margins left and right
            // Positive when the picture is wider than the room for it. With 32 columns and an
            // inner width of 20, dx is 6 and columns 6 to 25 show.
            const int dx = (fixture::kColumnBitmapSize - inner) / 2;
            const int y = 2 + fixture::kColumnBitmapSize / 2;  // picture starts at the top margin
            if (dx > 0) {
                // Narrow: the middle of the picture fills the inner width, clipped both sides.
                EXPECT_EQ(At(image, 5, y), fixture::ColumnColour(dx)) << "width " << image.width();
                EXPECT_EQ(At(image, 5 + inner - 1, y), fixture::ColumnColour(dx + inner - 1));
                // One pixel into either margin the neighbouring column must not appear, which
                // shows that the picture is clipped at the margins and not merely shifted.
                EXPECT_NE(At(image, 4, y), fixture::ColumnColour(dx - 1));
                EXPECT_NE(At(image, 5 + inner, y), fixture::ColumnColour(dx + inner));
            } else {
                // Wide: the whole picture, centred, with face colour either side.
                const int left = 5 - dx;
                EXPECT_EQ(At(image, left, y), fixture::ColumnColour(0))
                    << "width " << image.width();
                EXPECT_EQ(At(image, left + fixture::kColumnBitmapSize - 1, y),
                          fixture::ColumnColour(fixture::kColumnBitmapSize - 1));
                EXPECT_EQ(At(image, left - 1, y), Sys(COLOR_BTNFACE));
                EXPECT_EQ(At(image, left + fixture::kColumnBitmapSize, y), Sys(COLOR_BTNFACE));
            }
            EXPECT_EQ(At(image, 5, 1), Sys(COLOR_BTNFACE)) << "nothing above the top margin";
            // One expression for both buttons, on the first picture row. With dx 6 it expects
            // column 6 at x 5; with dx -10 it expects column 0 at x 15.
            EXPECT_EQ(At(image, 5 - std::min(dx, 0), 2), fixture::ColumnColour(std::max(dx, 0)));
        }
    });
}

TEST_F(PictureButtonTest, PressedPictureMovesOnePixel) {
    CHostDlg dlg;
    WithHost(dlg, [&] {
        const QImage before = guitest::Render(dlg.m_button.GetSafeHwnd());
        Apply(dlg, S::Enter);
        Apply(dlg, S::Down);
        // Without the press the shifted positions below would mean nothing, so the test stops
        // here.
        ASSERT_EQ(dlg.m_button.m_pressed, 1);
        const QImage pressed = guitest::Render(dlg.m_button.GetSafeHwnd());
        // The same placement as in the centring test: a picture too wide starts at 5 with column
        // dx, a smaller one starts further right with column 0.
        const int dx = (fixture::kColumnBitmapSize - (before.width() - 10)) / 2;
        const int left = 5 - std::min(dx, 0);
        const int y = 2 + fixture::kColumnBitmapSize / 2;
        EXPECT_EQ(At(before, left, y), fixture::ColumnColour(std::max(dx, 0)));
        EXPECT_EQ(At(pressed, left + 1, y + 1), fixture::ColumnColour(std::max(dx, 0)));
        // A column has one colour from top to bottom, so the check at mid height proves just the
        // step to the right. The empty row 2 proves the step down.
        EXPECT_EQ(At(pressed, left + 1, 2), Sys(COLOR_BTNFACE));  // row 2 now empty
    });
}

TEST_F(PictureButtonTest, CaptionBlueWhenFocusedEmbossedWhenDisabled) {
    CHostDlg dlg;
    WithHost(dlg, [&] {
        CPictureButton& b = dlg.m_button;
        const QColor blue(0, 0, 255);
        // The band runs from just under the picture to the 2-pixel bottom margin, so neither the
        // picture's colours nor the lower frame are counted.
        const int captionTop = 2 + fixture::kColumnBitmapSize;

        QImage image = guitest::Render(b.GetSafeHwnd());
        const int bottom = image.height() - 2;
        EXPECT_EQ(CountNear(image, captionTop, bottom, blue), 0);
        // Without focus the caption is drawn in the window frame colour; more than 5 matching
        // pixels are enough to show that text is there.
        EXPECT_GT(CountNear(image, captionTop, bottom, Sys(COLOR_WINDOWFRAME)), 5);

        Apply(dlg, S::FocusIn);
        image = guitest::Render(b.GetSafeHwnd());
        EXPECT_GT(CountNear(image, captionTop, bottom, blue), 5);

        // The focus is taken away first, so that the blue has gone for that reason before the
        // disabled look is examined.
        Apply(dlg, S::FocusOut);
        Apply(dlg, S::Disable);
        image = guitest::Render(b.GetSafeHwnd());
        EXPECT_EQ(CountNear(image, captionTop, bottom, blue), 0);
        // The tolerance is halved to 20 from here on, to keep system shades that lie near each
        // other from being counted as one another.
        EXPECT_EQ(CountNear(image, captionTop, bottom, Sys(COLOR_WINDOWFRAME), 20), 0);
        // Highlight copy below and right of the shadow-coloured text.
        EXPECT_GT(CountNear(image, captionTop, bottom, Sys(COLOR_BTNHIGHLIGHT), 20), 3);
        EXPECT_GT(CountNear(image, captionTop, bottom, Sys(COLOR_BTNSHADOW), 20), 3);
    });
}

TEST_F(PictureButtonTest, DisabledWithoutDisabledFaceDrawsNoPicture) {
    CHostDlg dlg;
    WithHost(dlg, [&] {
        CPictureButton& b = dlg.m_button;
        // Loading again with 0 for the last two faces takes away the disabled picture that the
        // host had loaded in OnInitDialog.
        b.LoadBitmaps(fixture::kColumnBitmap, 0, 0);
        Apply(dlg, S::Disable);
        const QImage image = guitest::Render(b.GetSafeHwnd());
        const int y = 2 + fixture::kColumnBitmapSize / 2;
        // Tolerance 0 looks for the exact colour of the picture's middle column, from the first
        // picture row down to and including y.
        EXPECT_EQ(
            CountNear(image, 2, y + 1, fixture::ColumnColour(fixture::kColumnBitmapSize / 2), 0),
            0);
        // The full row, ends included, must be face colour. That holds for the outermost pixels
        // too because a disabled button has a flat frame.
        for (int x = 0; x < image.width(); ++x) {
            EXPECT_EQ(At(image, x, y), Sys(COLOR_BTNFACE)) << "x " << x;
        }
    });
}

}  // namespace

namespace {

// Where the picture's first column lands, scanning the rendered button row by row.
QPoint FindPictureCorner(const QImage& image) {
    // Rows are scanned from the top, so the first match is the top left corner of the picture,
    // provided column 0 is not clipped. With no match the result is (-1, -1), which fails the
    // position checks of the caller.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == fixture::ColumnColour(0)) {
                return QPoint(x, y);
            }
        }
    }
    return QPoint(-1, -1);
}

TEST_F(PictureButtonTest, LayoutsPlaceThePicture) {
    CHostDlg dlg;
    WithHost(dlg, [&] {
        CPictureButton& b = dlg.m_button;
        CRect client;
        b.GetClientRect(&client);
        const int innerW = client.Width() - 10, innerH = client.Height() - 4;
        // The picture must fit both ways. Otherwise it would be clipped, column 0 might not be
        // drawn, and the centred positions below would not hold.
        ASSERT_GT(innerW, fixture::kColumnBitmapSize);
        ASSERT_GT(innerH, fixture::kColumnBitmapSize);
        // The free space is split in half after the margin: an inner width of 60 with 32 columns
        // gives 5 + 14 = 19.
        const int centredX = 5 + (innerW - fixture::kColumnBitmapSize) / 2;
        const int centredY = 2 + (innerH - fixture::kColumnBitmapSize) / 2;

        const struct {
            int layout;
            // Where the caption comes before the picture, the offset depends on the size of the
            // text in the current font, so that axis gets a lower limit instead of an exact value.
            bool exactX, exactY;  // otherwise: moved past the caption
            int x, y;
        } cases[] = {
            {CPictureButton::LayoutCaptionLeft, false, true, 5 + 5, centredY},
            {CPictureButton::LayoutPictureLeft, true, true, 5, centredY},
            {CPictureButton::LayoutCaptionBottom, true, true, centredX, 2},
            {CPictureButton::LayoutCaptionTop, true, false, centredX, 2 + 5},
        };
        for (const auto& c : cases) {
            b.SetLayout(c.layout);
            // The button is repainted explicitly, so the rendered image shows the new layout
            // whether or not SetLayout asks for a repaint.
            b.Invalidate();
            b.UpdateWindow();
            const QPoint at = FindPictureCorner(guitest::Render(b.GetSafeHwnd()));
            SCOPED_TRACE(c.layout);
            if (c.exactX) {
                EXPECT_EQ(at.x(), c.x);
            } else {
                // For the caption on the left c.x is 10, so the picture has to start beyond x 20.
                EXPECT_GT(at.x(), c.x + 10);  // at least a couple of letters further right
            }
            if (c.exactY) {
                EXPECT_EQ(at.y(), c.y);
            } else {
                // For the caption on top c.y is 7, so the picture has to start below row 12.
                EXPECT_GT(at.y(), c.y + 5);  // below a line of text
            }
        }
    });
}

}  // namespace
