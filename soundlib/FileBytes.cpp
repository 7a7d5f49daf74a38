#include "FileBytes.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace soundlib {

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool readRegularFile(const std::string& path, std::vector<uint8_t>& bytes, std::size_t limit) {
    if (!isRegularFile(path)) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    // Too big is refused before reading any of it (the size can still change
    // while it is read: the limit holds below too).
    struct stat st {};
    if (::fstat(::fileno(f.get()), &st) == 0 && static_cast<uint64_t>(st.st_size) > limit) return false;
    bytes.clear();
    uint8_t chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
        if (n == 0) break;
        if (bytes.size() + n > limit) return false;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return std::ferror(f.get()) == 0;
}

}  // namespace soundlib
