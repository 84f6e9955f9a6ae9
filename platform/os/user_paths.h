// Paths as the person at the computer knows them. The program works in the drive form
// ("Z:\home\ana\a.wav"); a person reads and types host paths ("/home/ana/a.wav"). These
// are the conversions at that border, and the person's own folders.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// How `drivePath` is shown to a person: its host form, or the text as it is when it has
// none (an unmapped drive, a text that is no path, a host path already).
std::string ShownPath(std::string_view drivePath);

// A path a person typed, in drive form: the drive form as it is; an absolute host path, or
// one that begins with "~/" (the home folder), converted; a relative path with its '/'
// turned into '\'. Surrounding blanks are dropped. A host path that the drive form cannot
// express (a name holding '\', too long, on no drive) stays as typed, so that the check
// it meets next names it as the person wrote it.
std::string TypedPath(std::string_view typed);

// The person's music folder in drive form: XDG_MUSIC_DIR (from the environment, else from
// the user-dirs.dirs of XDG_CONFIG_HOME), else the home folder. "" without either.
std::string MusicFolder();

}  // namespace plat
