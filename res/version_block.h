// The version block that the program files carry, without Qt: the resource table
// references it (so that it stays in Tidalux) and tidalux-cli reads its texts for --version.
// Its layout is platform/base/version_format.h.
#pragma once

#include <cstddef>

namespace res {

extern const unsigned char* const kVersionBlock;
extern const std::size_t kVersionBlockSize;

}  // namespace res
