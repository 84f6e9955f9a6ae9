// The system's reason for an errno value, in the words that every message of the programs
// uses for it.
#pragma once

#include <cstring>
#include <string>

namespace plat {

// strerror's text; "unknown error" for 0 or a negative value, which name no reason.
inline std::string ErrnoText(int error) {
    return error > 0 ? std::strerror(error) : "unknown error";
}

}  // namespace plat
