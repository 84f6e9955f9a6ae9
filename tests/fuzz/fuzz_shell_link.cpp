// Fuzzes the shell-link parser on raw file images.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/files.h"
#include "platform/os/shell_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string target = plat::ShellLinkTarget(data, size, "Z:\\links\\a.lnk");
    if (target.size() + 1 > static_cast<size_t>(plat::kMaxPath) ||
        target.find('\0') != std::string::npos) {
        std::fprintf(stderr, "fuzz_shell_link: target does not fit a path buffer\n");
        std::abort();
    }
    // Whatever comes back must be usable as a path by the layer (or refused cleanly).
    std::string host;
    (void)plat::ToHostPath(target, host);
    return 0;
}
