// Runs the real tidalux-cli in a child process, its standard output and error going to
// files in a folder, for the tests that look at what it did.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // raw wait status
    std::string out, err;
    int Exit() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts tidalux-cli with `args`, its output going to files in `folder`.
inline pid_t Start(const std::vector<std::string>& args, const fs::path& folder,
                   rlim_t fileSizeLimit = RLIM_INFINITY) {
    const pid_t child = fork();
    if (child == 0) {
        const int out = open((folder / "cli.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((folder / "cli.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (fileSizeLimit != RLIM_INFINITY) {
            struct rlimit limit = {fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(TIDALUX_CLI)};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(TIDALUX_CLI, argv.data());
        _exit(127);
    }
    return child;
}

inline Outcome Finish(pid_t child, const fs::path& folder) {
    Outcome o;
    waitpid(child, &o.status, 0);
    o.out = Slurp((folder / "cli.out").string());
    o.err = Slurp((folder / "cli.err").string());
    fs::remove(folder / "cli.out");
    fs::remove(folder / "cli.err");
    return o;
}
