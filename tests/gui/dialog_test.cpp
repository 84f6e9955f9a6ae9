// Dialogs, their messages and controls: data exchange, re-running a dialog, timers and the
// queue, owner-drawn buttons, drops, the system menu and Close.
#include <QColor>
#include <thread>

#include "tests/gui/fixture.h"

namespace {

using fixture::Gui;

// Stands in for the dialog's button through DDX_Control and notes the order in which messages
// reach it. Each handler hands its message on afterwards, so the button still takes focus, tracks
// the mouse and clicks as usual.
class RecordingButton : public CButton {
  public:
    std::vector<UINT> messages;
    int draws = 0;
    RECT drawnRect{};

    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        ++draws;
        drawnRect = dis->rcItem;
        // FromHandle gives a wrapper that does not own the DC, so nothing is released here. SaveDC
        // and RestoreDC(-1) bracket the drawing so that the caller gets the DC back in the state
        // it had.
        CDC* dc = CDC::FromHandle(dis->hDC);
        dc->SaveDC();
        // The first colour is for the left and top edges, the second for the right and bottom
        // ones; the test reads a corner pixel of each.
        dc->Draw3dRect(&dis->rcItem, RGB(255, 0, 0), RGB(0, 255, 0));
        // The fixture picture (8 × 4, red then blue) through a memory DC, its middle shown
        // in a 4-pixel block: red from source x 2 to 3, blue from 4 to 5.
        CBitmap bitmap;
        bitmap.LoadBitmap(fixture::kBitmap);
        CDC memory;
        memory.CreateCompatibleDC(dc);
        CBitmap* old = memory.SelectObject(&bitmap);
        // The block asks for 20 rows but the picture has 4, so just rows 5 to 8 can be filled.
        // Columns 5 and 6 come from source x 2 and 3, columns 7 and 8 from 4 and 5.
        dc->BitBlt(5, 5, 4, 20, &memory, 2, 0, SRCCOPY);
        // The bitmap must leave the memory DC before both are destroyed, since a bitmap that is
        // still selected cannot be deleted.
        memory.SelectObject(old);
        dc->RestoreDC(-1);
    }

  protected:
    afx_msg void OnMouseMove(UINT, CPoint) { Record(WM_MOUSEMOVE); }
    afx_msg void OnLButtonDown(UINT, CPoint) { Record(WM_LBUTTONDOWN); }
    afx_msg void OnLButtonUp(UINT, CPoint) { Record(WM_LBUTTONUP); }
    afx_msg void OnLButtonDblClk(UINT, CPoint) { Record(WM_LBUTTONDBLCLK); }
    afx_msg void OnSetFocus(CWnd*) { Record(WM_SETFOCUS); }
    afx_msg void OnKillFocus(CWnd*) { Record(WM_KILLFOCUS); }
    afx_msg void OnEnable(BOOL) { Record(WM_ENABLE); }
    // The message is noted before Default runs, so messages that the default processing causes
    // come after their cause in the list. Default passes on the current message with its own
    // parameters, which is why the handlers can ignore theirs.
    void Record(UINT m) {
        messages.push_back(m);
        Default();
    }
    DECLARE_MESSAGE_MAP()
};

// A handler runs only if it has an entry here; without one the message would go to CButton and be
// missing from the list.
BEGIN_MESSAGE_MAP(RecordingButton, CButton)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_ENABLE()
END_MESSAGE_MAP()

class FixtureDlg : public CDialog {
  public:
    FixtureDlg() : CDialog(fixture::kDialog) {}
    int m_check = 0;
    CString m_status;
    RecordingButton m_go;
    int inits = 0;
    int goClicks = 0;
    int cancels = 0;
    std::vector<UINT_PTR> ticks;
    std::vector<std::string> dropped;
    std::vector<UINT> sysCommands;
    std::vector<std::pair<WPARAM, LPARAM>> user;

