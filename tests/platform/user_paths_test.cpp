// Paths at the border to the person: what they read for a drive-form path, and what a
// typed path becomes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/os/files.h"
#include "platform/os/user_paths.h"

namespace {

// Runs ShownPath and TypedPath over tables of inputs and expected texts, with D: mapped to
// /srv/data, Q: unmapped and HOME set to /home/ana. The expected values depend on that setup,
// which is undone at the end.
TEST(UserPaths, ShownAndTyped) {
    ASSERT_TRUE(plat::MapDrive('D', "/srv/data"));
    plat::UnmapDrive('Q');
    const char* keptHome = std::getenv("HOME");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string restoreHome = keptHome ? keptHome : "";
    setenv("HOME", "/home/ana", 1);
    const struct {
        const char* drive;
        const char* shown;
    } shown[] = {
        {"Z:\\home\\ana\\side a.wav", "/home/ana/side a.wav"},
        {"D:\\tapes", "/srv/data/tapes"},
        {"D:\\", "/srv/data"},
        {"sub\\x.wav", "sub/x.wav"},
        // No host form: as it is.
        {"Q:\\x.wav", "Q:\\x.wav"},
        {"1:\\tmp", "1:\\tmp"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"/home/ana/a\\b", "/home/ana/a\\b"},
        {"", ""},
    };
    for (const auto& c : shown) {
        EXPECT_EQ(plat::ShownPath(c.drive), c.shown) << c.drive;
    }
    // Surrounding blanks go, and D: wins over Z: for a path under /srv/data, giving D:\t and not
    // Z:\srv\data\t. The tilde expands alone or before a slash; ~bob/x only has its slash turned.
    const struct {
        const char* typed;
        const char* drive;
    } typed[] = {
        {"/home/ana/tmp dir2", "Z:\\home\\ana\\tmp dir2"},
        {" /srv/data/t \t", "D:\\t"},
        {"~/tapes", "Z:\\home\\ana\\tapes"},
        {"~", "Z:\\home\\ana"},
        {"~bob/x", "~bob\\x"},
        {"sub/x", "sub\\x"},
        {"Z:\\kept", "Z:\\kept"},
        {"d:/also", "d:/also"},
        {"/home/ana/a\\b", "/home/ana/a\\b"},  // not expressible: as typed
        {"   ", ""},
    };
    for (const auto& c : typed) {
        EXPECT_EQ(plat::TypedPath(c.typed), c.drive) << c.typed;
    }
    setenv("HOME", restoreHome.c_str(), 1);
    plat::UnmapDrive('D');
}

}  // namespace
