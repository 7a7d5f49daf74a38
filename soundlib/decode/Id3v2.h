#pragma once
// The length of an ID3v2 tag at the start of a file: its header, its body
// and its footer when it has one; 0 when the bytes do not start with one.
// What follows the tag says what the file is.
#include <cstddef>
#include <cstdint>

namespace soundlib {

inline std::size_t id3v2Length(const uint8_t* p, std::size_t n) {
    if (n < 10 || p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF || p[4] == 0xFF) return 0;
    if (((p[6] | p[7] | p[8] | p[9]) & 0x80) != 0) return 0;  // the size is four 7-bit bytes
    const std::size_t body = (std::size_t{p[6]} << 21) | (std::size_t{p[7]} << 14) | (std::size_t{p[8]} << 7) | p[9];
    const bool footer = (p[5] & 0x10) != 0;
    return 10 + body + (footer ? 10 : 0);
}

}  // namespace soundlib
