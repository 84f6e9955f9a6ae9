#include "work/temp_folder.h"

#include <cerrno>
#include <cstdio>

#include "platform/os/files.h"
#include "platform/os/guarded_files.h"
#include "platform/os/user_paths.h"

namespace {

// The message texts come from the string table. They are formats, so each is checked to
// hold exactly the conversion its arguments fill (or none) before it is used as one; a
// text that does not is shown as it is, with the argument after it.
bool HasOnlyConversion(const std::string& text, const std::string& wanted) {
    int found = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() &&
               std::string("-+ #0123456789.hlLqjzt").find(text[end]) != std::string::npos) {
            ++end;
        }
        if (end >= text.size() || text.compare(i, end + 1 - i, wanted) != 0) {
            return false;
        }
        ++found;
        i = end;
    }
    return found <= 1;
}

// `text` with the path `argument` as the person reads it (host form).
std::string Format(const std::string& text, const char* drivePath) {
    const std::string shown = plat::ShownPath(drivePath);
    const char* argument = shown.c_str();
    char buffer[1024];
    if (!HasOnlyConversion(text, "%s")) {
        return text + "\n\r" + argument;
    }
    std::snprintf(buffer, sizeof buffer, text.c_str(), argument);
    return buffer;
}

std::string Format(const std::string& text, long argument) {
    char buffer[1024];
    if (!HasOnlyConversion(text, "%ld")) {
        return text + "\n\r" + std::to_string(argument);
    }
    std::snprintf(buffer, sizeof buffer, text.c_str(), argument);
    return buffer;
}