  protected:
    // The base call runs DoDataExchange towards the controls, which attaches m_go and shows the
    // member values. It happens once per DoModal, so inits counts the runs. TRUE leaves the
    // initial focus to the dialog.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        ++inits;
        return TRUE;
    }
    // Serves both directions: members to controls when the dialog opens, controls to members on
    // OnOK or UpdateData(TRUE). DDX_Control attaches m_go when it has no window yet, so a second
    // run attaches it again.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, fixture::kGo, m_go);
        DDX_Check(pDX, fixture::kCheck, m_check);
        DDX_Text(pDX, fixture::kStatus, m_status);
    }
    // The close command and Escape both end up here, which lets the tests count them in one place.
    void OnCancel() override {
        ++cancels;
        CDialog::OnCancel();
    }
    afx_msg void OnGo() { ++goClicks; }
    afx_msg void OnTimer(UINT_PTR id) { ticks.push_back(id); }
    afx_msg void OnDropFiles(HDROP drop) {
        // The index 0xFFFFFFFF asks for the number of files instead of a name. The handle must
        // stay valid until the last name is read, so DragFinish comes after the loop.
        const UINT n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            char path[MAX_PATH];
            DragQueryFileA(drop, i, path, MAX_PATH);
            dropped.push_back(path);
        }
        DragFinish(drop);
    }
    afx_msg void OnSysCommand(UINT id, LPARAM l) {
        sysCommands.push_back(id);
        // The system uses the low four bits of the command itself, so they are masked off before
        // comparing. 16 is 0x10 and has those bits clear, so it survives the mask. The dialog's
        // own entry stops here; the rest, such as SC_CLOSE, must go to the base class or the
        // window would not close.
        if ((id & 0xFFF0) != 16)
            CDialog::OnSysCommand(id, l);
    }
    afx_msg LRESULT OnPlaybackEnd(WPARAM w, LPARAM l) {
        user.emplace_back(w, l);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FixtureDlg, CDialog)
ON_BN_CLICKED(fixture::kGo, OnGo)
ON_WM_TIMER()
ON_WM_DROPFILES()
ON_WM_SYSCOMMAND()
ON_MESSAGE(200, OnPlaybackEnd)
END_MESSAGE_MAP()

TEST_F(Gui, CheckExchangeResetsValuesOutsideZeroToTwo) {
    // Values outside 0 to 2 are shown as unchecked: 5 and -1 both become 0, while 1 and 2 stay.
    const struct {
        int stored;
        int shown;
    } cases[] = {{5, BST_UNCHECKED}, {-1, BST_UNCHECKED}, {1, BST_CHECKED}, {2, BST_INDETERMINATE}};
    for (const auto& c : cases) {
        FixtureDlg dlg;
        dlg.m_check = c.stored;
        fixture::RunModal(dlg, [&](HWND h) {
            EXPECT_EQ(SendMessageA(GetDlgItem(h, fixture::kCheck), BM_GETCHECK, 0, 0), c.shown)
                << c.stored;
            // Reading back replaces the stored value too: a member that held 5 holds 0 after this.
            dlg.UpdateData(TRUE);
            EXPECT_EQ(dlg.m_check, c.shown);
        });
    }
}

