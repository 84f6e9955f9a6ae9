// Fuzzes path conversion both ways. The first byte picks the direction (and, for host
// paths, whether they enter as the kernel resolves them); the rest is the path. A host path that
// gets a drive form must come back from it to the same drive form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/files.h"

namespace {

void Check(bool ok, const char* what, const std::string& path) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_paths: %s: \"%s\"\n", what, path.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool mapped = [] {
        plat::LoadDriveTable("D=/mnt/data,E=/media/cd:cdrom,F=/mnt/data/inner");
        return true;
    }();
    (void)mapped;
    if (size < 1) {
        return 0;
    }
    const std::string path(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string host, drive, again, back;
    if (data[0] & 1) {
        if (plat::ToHostPath(path, host)) {
            Check(host.find('\0') == std::string::npos, "NUL in a host path", path);
            if (!host.empty() && host[0] == '/' && host.find('\\') == std::string::npos &&
                plat::ToDrivePath(host, drive)) {
                Check(drive.size() < static_cast<size_t>(plat::kMaxPath), "too long", path);
                Check(plat::ToHostPath(drive, again) && plat::ToDrivePath(again, back) &&
                          back == drive,
                      "drive form does not survive a round trip", path);
            }
        }
    } else if ((data[0] & 2) && path.find('\0') == std::string::npos) {
        // An entering path, resolved as the kernel would: never a form that names another
        // file (a '\\' from the host name), always one that converts back.
        if (plat::ToDrivePathAsKernel(path, drive)) {
            Check(path.find('\\') == std::string::npos, "a backslash name was taken", path);
            Check(drive.size() < static_cast<size_t>(plat::kMaxPath), "too long", path);
            Check(plat::ToHostPath(drive, host), "a resolved drive form is refused", path);
        }
    } else if (plat::ToDrivePath(path, drive)) {
        Check(drive.size() < static_cast<size_t>(plat::kMaxPath), "too long", path);
        Check(plat::ToHostPath(drive, host), "a drive form of ours is refused", path);
        if (path[0] == '/') {
            Check(plat::ToDrivePath(host, back) && back == drive,
                  "host path does not survive a round trip", path);
        }
    }
    return 0;
}
