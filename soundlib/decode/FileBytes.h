#pragma once
// Reading files for the decoders: only regular files are ever read (through
// SourceFile, which opens a file once and reads what it checked).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soundlib {

bool isRegularFile(const std::string& path);

// What tells that an open file changed on disk (cut short, written again):
// its size and the time it was last written.
struct FileStamp {
    int64_t size = -1;
    int64_t modifiedNs = -1;
    // Of the open file `fd`; both -1 when it cannot be asked.
    static FileStamp of(int fd);
    bool operator==(const FileStamp&) const = default;
};

// The whole file, when it is a regular file of at most `limit` bytes.
bool readRegularFile(const std::string& path, std::vector<uint8_t>& bytes, std::size_t limit);

}  // namespace soundlib
