// Conversion of paths between the drive form and the host form, through the drive table.
#include "platform/os/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os/files_internal.h"

namespace plat {

namespace files_detail {

// Splits `text` at any of the separators, dropping empty parts, "." and resolving ".."
// (never above the first part). Used for absolute paths only.
std::vector<std::string_view> Components(std::string_view text, bool backslashToo) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && !(text[j] == '/' || (backslashToo && text[j] == '\\'))) {
            ++j;
        }
        std::string_view part = text.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    return parts;
}

std::string NormaliseHostFolder(std::string_view folder) {
    std::string out;
    for (std::string_view part : Components(folder, false)) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

bool HostCwd(std::string* out) {
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            *out = buffer.data();
            return true;
        }
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The letter of the drive that holds the current folder.
bool CurrentDriveLetter(char* letter) {
    std::string cwd, drive;
    if (!HostCwd(&cwd)) {
        return false;
    }
    if (!ToDrivePath(cwd, drive)) {
        errno = ENOENT;
        return false;
    }
    *letter = drive[0];
    return true;
}

}  // namespace files_detail

using namespace files_detail;

bool ToHostPath(std::string_view drivePath, std::string& hostPath) {
    if (drivePath.size() + 1 > static_cast<size_t>(kMaxPath)) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (drivePath.empty()) {
        errno = ENOENT;
        return false;
    }
    if (drivePath.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return false;
    }
    char letter = 0;
    std::string_view rest;
    if (drivePath.size() >= 2 && IsLetter(drivePath[0]) && drivePath[1] == ':') {
        letter = drivePath[0];
        rest = drivePath.substr(2);
    } else if (IsSeparator(drivePath[0])) {
        if (drivePath.size() >= 2 && IsSeparator(drivePath[1])) {
            errno = EINVAL;  // \\server\share and \\?\ forms name no local file
            return false;
        }
        if (!CurrentDriveLetter(&letter)) {
            return false;
        }
        rest = drivePath;
    } else {
        // Relative: stays relative to the current folder.
        std::string out(drivePath);
        for (char& c : out) {
            if (c == '\\') {
                c = '/';
            }
        }
        hostPath = std::move(out);
        return true;
    }
    Drive d;
    if (!LookupDrive(letter, &d)) {
        errno = ENOENT;
        return false;
    }
    std::string out = d.folder;
    for (std::string_view part : Components(rest, true)) {
        if (out.back() != '/') {
            out += '/';
        }
        out += part;
    }
    hostPath = std::move(out);
    return true;
}

bool ToDrivePath(std::string_view hostPath, std::string& drivePath) {
    if (hostPath.empty()) {
        errno = ENOENT;
        return false;
    }
    if (hostPath.find('\\') != std::string_view::npos ||
        hostPath.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return false;
    }
    std::string out;
    if (hostPath[0] != '/') {
        if (hostPath.size() >= 2 && IsLetter(hostPath[0]) && hostPath[1] == ':') {
            errno = EINVAL;  // would read back as a drive path
            return false;
        }
        out.assign(hostPath);
        for (char& c : out) {
            if (c == '/') {
                c = '\\';
            }
        }
    } else {
        std::string normal = NormaliseHostFolder(hostPath);
        int best = -1;
        size_t bestLength = 0;
        {
            DriveTable& t = Table();
            auto guard = Locked(t);
            for (int i = 0; i < 26; ++i) {
                const Drive& d = t.drives[i];
                if (!d.mapped) {
                    continue;
                }
                size_t n = d.folder.size();
                bool inside = d.folder == "/" || (normal.compare(0, n, d.folder) == 0 &&
                                                  (normal.size() == n || normal[n] == '/'));
                if (inside && (best < 0 || n > bestLength)) {
                    best = i;
                    bestLength = n;
                }
            }
        }
        if (best < 0) {
            errno = ENOENT;
            return false;
        }
        out = std::string(1, static_cast<char>('A' + best)) + ":\\";
        std::string_view rest = std::string_view(normal).substr(bestLength == 1 ? 0 : bestLength);
        for (std::string_view part : Components(rest, false)) {
            if (out.back() != '\\') {
                out += '\\';
            }
            out += part;
        }
    }
    if (out.size() + 1 > static_cast<size_t>(kMaxPath)) {
        errno = ENAMETOOLONG;
        return false;
    }
    drivePath = std::move(out);
    return true;
}

bool ToDrivePathAsKernel(std::string_view hostPath, std::string& drivePath) {
    if (hostPath.empty()) {
        errno = ENOENT;
        return false;
    }
    if (hostPath.find('\\') != std::string_view::npos ||
        hostPath.find('\0') != std::string_view::npos) {
        errno = EINVAL;  // a '\\' is a separator in the drive form: it would name another file
        return false;
    }
    if (hostPath[0] != '/') {
        return ToDrivePath(hostPath, drivePath);  // the kernel resolves it where it is used
    }
    // The folder as the kernel finds it (links and ".." in their order); the last name
    // stays the one given, so that a link named as an input is that link.
    const std::string path(hostPath);
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const bool whole = name.empty() || name == "." || name == "..";
    const std::string folder = whole ? path : slash == 0 ? "/" : path.substr(0, slash);
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) {
        // A folder that is not there names no file; without ".." it cannot stand for
        // another one either, and is taken as it is. With "..", no other file is taken
        // for it.
        const bool climbs = ("/" + path + "/").find("/../") != std::string::npos;
        return !climbs && ToDrivePath(hostPath, drivePath);
    }
    std::string resolved(real);
    std::free(real);
    if (!whole) {
        resolved += (resolved == "/" ? "" : "/") + name;
    }
    return ToDrivePath(resolved, drivePath);
}

}  // namespace plat
