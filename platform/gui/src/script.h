// What tests script and what the layer records for them (testing.h is the public side).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gui/wintypes.h"

namespace guitest {

struct MessageBoxCall {
    HWND owner;
    std::string caption;
    std::string text;  // as given, "\n\r" included
    UINT type;
    int answer;     // what the box returned
    bool scripted;  // answered by the script (not by the default)
};

struct FileDialogCall {
    bool open;
    std::string initialFolder;  // drive form
    std::string fileName;       // the initial name
    std::string filter;         // Qt name filters joined by ";;"
    std::string defExt;
    DWORD flags;
    bool scripted;
};

struct ShellOpenCall {
    std::string target;     // the address, or the file in host form
    std::string directory;  // as given (drive form)
};

}  // namespace guitest

namespace gui {

struct Script {
    std::mutex m;  // guards everything but `beeps`
    std::deque<int> boxAnswers;
    std::vector<guitest::MessageBoxCall> boxes;
    std::deque<std::vector<std::string>> fileAnswers;
    std::vector<guitest::FileDialogCall> fileDialogs;
    std::deque<std::string> folderAnswers;
    std::vector<std::string> folderTitles;
    std::deque<bool> shellAnswers;
    std::vector<guitest::ShellOpenCall> shellOpens;
    std::deque<std::function<void(HWND)>> dialogHooks;
    std::atomic<int> beeps{0};
};

Script& TestScript();

}  // namespace gui
