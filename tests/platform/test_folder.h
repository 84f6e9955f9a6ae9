// A fresh host folder per test, removed afterwards, with its drive-form name.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/files.h"

// mkdtemp picks the folder's unique name, ToDrivePath derives the drive form once, and Host and
// Drive join names onto the two stored strings without creating anything.
class TestFolder {
  public:
    explicit TestFolder(const char* base = nullptr) {
        std::string pattern = std::string(base ? base : "/tmp") + "/tidalux-test-XXXXXX";
        // Overwrites the X's in `pattern`, so the buffer must be writable and afterwards holds the
        // real name.
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr) << "cannot make " << pattern;
        m_host = pattern;
        EXPECT_TRUE(plat::ToDrivePath(m_host, m_drive));
    }
    ~TestFolder() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_host, ignored);
    }
    const std::string& host() const { return m_host; }
    const std::string& drive() const { return m_drive; }
    std::string Host(const std::string& name) const { return m_host + "/" + name; }
    std::string Drive(const std::string& name) const { return m_drive + "\\" + name; }

  private:
    std::string m_host, m_drive;
};
