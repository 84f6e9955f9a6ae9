// Running a modal dialog in a test so that the test cannot pass without the window: the
// hook that looks at the open window must have run on a visible window, and DoModal must
// have returned what the test expects.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/gui/testing.h"

// Opens `dlg` modally and runs `inside` on the open window; `inside` must end the dialog.
// Fails the calling test when the window never opened, was not visible when `inside` began,
// or DoModal returned anything but `expected`. Returns what DoModal returned.
inline INT_PTR RunShownModal(CDialog& dlg, const std::function<void(HWND)>& inside,
                             INT_PTR expected) {
    bool ran = false;
    bool visible = false;
    guitest::OnNextDialog([&](HWND hwnd) {
        ran = true;
        visible = IsWindow(hwnd) && dlg.IsWindowVisible();
        inside(hwnd);
    });
    const INT_PTR result = dlg.DoModal();
    EXPECT_TRUE(ran) << "the dialog never opened (DoModal returned " << result << ")";
    EXPECT_TRUE(!ran || visible) << "the dialog was not visible when the test looked at it";
    EXPECT_EQ(result, expected) << "DoModal's result";
    return result;
}
