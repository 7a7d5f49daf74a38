/*
 * Finds a member of a zip archive held in memory by working from its end: the end record gives the
 * central directory, whose entries give each member's sizes, CRC and local header. Each candidate
 * is unpacked whole, checked and shown to accept, and the first one taken is moved out.
 */
#include "ZipModule.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace soundlib {

namespace {

constexpr int kMaxMembers = 64;

uint32_t le16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

bool inflateRaw(const uint8_t* in, std::size_t inSize, std::size_t outSize, std::vector<uint8_t>& out) {
    out.assign(outSize, 0);
    z_stream z{};
    // Negative window bits select raw deflate, since zip members carry no zlib header.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(inSize);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(outSize);
    const int r = inflate(&z, Z_FINISH);
    // The stream must end and fill the buffer exactly; a shorter or longer one is refused.
    const bool ok = r == Z_STREAM_END && z.total_out == outSize;
    inflateEnd(&z);
    return ok;
}

}  // namespace

bool looksLikeZip(const uint8_t* p, std::size_t n) { return n >= 4 && std::memcmp(p, "PK\x03\x04", 4) == 0; }

bool unzipMember(const std::vector<uint8_t>& zip, std::size_t limit, bool (*accept)(const std::vector<uint8_t>&),
                 std::vector<uint8_t>& member) {
    // The end of the central directory: within the last 64 KB and 22 bytes.
    const std::size_t n = zip.size();
    if (n < 22) return false;
    std::size_t eocd = n;
    // Backwards, so the last signature wins. With n = 22 only offset 0 is tried.
    for (std::size_t at = n - 22 + 1; at-- > (n > 65557 ? n - 65557 : 0);)
        if (std::memcmp(&zip[at], "PK\x05\x06", 4) == 0) {
            eocd = at;
            break;
        }
    if (eocd == n) return false;
    const std::size_t entries = le16(&zip[eocd + 10]);
    std::size_t at = le32(&zip[eocd + 16]);
    for (std::size_t i = 0; i < entries && i < kMaxMembers; ++i) {
        // A bad directory entry ends the search, as the next one cannot be located; an unusable
        // member is merely skipped.
        if (at + 46 > n || std::memcmp(&zip[at], "PK\x01\x02", 4) != 0) return false;
        const uint32_t flags = le16(&zip[at + 8]);
        const uint32_t method = le16(&zip[at + 10]);
        const uint32_t crc = le32(&zip[at + 16]);
        const std::size_t packed = le32(&zip[at + 20]);
        const std::size_t size = le32(&zip[at + 24]);
        const std::size_t next = at + 46 + le16(&zip[at + 28]) + le16(&zip[at + 30]) + le16(&zip[at + 32]);
        const std::size_t local = le32(&zip[at + 42]);
        // Advanced before the checks, so that each continue moves to the next entry.
        at = next;
        if ((flags & 1) != 0 || size == 0 || size > limit || (method != 0 && method != 8)) continue;
        if (local + 30 > n || std::memcmp(&zip[local], "PK\x03\x04", 4) != 0) continue;
        // The local header's own name and extra lengths count here, as they may differ from the
        // directory's: local 0 with an 8-byte name and no extra puts data at 38.
        const std::size_t data = local + 30 + le16(&zip[local + 26]) + le16(&zip[local + 28]);
        // Testing data first keeps n - data from wrapping.
        if (data > n || packed > n - data) continue;
        std::vector<uint8_t> bytes;
        if (method == 0) {
            if (packed != size) continue;
            bytes.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                         zip.begin() + static_cast<std::ptrdiff_t>(data + size));
        } else if (!inflateRaw(&zip[data], packed, size, bytes)) {
            continue;
        }
        if (crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())) != crc) continue;
        if (!accept(bytes)) continue;
        member = std::move(bytes);
        return true;
    }
    return false;
}

}  // namespace soundlib