std::string Format(const std::string& text) {
    char buffer[1024];
    if (!HasOnlyConversion(text, "")) {
        return text;
    }
    std::snprintf(buffer, sizeof buffer, text.c_str(), 0);
    return buffer;
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool TempFolderHost::DiskFreeSpace(const char* root, uint32_t* sectorsPerCluster,
                                   uint32_t* bytesPerSector, uint32_t* freeClusters,
                                   uint32_t* totalClusters) {
    return plat::GetDiskFreeSpace(root, sectorsPerCluster, bytesPerSector, freeClusters,
                                  totalClusters);
}

std::time_t TempFolderHost::CalendarTime() {
    return std::time(nullptr);
}

int ValidateTempFolder(TempFolderHost& host) {
    std::string& folder = host.TempDir();
    const TempFolderMessages ids = host.Messages();
    if (folder.size() < 2 || !IsAsciiLetter(folder[0]) || folder[1] != ':') {
        host.Warn(Format(host.LoadText(ids.badDrive), folder.c_str()));
        return 0;
    }
    const std::string root = folder.substr(0, 2) + "\\";
    switch (plat::GetDriveType(root.c_str())) {
        case plat::DRIVE_REMOVABLE:
            host.Warn(Format(host.LoadText(ids.removableDrive), root.c_str()));
            return 0;
        case plat::DRIVE_CDROM:
            host.Warn(Format(host.LoadText(ids.cdromDrive), root.c_str()));
            return 0;
        default:
            break;
    }
    while (!folder.empty() && folder.back() == '\\') {
        folder.pop_back();
    }
    if (static_cast<int>(folder.size()) > kMaxTempFolderLength) {
        host.Warn(Format(host.LoadText(ids.cannotCreateFolder), folder.c_str()));
        return 0;
    }

    char current[plat::kMaxPath];
    const bool haveCurrent = plat::GetCwd(current, plat::kMaxPath) != nullptr;
    int result = 1;
    if (plat::ChDir(folder.c_str()) != 0 && !CreateFolderPath(folder)) {
        host.Warn(Format(host.LoadText(ids.cannotCreateFolder), folder.c_str()));
        result = 0;
    }
    if (haveCurrent) {
        plat::ChDir(current);
    }
    if (result == 1) {
        // Results wait here until they replace recordings: a folder in which others could
        // swap them for files of their own is not used.
        std::string reason;
        const plat::FolderTrust trust = plat::TrustOfFolder(folder.c_str(), &reason);
        if (trust == plat::FolderTrust::Replaceable || trust == plat::FolderTrust::Foreign) {
            host.Warn("Cannot use the temporary folder\n\r" + folder + "\n\r" + reason +
                      "\n\rPlease choose a folder of your own.");
            return 0;
        }
        // Leftovers of runs that ended without removing them go, when no live instance of
        // the program uses the folder.
        plat::ClaimTemporaryFolder(folder.c_str());
    }
    return result;
}

int CreateFolderPath(std::string path) {
    if (path.size() > 258) {
        return 0;
    }
    if (path.empty() || path.back() != '\\') {
        path += '\\';
    }
    // Descend while the prefixes ending before each "\" can be entered ...
    size_t at = path.find('\\');
    while (at != std::string::npos && plat::ChDir(path.substr(0, at).c_str()) == 0) {
        at = path.find('\\', at + 1);
    }
    // ... then make the rest, shortest first.
    for (; at != std::string::npos; at = path.find('\\', at + 1)) {
        const std::string prefix = path.substr(0, at);
        // Another run that starts at the same moment may make it first.
        if (plat::MkDir(prefix.c_str()) != 0 &&
            !(errno == EEXIST && plat::ChDir(prefix.c_str()) == 0)) {
            return 0;
        }
    }
    return 1;
}

char* MakeTempName(TempFolderHost& host, char* buffer) {
    const std::string& folder = host.TempDir();
    const unsigned long time = static_cast<unsigned long>(host.CalendarTime());
    for (unsigned long n = 0;; ++n) {
        const int length =
            std::snprintf(buffer, plat::kMaxPath, "%s\\x!%lx-%lx", folder.c_str(), time, n);
        if (length < 0 || length >= plat::kMaxPath) {
            buffer[0] = '\0';  // a cut name could be another file's
            return buffer;
        }
        // The name is taken by creating it: a name that exists (another run's result, a
        // link someone planted) is skipped, and no other run can take it after us.
        if (plat::ReserveNewFile(buffer) == 0) {
            return buffer;
        }
        if (errno != EEXIST && plat::Access(buffer, 0) != 0) {
            return buffer;  // the folder refuses new files: the caller's creation says why
        }
    }
}

std::string TempOutputFor(TempFolderHost& host, const std::string& input) {
    const TempFolderMessages ids = host.Messages();
    const std::string& folder = host.TempDir();
    // The free space of the folder's own file system, which on Linux need not be that of
    // its drive's root.
    const size_t colon = folder.find(':');
    const std::string root = colon == std::string::npos  ? ""
                             : folder.size() > colon + 1 ? folder
                                                         : folder.substr(0, colon + 1) + "\\";

    if (host.NoSpaceCheck() == 0) {
        uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
        if (!host.DiskFreeSpace(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                &totalClusters)) {
            host.Warn(Format(host.LoadText(ids.noCapacity)));
            return {};
        }
        const int file = plat::OpenReadOnly(input.c_str());
        if (file < 0) {
            host.Warn(Format(host.LoadText(ids.cannotOpen), input.c_str()));
            return {};
        }
        const uint64_t free = uint64_t{bytesPerSector} * sectorsPerCluster * freeClusters;
        const int64_t need = plat::FileLength64(file);
        plat::Close(file);
        if (need > 0 && static_cast<uint64_t>(need) > free) {
            // The whole shortfall: long has 64 bits here, so a file 4 GiB too large is not
            // reported as a few bytes short.
            const auto shortfall = static_cast<long>(static_cast<uint64_t>(need) - free);
            host.Warn(Format(host.LoadText(ids.needSpace), shortfall));
            return {};
        }
    }

    char name[plat::kMaxPath];
    if (MakeTempName(host, name)[0] == '\0') {
        host.Warn(Format(host.LoadText(ids.cannotCreateFolder), folder.c_str()));
        return {};
    }
    const size_t slash = input.rfind('\\');
    const std::string fileName = slash == std::string::npos ? input : input.substr(slash + 1);
    host.SetCaption(host.Title() + " : " + fileName + " *");
    return name;
}
