#pragma once
// Zipped modules (.mdz, .s3z, .xmz, .itz: a zip archive holding one module):
// the module inside, unpacked with zlib. Only what a module needs is read:
// the archive's directory, and its members stored or deflated, not
// encrypted, each checked against its CRC.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace soundlib {

// Whether the bytes start like a zip archive.
bool looksLikeZip(const uint8_t* data, std::size_t size);
// The first member that `accept` takes (given its unpacked bytes), of at
// most `limit` bytes unpacked; false when there is none or the archive is
// damaged.
bool unzipMember(const std::vector<uint8_t>& zip, std::size_t limit, bool (*accept)(const std::vector<uint8_t>&),
                 std::vector<uint8_t>& member);

}  // namespace soundlib
