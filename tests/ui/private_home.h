// A private settings and data folder for a test: XDG_CONFIG_HOME and XDG_DATA_HOME point
// into a fresh temporary folder for the test's lifetime, so nothing touches the user's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class PrivateHome {
  public:
    PrivateHome() {
        char pattern[] = "/tmp/tidalux-ui-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder";
            return;
        }
        m_root = pattern;
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    }
    ~PrivateHome() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& Root() const { return m_root; }

  private:
    std::filesystem::path m_root;
};
