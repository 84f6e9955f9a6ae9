// The version block that the program file carries: FileVersion "1, 5, 4, 0" in the
// string table 040904b0 (US English, Unicode code page), and that translation.
#include "platform/base/version_format.h"
#include "res/version_block.h"

namespace res {
namespace {

constexpr std::array<verblock::Entry, 13> kEntries = {{
    {0, "VS_VERSION_INFO", false, std::string_view("\x01\x00\x05\x00\x04\x00\x00\x00", 8)},
    {1, "StringFileInfo", false, ""},
    {2, "040904b0", false, ""},
    {3, "CompanyName", true, "Orvatek"},
    {3, "FileDescription", true, "Tidalux: steady-noise reduction for WAV files"},
    {3, "FileVersion", true, "1, 5, 4, 0"},
    {3, "InternalName", true, "Tidalux"},
    {3, "LegalCopyright", true, "Copyright (C) Orvatek"},
    {3, "OriginalFilename", true, "Tidalux"},
    {3, "ProductName", true, "Tidalux"},
    {3, "ProductVersion", true, "1, 5, 4, 0"},
    {1, "VarFileInfo", false, ""},
    {2, "Translation", false, std::string_view("\x09\x04\xb0\x04", 4)},
}};

constexpr std::size_t kSize = verblock::BlockSize(kEntries);
constexpr std::array<unsigned char, kSize> kBlock = verblock::Build<kSize>(kEntries);

}  // namespace

const unsigned char* const kVersionBlock = kBlock.data();
const std::size_t kVersionBlockSize = kSize;

}  // namespace res
