// Little-endian byte images, for the tests' builders of WAV and shell-link files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace le {

using Bytes = std::vector<uint8_t>;

// Appends 16- and 32-bit values to a byte vector low byte first, and reads or overwrites them at a
// given offset.
inline void U16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void U32(Bytes& b, uint32_t v) {
    U16(b, v);
    U16(b, v >> 16);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
inline uint16_t Get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
    // The top byte is widened first: as an int, 0x80 shifted by 24 would reach the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

}  // namespace le