TEST_F(Gui, DoModalRunsAgainWithControlsSubclassedAnew) {
    FixtureDlg dlg;
    dlg.m_status = "first";
    HWND firstButton = nullptr;
    const INT_PTR first = fixture::RunModal(dlg, [&](HWND h) {
        firstButton = dlg.m_go.m_hWnd;
        EXPECT_EQ(firstButton, GetDlgItem(h, fixture::kGo));
        char text[32];
        GetWindowTextA(GetDlgItem(h, fixture::kStatus), text, sizeof text);
        EXPECT_STREQ(text, "first");
        SetWindowTextA(GetDlgItem(h, fixture::kStatus), "typed");
        // EndDialog closes without OnOK, so the text "typed" is not taken into m_status.
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(first, IDOK);
    // One dialog object can run many times, but only if each run leaves it without a window. A
    // handle left in m_go would keep DDX_Control from attaching the new button.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_go.m_hWnd, nullptr);  // detached with its window
    EXPECT_FALSE(IsWindow(firstButton));

    const INT_PTR second = fixture::RunModal(dlg, [&](HWND h) {
        EXPECT_NE(dlg.m_go.m_hWnd, nullptr);
        EXPECT_EQ(dlg.m_go.m_hWnd, GetDlgItem(h, fixture::kGo));
        // IDOK runs OnOK: the controls go into the members, the dialog ends with IDOK.
        SetWindowTextA(GetDlgItem(h, fixture::kStatus), "confirmed");
        guitest::Click(GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(second, IDOK);
    // Two runs, two initialisations; the text shows that OnOK copied the controls into the members
    // before the window went.
    EXPECT_EQ(dlg.inits, 2);
    EXPECT_STREQ(dlg.m_status, "confirmed");
}

TEST_F(Gui, CloseEscapeAndQuitEndTheDialog) {
    FixtureDlg dlg;
    // SC_CLOSE passes through FixtureDlg::OnSysCommand to the base class, which turns it into a
    // cancel. The counter lives in the reused dialog object, so it reads 1 here and 2 after
    // Escape.
    EXPECT_EQ(fixture::RunModal(dlg, [](HWND h) { guitest::ChooseSystemMenu(h, SC_CLOSE); }),
              IDCANCEL);
    EXPECT_EQ(dlg.cancels, 1);
    EXPECT_EQ(fixture::RunModal(
                  dlg, [](HWND h) { guitest::PressKey(GetDlgItem(h, fixture::kEdit), VK_ESCAPE); }),
              IDCANCEL);
    EXPECT_EQ(dlg.cancels, 2);
    // Enter: the default button's command (OnOK), and nothing while that button is disabled.
    EXPECT_EQ(fixture::RunModal(dlg,
                                [](HWND h) {
                                    // The focus is put on the edit field because Enter on a
                                    // focused button would press that button and not the default
                                    // one.
                                    SetFocus(GetDlgItem(h, fixture::kEdit));
                                    EnableWindow(GetDlgItem(h, IDOK), FALSE);
                                    guitest::PressKey(GetDlgItem(h, fixture::kEdit), VK_RETURN);
                                    // The first Enter met a disabled OK button, so the dialog has
                                    // to be open still; the second one, with the button enabled,
                                    // ends it.
                                    EXPECT_TRUE(IsWindowVisible(h));
                                    EnableWindow(GetDlgItem(h, IDOK), TRUE);
                                    guitest::PressKey(GetDlgItem(h, fixture::kEdit), VK_RETURN);
                                }),
              IDOK);
    // A quit ends the loop with -1 although the fixture closes the dialog afterwards.
    EXPECT_EQ(fixture::RunModal(
                  dlg, [](HWND) { PostQuitMessage(0); }, -1),
              -1);
    // Once quit, any further modal loop ends at once.
    EXPECT_EQ(dlg.DoModal(), -1);
}

TEST_F(Gui, SystemMenuTakesAppendedEntries) {
    FixtureDlg dlg;
    fixture::RunModal(dlg, [&](HWND) {
        // FALSE gives the window's own copy of the system menu, which may be changed; TRUE would
        // put the standard menu back.
        CMenu* menu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        // The standard entries are not counted on: new positions are taken from this number. The
        // separator lands at index before, with ID 0, and the text entry at before + 1.
        const UINT before = menu->GetMenuItemCount();
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, 16, "&About Tidalux...");
        ASSERT_EQ(menu->GetMenuItemCount(), before + 2);
        EXPECT_EQ(menu->GetMenuItemID(static_cast<int>(before)), 0u);
        CString text;
        menu->GetMenuString(before + 1, text, MF_BYPOSITION);
        EXPECT_STREQ(text, "&About Tidalux...");
        guitest::ChooseSystemMenu(dlg.m_hWnd, 16);
        EXPECT_TRUE(IsWindow(dlg.m_hWnd));
    });
    // Just the chosen entry may be listed, so closing the dialog must not add a system command of
    // its own.
    ASSERT_EQ(dlg.sysCommands.size(), 1u);
    EXPECT_EQ(dlg.sysCommands[0], 16u);
}

TEST_F(Gui, TimerTicksArriveAndPendingOnesCanBeRemoved) {
    FixtureDlg dlg;
    fixture::RunModal(dlg, [&](HWND h) {
        // Without a callback the ticks come as WM_TIMER to OnTimer, and for a window's timer the
        // return value is the given ID.
        EXPECT_EQ(dlg.SetTimer(1, 10, nullptr), 1u);
        AfxPumpMessagesUntil([&] { return dlg.ticks.size() >= 2; }, 3000);
        // The timer must stop before messages are posted by hand below, as real ticks would spoil
        // the count of three.
        dlg.KillTimer(1);
        ASSERT_GE(dlg.ticks.size(), 2u);
        EXPECT_EQ(dlg.ticks[0], 1u);

        // Ticks queued while the thread was busy: PeekMessage over WM_TIMER..WM_TIMER takes
        // them out, and leaves other messages alone.
        dlg.ticks.clear();
        PostMessageA(h, WM_TIMER, 1, 0);
        PostMessageA(h, 200, 7, 8);
        PostMessageA(h, WM_TIMER, 1, 0);
        PostMessageA(h, WM_TIMER, 1, 0);
        MSG msg;
        int removed = 0;
        // PeekMessage takes messages out without dispatching them, so OnTimer does not see these.
        // The range holds a single message number, which leaves the 200 in the queue although it
        // stands between the ticks.
        while (PeekMessageA(&msg, h, WM_TIMER, WM_TIMER, PM_REMOVE))
            ++removed;
        EXPECT_EQ(removed, 3);
        // Running the queue now delivers what is left: the one message 200 with 7 and 8, and no
        // tick.
        guitest::ProcessEvents(20);
        EXPECT_TRUE(dlg.ticks.empty());
        ASSERT_EQ(dlg.user.size(), 1u);
        EXPECT_EQ(dlg.user[0], (std::pair<WPARAM, LPARAM>(7, 8)));
    });
}

TEST_F(Gui, MessagesPostedFromAnotherThreadArriveInOrder) {
    FixtureDlg dlg;
    HWND window = nullptr;
    fixture::RunModal(dlg, [&](HWND h) {
        window = h;
        // The thread just queues messages; the handler runs on the dialog's thread, so the list it
        // fills needs no lock.
        std::thread device([h] {
            for (int i = 0; i < 50; ++i)
                PostMessageA(h, 200, static_cast<WPARAM>(i), 0);
        });
        // Joining before the pump means that posting must not wait for the dialog's thread: a
        // PostMessage that did would block both threads here.
        device.join();
        AfxPumpMessagesUntil([&] { return dlg.user.size() == 50; }, 3000);
        ASSERT_EQ(dlg.user.size(), 50u);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(dlg.user[static_cast<std::size_t>(i)].first, static_cast<WPARAM>(i));
    });
    // The window is gone: posting fails instead of reaching a dead object.
    EXPECT_FALSE(PostMessageA(window, 200, 0, 0));
}

TEST_F(Gui, OwnerDrawnButtonGetsItsMessagesAndClicksLikeAPlatformButton) {
    FixtureDlg dlg;
    fixture::RunModal(dlg, [&](HWND h) {
        HWND go = GetDlgItem(h, fixture::kGo);
        RecordingButton& b = dlg.m_go;
        guitest::MouseMove(go, {5, 5});
        guitest::MouseDown(go, {5, 5});
        guitest::MouseUp(go, {5, 5});
        // WM_SETFOCUS stands after WM_LBUTTONDOWN because the default processing of the press
        // takes the focus, and that runs after the press was noted.
        const std::vector<UINT> expected = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_SETFOCUS,
                                            WM_LBUTTONUP};
        EXPECT_EQ(b.messages, expected);
        EXPECT_EQ(dlg.goClicks, 1);
        EXPECT_EQ(GetFocus(), go);

        // A release outside the pushed button sends nothing.
        guitest::MouseDown(go, {5, 5});
        // The x of 500 lies outside the button, which still follows the pointer because the press
        // captured the mouse.
        guitest::MouseMove(go, {500, 5}, MK_LBUTTON);
        guitest::MouseUp(go, {500, 5});
        EXPECT_EQ(dlg.goClicks, 1);

        // The space bar clicks the focused button through the default processing.
        guitest::PressKey(go, VK_SPACE);
        EXPECT_EQ(dlg.goClicks, 2);

        // One press, one click: the space bar during a mouse press ends it, and the release
        // that follows sends nothing and holds no capture.
        guitest::MouseDown(go, {5, 5});
        guitest::PressKey(go, VK_SPACE);
        EXPECT_EQ(dlg.goClicks, 3);
        guitest::MouseUp(go, {5, 5});
        EXPECT_EQ(dlg.goClicks, 3);
        EXPECT_EQ(GetCapture(), nullptr);

        // The presses above left many entries, so the list starts empty for the next comparison.
        b.messages.clear();
        // The focus moves away before the button is disabled, which fixes the order of the two
        // messages: WM_KILLFOCUS, then WM_ENABLE.
        SetFocus(GetDlgItem(h, fixture::kEdit));
        EnableWindow(go, FALSE);
        EXPECT_EQ(b.messages, (std::vector<UINT>{WM_KILLFOCUS, WM_ENABLE}));
        EXPECT_TRUE(GetWindowLongA(go, GWL_STYLE) & WS_DISABLED);

        const QImage image = guitest::Render(go);
        EXPECT_GT(b.draws, 0);
        EXPECT_EQ(b.drawnRect.right, image.width());
        EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));  // top-left edge
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(0, 255, 0));
        EXPECT_EQ(image.pixelColor(5, 6), QColor(255, 0, 0));  // source x 2, 3: red
        EXPECT_EQ(image.pixelColor(7, 8), QColor(0, 0, 255));  // source x 4, 5: blue
        EXPECT_NE(image.pixelColor(5, 9), QColor(255, 0, 0))
            << "rows past the bitmap are not drawn";
        // Inside the frame the erase shows the classic button face, the colour the program's
        // pictures are drawn on.
        EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(192, 192, 192));
    });
}

