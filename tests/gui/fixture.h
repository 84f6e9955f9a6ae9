// Shared fixture of the windowing layer's tests: a small dialog template and a picture.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <functional>
#include <vector>

#include "platform/gui/testing.h"

namespace fixture {

inline constexpr UINT kDialog = 9001;
inline constexpr UINT kBitmap = 9100;
enum : int { kCheck = 10, kGo = 11, kPlaceholder = 12, kStatus = 13, kEdit = 14, kProgress = 15 };

// Registers the fixture template and an 8-bit bitmap (8 × 4, left half red, right half
// blue) once per process.
void Register();

// Runs `body` inside the modal loop of `dlg` and ends the dialog with IDCANCEL afterwards
// if `body` did not end it (an ended dialog is hidden at once). Fails the calling test when
// the dialog never opened or was not visible, and when DoModal returns anything but
// `expectedWhenClosedHere` after the fixture ended it; a test whose `body` ends the dialog
// checks the result itself.
INT_PTR RunModal(CDialog& dlg, std::function<void(HWND)> body,
                 INT_PTR expectedWhenClosedHere = IDCANCEL);

class Gui : public ::testing::Test {
  protected:
    void SetUp() override {
        guitest::EnsureApplication();
        guitest::Reset();
        Register();
    }
};

}  // namespace fixture
