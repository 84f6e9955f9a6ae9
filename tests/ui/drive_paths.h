// A test's host paths as the window names them (drive form) and back; a path that does not
// convert fails the test that asked.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/gui/afxstr.h"
#include "platform/os/files.h"

inline std::string Drive(const std::filesystem::path& host) {
    std::string drive;
    EXPECT_TRUE(plat::ToDrivePath(host.string(), drive)) << host;
    return drive;
}

inline std::filesystem::path Host(const CString& drive) {
    std::string host;
    EXPECT_TRUE(plat::ToHostPath(drive.str(), host)) << drive.str();
    return host;
}