// The main window's painting when minimised: erase through WM_ICONERASEBKGND, then the
// icon centred at the system icon size.
class IconDlg : public FixtureDlg {
  public:
    // Loaded at 16 × 16, while the test compares with the resource's 32 × 32 image: DrawIcon has
    // to use the image of the system size and not enlarge the small one.
    HICON m_hIcon = static_cast<HICON>(LoadImageA(AfxGetInstanceHandle(), MAKEINTRESOURCE(128),
                                                  IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    int iconicPaints = 0;

  protected:
    afx_msg void OnPaint() {
        // The base class must do the whole painting in this case, so the return comes before
        // CPaintDC is made; a window's paint is begun once per WM_PAINT.
        if (!IsIconic()) {
            CDialog::OnPaint();
            return;
        }
        ++iconicPaints;
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        CRect r;
        GetClientRect(&r);
        // Adding 1 before halving rounds an odd remainder up: in a width of 101 with a 32-pixel
        // icon, 70 / 2 gives x 35, leaving 34 on the right.
        dc.DrawIcon((r.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2,
                    (r.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2, m_hIcon);
    }
    DECLARE_MESSAGE_MAP()
};

// Naming FixtureDlg as the base keeps its handlers in use for the messages not listed here.
BEGIN_MESSAGE_MAP(IconDlg, FixtureDlg)
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST_F(Gui, MinimisedWindowPaintsItsIconCentred) {
    IconDlg dlg;
    ASSERT_NE(dlg.m_hIcon, nullptr);
    fixture::RunModal(dlg, [&](HWND h) {
        EXPECT_FALSE(dlg.IsIconic());
        guitest::Render(h);
        EXPECT_EQ(dlg.iconicPaints, 0);
        dlg.ShowWindow(SW_MINIMIZE);
        ASSERT_TRUE(dlg.IsIconic());
        const QImage image = guitest::Render(h);
        EXPECT_EQ(dlg.iconicPaints, 1);
        QImage icon32 = guitest::IconImage(static_cast<HICON>(
            LoadImageA(AfxGetInstanceHandle(), MAKEINTRESOURCE(128), IMAGE_ICON, 32, 32, 0)));
        // Must stay the same formula as in IconDlg::OnPaint, or the comparison is off by a pixel
        // for odd sizes.
        const int x0 = (image.width() - 32 + 1) / 2, y0 = (image.height() - 32 + 1) / 2;
        int same = 0, opaque = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QColor want = icon32.pixelColor(x, y);
                // Pixels that are not fully opaque mix with the background, so they are left out
                // of the comparison.
                if (want.alpha() != 255)
                    continue;
                ++opaque;
                same += image.pixelColor(x0 + x, y0 + y).rgb() == want.rgb();
            }
        }
        // Without this check, an icon with no opaque pixel would pass, as 0 equals 0.
        EXPECT_GT(opaque, 0);
        EXPECT_EQ(same, opaque) << "the icon's 32 × 32 image, drawn at the centre";
        EXPECT_EQ(image.pixelColor(1, 1), QColor(192, 192, 192));  // erased with the face
        dlg.ShowWindow(SW_RESTORE);
    });
}

// A button that draws its caption with a given format, for the text drawing of the DC.
class TextButton : public CButton {
  public:
    // The test sets the format before each drawing and reads the extent after it; the next drawing
    // overwrites the extent.
    UINT format = DT_SINGLELINE | DT_BOTTOM | DT_CENTER;
    SIZE extent{};
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        CDC* dc = CDC::FromHandle(dis->hDC);
        CString caption;
        GetWindowText(caption);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(RGB(0, 0, 0));
        dc->GetTextExtentPoint32(caption, caption.GetLength(), &extent);
        // DrawText takes a rectangle it may change, so it gets a copy.
        CRect r(dis->rcItem);
        dc->DrawText(caption, &r, format);
    }
};

struct Ink {
    // Starts as an empty box, with left beyond right, so the first dark pixel sets all four sides.
    // If there is none, right stays -1, which the test uses to see that anything was drawn.
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};

Ink InkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Black text falls below 100, while the button face, grey 192, and light edge pixels
            // of the glyphs do not.
            if (qGray(image.pixel(x, y)) < 100) {
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
        }
    }
    return ink;
}

