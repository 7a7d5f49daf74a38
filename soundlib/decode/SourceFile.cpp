/*
 * Holds one descriptor to a regular file, and reads through it with explicit offsets. The
 * constructor sets fd_ only after the type check, so a failure leaves the object closed and the
 * reading methods return false. Decoders get duplicates, which outlive this object.
 */
#include "SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace soundlib {

SourceFile::SourceFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
}

SourceFile::~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool SourceFile::prefixAt(std::vector<uint8_t>& bytes, uint64_t offset, std::size_t count) const {
    bytes.assign(ok() ? count : 0, 0);
    std::size_t got = 0;
    bool good = ok();
    while (good && got < count) {
        // Does not move the file position, which descriptors from handOver share. A short read
        // loops on; end of file leaves fewer bytes and still counts as good.
        const ssize_t n = ::pread(fd_, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) good = false;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return good;
}

bool SourceFile::readAll(std::vector<uint8_t>& bytes, std::size_t limit) const {
    bytes.clear();
    if (!ok() || size_ > limit) return false;
    bytes.reserve(static_cast<std::size_t>(size_));
    uint8_t chunk[65536];
    for (;;) {
        // Reads to the actual end of file; size_ only serves the early refusal and the
        // reservation.
        const ssize_t n = ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // Checked before the insert, so a file that grew cannot push bytes past limit.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return false;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

int SourceFile::handOver() const {
    if (!ok()) return -1;
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    // A copy shares the file position: each decoder starts at the top.
    if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace soundlib
