// Drive form <-> host form at the layer's boundary, through platform/os.
#include "platform/gui/src/internal.h"
#include "platform/os/files.h"

namespace gui {

bool ToHost(const std::string& drivePath, std::string& hostPath) {
    return plat::ToHostPath(drivePath, hostPath);
}

bool ToDrive(const std::string& hostPath, std::string& drivePath) {
    // Paths enter here: resolved as the kernel resolves them before they are converted.
    return plat::ToDrivePathAsKernel(hostPath, drivePath);
}

std::string DriveOrEmpty(const std::string& hostPath) {
    std::string drive;
    return ToDrive(hostPath, drive) ? drive : std::string();
}

}  // namespace gui

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    return plat::GetModuleFileName(buffer, size);
}
