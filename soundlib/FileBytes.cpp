#include "FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <memory>

namespace soundlib {

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool readFilePrefix(const std::string& path, std::vector<uint8_t>& bytes, std::size_t count, uint64_t* fileSize) {
    // Without blocking: a pipe put in the file's place is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fileSize != nullptr) *fileSize = ok ? static_cast<uint64_t>(st.st_size) : 0;
    bytes.assign(ok ? count : 0, 0);
    std::size_t got = 0;
    while (ok && got < count) {
        const ssize_t n = ::read(fd, bytes.data() + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return ok;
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
