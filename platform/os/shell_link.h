// Our reader of shell-link (.lnk) files: just enough of the format to find the target path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Longest .lnk file that is read, in bytes; a larger file has no target.
inline constexpr size_t kMaxShellLinkBytes = 1 << 20;

// The target named by the shell-link file image `bytes` (`size` bytes), in drive form, or ""
// when the image is malformed, truncated or names no target that fits kMaxPath.
// `linkPath` is the drive-form path of the .lnk file itself; only the relative-path
// fallback uses it (the target is taken relative to the link's folder).
// Never reads outside the `size` bytes.
std::string ShellLinkTarget(const uint8_t* bytes, size_t size, std::string_view linkPath);

// Reads the .lnk file at `linkPath` (drive form) and returns ShellLinkTarget of its
// content; "" when the file cannot be read.
std::string ReadShellLink(std::string_view linkPath);

}  // namespace plat
