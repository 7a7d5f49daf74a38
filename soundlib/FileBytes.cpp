/*
 * Opens a path once, checks the file type on the resulting descriptor and reads through that same
 * descriptor, so replacing the path afterwards does not change what is read. RegularFile owns the
 * descriptor, and its prefix and whole-file reads both go through readAt. The free functions at
 * the end open, read and close in one call.
 */
#include "FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace soundlib {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}  // namespace

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<RegularFile> RegularFile::open(const std::string& path) {
    // Without blocking: a pipe in the file's place is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return RegularFile(fd, static_cast<uint64_t>(st.st_size));
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

// pread may deliver less than asked, so this loops until count bytes or the end of the file; a
// short result therefore means the end was reached.
int64_t RegularFile::readAt(uint64_t offset, uint8_t* to, std::size_t count) const {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd_, to + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(got);
}

bool RegularFile::readPrefix(std::vector<uint8_t>& bytes, std::size_t count) const {
    bytes.assign(count, 0);
    const int64_t got = readAt(0, bytes.data(), count);
    // A failed read and an empty file both leave the vector empty; only the return value tells
    // them apart.
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return got >= 0;
}

bool RegularFile::readAll(std::vector<uint8_t>& bytes, std::size_t limit) const {
    // Too big is refused before reading any of it; the size can still change
    // while it is read, so the limit holds below too.
    if (size_ > limit) return false;
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(size_));
    // With a limit of 100000, the passes ask for 65536 and then 34465 bytes. A file of exactly
    // 100000 gives 34464, a short read that ends in success; a longer one fills the request and
    // fails the next check.
    for (;;) {
        const std::size_t at = bytes.size();
        if (at > limit) return false;
        // One byte beyond the limit tells a file that grew past it.
        const std::size_t want = std::min(kChunk, limit + 1 - at);
        bytes.resize(at + want);
        const int64_t got = readAt(at, bytes.data() + at, want);
        if (got < 0) return false;
        bytes.resize(at + static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < want) return bytes.size() <= limit;
    }
}

FileStamp FileStamp::of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {static_cast<int64_t>(st.st_size), int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

bool readFilePrefix(const std::string& path, std::vector<uint8_t>& bytes, std::size_t count, uint64_t* fileSize) {
    // Set first, so that a failed open leaves the size at 0.
    if (fileSize != nullptr) *fileSize = 0;
    const std::optional<RegularFile> file = RegularFile::open(path);
    if (!file) return false;
    if (fileSize != nullptr) *fileSize = file->size();
    return file->readPrefix(bytes, count);
}

bool readRegularFile(const std::string& path, std::vector<uint8_t>& bytes, std::size_t limit) {
    const std::optional<RegularFile> file = RegularFile::open(path);
    return file && file->readAll(bytes, limit);
}

}  // namespace soundlib
