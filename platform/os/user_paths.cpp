#include "platform/os/user_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/os/files.h"

namespace plat {
namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const struct passwd* pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    return home != nullptr && home[0] == '/' ? std::string(home) : std::string();
}

bool IsDriveForm(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The value of XDG_MUSIC_DIR in a user-dirs.dirs file ("$HOME/Music" or an absolute path,
// in double quotes), with $HOME replaced; "" when the file does not set it.
std::string MusicDirOfUserDirs(const std::string& file, const std::string& home) {
    std::ifstream in(file);
    std::string line, value;
    const std::string key = "XDG_MUSIC_DIR=";
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
            continue;
        }
        value = line.substr(start + key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
    }
    if (value.rfind("$HOME", 0) == 0) {
        value = home.empty() ? std::string() : home + value.substr(5);
    }
    return !value.empty() && value[0] == '/' ? value : std::string();
}

}  // namespace

std::string ShownPath(std::string_view drivePath) {
    // A colon anywhere but after a drive letter: no path of the drive form; a leading '/':
    // a host path already (one that TypedPath kept as typed). Either is shown as it is.
    const std::size_t colon = drivePath.find(':');
    std::string host;
    if ((colon != std::string_view::npos && !(colon == 1 && IsDriveForm(drivePath))) ||
        (!drivePath.empty() && drivePath[0] == '/') || !ToHostPath(drivePath, host)) {
        return std::string(drivePath);
    }
    return host;
}

std::string TypedPath(std::string_view typed) {
    const std::size_t first = typed.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return std::string();
    }
    const std::size_t last = typed.find_last_not_of(" \t");
    std::string text(typed.substr(first, last - first + 1));
    if (IsDriveForm(text) || text[0] == '\\') {
        return text;
    }
    if (text == "~" || text.rfind("~/", 0) == 0) {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return text;
        }
        text = home + text.substr(1);
    }
    std::string drive;
    return ToDrivePath(text, drive) ? drive : text;
}

std::string MusicFolder() {
    const std::string home = HomeFolder();
    std::string music;
    if (const char* value = std::getenv("XDG_MUSIC_DIR"); value != nullptr && value[0] == '/') {
        music = value;
    } else {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const std::string folder = config != nullptr && config[0] == '/' ? std::string(config)
                                   : home.empty()                        ? std::string()
                                                                         : home + "/.config";
        if (!folder.empty()) {
            music = MusicDirOfUserDirs(folder + "/user-dirs.dirs", home);
        }
    }
    // A music folder that is not there (user-dirs.dirs names folders a desktop may never
    // have made) gives way to the home folder.
    if (music.empty() || access(music.c_str(), F_OK) != 0) {
        music = home;
    }
    std::string drive;
    return !music.empty() && ToDrivePath(music, drive) ? drive : std::string();
}

}  // namespace plat