TEST_F(Gui, DrawTextUnderlinesMnemonicsAndPlacesByFormat) {
    FixtureDlg dlg;
    TextButton text;
    fixture::RunModal(dlg, [&](HWND h) {
        // A window can be attached to one CWnd at a time, so m_go has to let go of the button
        // before TextButton takes it.
        dlg.m_go.UnsubclassWindow();
        ASSERT_TRUE(text.SubclassWindow(GetDlgItem(h, fixture::kGo)));
        auto draw = [&](const char* caption, UINT format) {
            text.format = format;
            text.SetWindowText(caption);
            return InkOf(guitest::Render(text.m_hWnd));
        };
        const UINT bottomCentre = DT_SINGLELINE | DT_BOTTOM | DT_CENTER;
        const Ink plain = draw("Go", bottomCentre);
        const Ink marked = draw("&Go", bottomCentre);
        // Saved at once, as the next draw replaces text.extent.
        const SIZE markedExtent = text.extent;
        const Ink literal = draw("&Go", bottomCentre | DT_NOPREFIX);
        ASSERT_GE(plain.right, 0);
        EXPECT_NEAR(marked.left, plain.left, 1);  // the "&" draws no glyph...
        EXPECT_NEAR(marked.right, plain.right, 1);
        EXPECT_GT(marked.bottom, plain.bottom);  // ...but an underline
        EXPECT_LT(literal.left, plain.left);     // with DT_NOPREFIX it is drawn
        // Drawn again just to get the extent of "Go" without the mark, for the comparison that
        // follows.
        draw("Go", bottomCentre);
        EXPECT_GT(markedExtent.cx, text.extent.cx) << "the extent counts the \"&\"";

        const QWidget* w = guitest::Widget(text.m_hWnd);
        // With neither DT_BOTTOM nor DT_VCENTER the text goes to the top, and the next line leaves
        // out DT_CENTER, which puts it at the left.
        const Ink top = draw("Go", DT_SINGLELINE | DT_CENTER);
        const Ink middle = draw("Go", DT_SINGLELINE | DT_VCENTER);
        EXPECT_LT(top.top, middle.top);
        EXPECT_LT(middle.bottom, plain.bottom);
        EXPECT_LT(middle.left, top.left);  // left-aligned without DT_CENTER
        EXPECT_GT(plain.bottom, w->height() - 8);
    });
}

