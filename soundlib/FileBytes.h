#pragma once
// Reading files for the decoders: only regular files are ever read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace soundlib {

bool isRegularFile(const std::string& path);

// A file opened once, without blocking, and checked to be a regular file on
// the descriptor that is then read: whatever takes the path's place later (a
// pipe, which would wait for a writer for ever, a device, another file) is
// never read. Closed when it goes away.
class RegularFile {
public:
    // Nothing when the path cannot be opened or names no regular file.
    static std::optional<RegularFile> open(const std::string& path);
    RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    RegularFile& operator=(RegularFile&&) = delete;
    RegularFile(const RegularFile&) = delete;
    ~RegularFile();

    // Its size when it was opened.
    uint64_t size() const { return size_; }
    // Up to `count` bytes from its start (fewer when it is shorter); false
    // when it cannot be read.
    bool readPrefix(std::vector<uint8_t>& bytes, std::size_t count) const;
    // All of it, when that is at most `limit` bytes (also when it has grown
    // since it was opened); false otherwise.
    bool readAll(std::vector<uint8_t>& bytes, std::size_t limit) const;

private:
    RegularFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    // Up to `count` bytes from `offset` (fewer at the end of the file): how
    // many came, or -1.
    int64_t readAt(uint64_t offset, uint8_t* to, std::size_t count) const;

    int fd_ = -1;
    uint64_t size_ = 0;
};

// What tells that an open file changed on disk (cut short, written again):
// its size and the time it was last written.
struct FileStamp {
    int64_t size = -1;
    int64_t modifiedNs = -1;
    // Of the open file `fd`; both -1 when it cannot be asked.
    static FileStamp of(int fd);
    bool operator==(const FileStamp&) const = default;
};

// Up to `count` bytes from the start of a regular file (fewer when it is
// shorter), and the file's size; false when it is no regular file or cannot
// be read.
bool readFilePrefix(const std::string& path, std::vector<uint8_t>& bytes, std::size_t count,
                    uint64_t* fileSize = nullptr);
// The whole file, when it is a regular file of at most `limit` bytes.
bool readRegularFile(const std::string& path, std::vector<uint8_t>& bytes, std::size_t limit);

}  // namespace soundlib
