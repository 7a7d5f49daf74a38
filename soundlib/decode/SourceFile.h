#pragma once
// One file as the router reads it: opened once, without blocking (a pipe or
// device put in the file's place is refused at once, not waited on), checked
// on that descriptor to be a regular file, and then read and handed to the
// decoders through the same descriptor, so that what was checked is what is
// read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soundlib {

class SourceFile {
public:
    // Closed (ok() false) when the path names no regular file that opens.
    explicit SourceFile(const std::string& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }
    // Up to `count` bytes from the start (fewer when the file is shorter);
    // false when it cannot be read.
    bool prefix(std::vector<uint8_t>& bytes, std::size_t count) const { return prefixAt(bytes, 0, count); }
    // The same from byte `offset` on.
    bool prefixAt(std::vector<uint8_t>& bytes, uint64_t offset, std::size_t count) const;
    // The whole file, when it holds at most `limit` bytes (its size can
    // change while it is read: the limit holds then too).
    bool readAll(std::vector<uint8_t>& bytes, std::size_t limit) const;
    // A descriptor of the same open file for a decoder to keep (its own to
    // close), at the start of the file; -1 when none can be made.
    int handOver() const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace soundlib