TEST_F(Gui, ModalDialogOverAnOwnerReleasesTheCapture) {
    FixtureDlg dlg;
    fixture::RunModal(dlg, [&](HWND h) {
        HWND go = GetDlgItem(h, fixture::kGo);
        SetCapture(go);
        EXPECT_EQ(GetCapture(), go);
        // The dialog is given an owner, and starting it disables that owner; the button's capture
        // has to end with that.
        CDialog inner(fixture::kDialog, &dlg);
        HWND innerOwner = nullptr;
        fixture::RunModal(inner, [&](HWND innerWindow) {
            EXPECT_EQ(GetCapture(), nullptr);
            innerOwner = guitest::Widget(innerWindow)->parentWidget() ? h : nullptr;
        });
        EXPECT_EQ(innerOwner, h) << "the inner dialog is owned by the outer one";
    });
}

// A disabled window gets no mouse input, so it cannot keep the capture: a button under the
// pointer that the program disables would otherwise hold every later click of the window.
TEST_F(Gui, DisablingAWindowReleasesItsCapture) {
    FixtureDlg dlg;
    fixture::RunModal(dlg, [&](HWND h) {
        HWND go = GetDlgItem(h, fixture::kGo);
        HWND check = GetDlgItem(h, fixture::kCheck);
        SetCapture(go);
        EnableWindow(check, FALSE);
        EXPECT_EQ(GetCapture(), go) << "another window's capture stays";
        EnableWindow(go, FALSE);
        EXPECT_EQ(GetCapture(), nullptr);

        EnableWindow(go, TRUE);
        SetCapture(go);
        EnableWindow(h, FALSE);  // the dialog, and with it its controls
        EXPECT_EQ(GetCapture(), nullptr);
        EnableWindow(h, TRUE);
    });
}

