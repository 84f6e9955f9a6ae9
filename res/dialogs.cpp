// Dialog templates 100 (About), 102 (main window) and 131 (Preferences). Positions and
// sizes are in dialog units of each template's font.
#include "res/tables.h"

namespace res {
namespace {

// Kept apart from WS_CHILD because controls 1002 and 1007 of the main window leave WS_VISIBLE out:
// they start hidden until code shows them.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kGroup = kChild | BS_GROUPBOX;
// In Win32 the BS_ button kinds are numbers in one field, not separate bits, so a style may hold
// just one of them: BS_AUTOCHECKBOX (3) | BS_AUTORADIOBUTTON (9) would give 0xB, which is
// BS_OWNERDRAW.
constexpr DWORD kPicture = kChild | BS_OWNERDRAW | WS_TABSTOP;
constexpr DWORD kCheck = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
// Has no tab stop or group bit: the first button of a set adds both, and the set runs to the next
// control with WS_GROUP. In kPrefs that is 1002 to 1004, ended by OK.
constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON;

// A control number counts only within its own dialog: 1013 is a text here, a check box in kMain
// and a button in kPrefs.
const DlgItemTemplate kAbout[] = {
    {WC_STATIC, "", IDC_STATIC, kChild | SS_ICON, 10, 10, 20, 20, 128},
    {WC_STATIC, "Tidalux Version", 1013, kChild | SS_LEFT | SS_NOPREFIX, 45, 10, 105, 9},
    {WC_STATIC, "Steady-noise reduction for WAV files", IDC_STATIC, kChild | SS_RIGHT, 45, 20, 155,
     15},
    {WC_BUTTON, "OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 210, 5, 37, 30},
};

// Controls 1007 and 1008 lie at y 90 and 98, below the template's height of 86, so they come into
// view only if the window is made taller. Save and Exit carry IDOK and IDCANCEL, the numbers that
// Win32 dialogs send for Enter and Escape.
const DlgItemTemplate kMain[] = {
    {WC_BUTTON, "Original", IDC_STATIC, kGroup, 5, 0, 60, 40},
    {WC_BUTTON, "Open", 1000, kPicture, 10, 10, 25, 25},
    {WC_BUTTON, "Play", 1005, kPicture | WS_DISABLED, 35, 10, 25, 25},
    {WC_BUTTON, "Strength", IDC_STATIC, kGroup, 70, 0, 165, 40},
    {WC_STATIC, "", 1002, WS_CHILD | SS_LEFT, 75, 8, 115, 18},
    {WC_STATIC, "Soft", IDC_STATIC, kChild | SS_RIGHT, 75, 25, 15, 9},
    {WC_STATIC, "Hard", IDC_STATIC, kChild | SS_LEFT, 170, 25, 20, 9},
    {WC_BUTTON, "Clarify", 1012, kCheck, 195, 13, 35, 9},
    {WC_BUTTON, "Scrub", 1013, kCheck, 195, 25, 35, 9},
    {WC_BUTTON, "Vozurired", IDC_STATIC, kGroup, 5, 40, 60, 40},
    {WC_BUTTON, "Save", IDOK, kPicture | WS_DISABLED, 10, 50, 25, 25},
    {WC_BUTTON, "Play", 1006, kPicture | WS_DISABLED, 35, 50, 25, 25},
    {WC_BUTTON, "Start", 1004, kPicture | WS_DISABLED, 70, 45, 40, 35},
    {WC_BUTTON, "Preferences", 1003, kPicture, 115, 50, 45, 25},
    {WC_BUTTON, "&Help", 57670, kPicture, 165, 50, 30, 25},
    {WC_BUTTON, "Exit", IDCANCEL, kPicture, 205, 50, 29, 25},
    {WC_PROGRESS, "", 1007, WS_CHILD | WS_BORDER, 6, 90, 229, 7},
    {WC_STATIC, "", 1008, kChild | SS_LEFT, 5, 98, 230, 10},
};

// The order of the rows matters: it is the tab order in Win32, and it decides which radio buttons
// exclude one another.
const DlgItemTemplate kPrefs[] = {
    {WC_BUTTON, "Input folder", IDC_STATIC, kGroup, 5, 5, 80, 35},
    {WC_BUTTON, "&Keep last folder", 1001, kCheck, 15, 20, 65, 10},
    {WC_BUTTON, "Output bits", IDC_STATIC, kGroup, 90, 5, 105, 35},
    {WC_BUTTON, " &8 bit", 1002, kRadio | WS_GROUP | WS_TABSTOP, 100, 15, 40, 10},
    {WC_BUTTON, "1&6 bit", 1003, kRadio, 100, 25, 40, 10},
    {WC_BUTTON, "&Fit to input", 1004, kRadio, 140, 25, 50, 10},
    {WC_BUTTON, "OK", IDOK, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 200, 10, 30, 30},
    {WC_BUTTON, "Cancel", IDCANCEL, kChild | BS_PUSHBUTTON | WS_TABSTOP, 235, 10, 30, 30},
    {WC_BUTTON, "Temporary folder", IDC_STATIC, kGroup, 5, 45, 225, 50},
    {WC_EDIT, "", 1014, kChild | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 15, 60, 205,
     14},
    {WC_BUTTON, "Don't check disk space", 1006, kCheck, 15, 80, 105, 9},
    {WC_BUTTON, "&Select", 1015, kChild | BS_PUSHBUTTON | WS_TABSTOP, 180, 75, 40, 11},
    {WC_BUTTON, "&Help", 57670, kPicture, 235, 55, 30, 30},
    {WC_BUTTON, "Homepage", 1013, kPicture, 220, 110, 45, 45},
    {WC_BUTTON, "&Adaptive noise tracking (hum, fans, rooms)", 1016, kCheck, 15, 110, 195, 10},
};

// Takes the array by reference so that N is deduced from it; a plain pointer does not compile, and
// the count follows when rows are added.
template <std::size_t N>
constexpr std::size_t Count(const DlgItemTemplate (&)[N]) {
    return N;
}

constexpr DWORD kModal = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;

}  // namespace

const DlgTemplate kDialogs[] = {
    {100, kModal, 0, 0, 257, 42, "About Tidalux", "Arial", 9, kAbout, Count(kAbout)},
    {102, kModal | WS_MINIMIZEBOX | WS_VISIBLE, 0, 0, 239, 86, "Tidalux", "Arial", 11, kMain,
     Count(kMain)},
    {131, kModal, 0, 0, 278, 183, "Preferences", "Times New Roman", 10, kPrefs, Count(kPrefs)},
};
// Other sources see kDialogs without its length, so the count is taken here. It is a constant,
// hence already set when the registrar's constructor runs.
const std::size_t kDialogCount = sizeof kDialogs / sizeof kDialogs[0];

}  // namespace res
