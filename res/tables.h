// The pieces of the program's resource table (res/ only).
#pragma once

#include <cstddef>

#include "platform/gui/resources.h"
#include "res/version_block.h"

namespace res {

extern const StringResource kStrings[];
extern const std::size_t kStringCount;
extern const DlgTemplate kDialogs[];
extern const std::size_t kDialogCount;
// Generated from res/bitmaps/<id>.bmp and res/icons/<id>.ico by embed.cmake.
extern const BinaryResource kBitmaps[];
extern const std::size_t kBitmapCount;
extern const BinaryResource kIcons[];
extern const std::size_t kIconCount;

}  // namespace res