TEST_F(Gui, DroppedFilesArriveInDriveForm) {
    FixtureDlg dlg;
    fixture::RunModal(dlg, [&](HWND h) {
        // The dialog accepts the files although they are dropped on its status control, so the
        // drop has to find its way up to the parent.
        dlg.DragAcceptFiles(TRUE);
        guitest::DropFiles(GetDlgItem(h, fixture::kStatus),
                           {"/tmp/b.wav", "/tmp/dir with blanks/a.wav"});
        AfxPumpMessagesUntil([&] { return !dlg.dropped.empty(); }, 2000);
    });
    // Z: stands for the host root, so /tmp becomes Z:\tmp. The names keep the order of the drop, b
    // before a, and blanks stay as they are.
    EXPECT_EQ(dlg.dropped,
              (std::vector<std::string>{"Z:\\tmp\\b.wav", "Z:\\tmp\\dir with blanks\\a.wav"}));
}

struct SliderDlg : FixtureDlg {
    CSliderCtrl m_slider;
    std::vector<std::pair<UINT, int>> scrolls;
    afx_msg void OnHScroll(UINT code, UINT, CScrollBar* bar) {
        // The position is asked from the control, since the message carries one just for the thumb
        // codes. bar wraps the slider's window here, so its handle is enough.
        scrolls.emplace_back(code, static_cast<int>(SendMessageA(bar->m_hWnd, TBM_GETPOS, 0, 0)));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SliderDlg, FixtureDlg)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

TEST_F(Gui, SliderCreatedOverAPlaceholderReportsUserMovesOnly) {
    SliderDlg dlg;
    fixture::RunModal(dlg, [&](HWND h) {
        CRect r;
        // GetWindowRect gives screen coordinates, but Create expects those of the parent's client
        // area, hence the conversion before it.
        dlg.GetDlgItem(fixture::kPlaceholder)->GetWindowRect(&r);
        dlg.ScreenToClient(&r);
        ASSERT_TRUE(dlg.m_slider.Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS, r, &dlg,
                                        fixture::kPlaceholder));
        EXPECT_EQ(guitest::Widget(dlg.m_slider.m_hWnd)->geometry(),
                  guitest::Widget(GetDlgItem(h, fixture::kPlaceholder))->geometry());
        dlg.m_slider.SetTicFreq(10);
        dlg.m_slider.SetLineSize(1);
        dlg.m_slider.SetPageSize(10);
        dlg.m_slider.SetRange(0, 100, TRUE);
        // 140 lies above the range and is cut to 100. Neither this nor the next SetPos may send a
        // scroll message, as those report moves by the user.
        dlg.m_slider.SetPos(140);
        EXPECT_EQ(dlg.m_slider.GetPos(), 100);
        dlg.m_slider.SetPos(25);
        guitest::ProcessEvents(10);
        EXPECT_TRUE(dlg.scrolls.empty());
        guitest::PressKey(dlg.m_slider.m_hWnd, VK_RIGHT);
        guitest::ProcessEvents(10);
        // One key press makes two messages: a line step from 25 to 26, already made when the
        // handler asks, and the end of the tracking.
        ASSERT_EQ(dlg.scrolls.size(), 2u);
        EXPECT_EQ(dlg.scrolls[0], (std::pair<UINT, int>(TB_LINEDOWN, 26)));
        EXPECT_EQ(dlg.scrolls[1].first, static_cast<UINT>(TB_ENDTRACK));
    });
    EXPECT_EQ(dlg.m_slider.m_hWnd, nullptr);
}

}  // namespace
