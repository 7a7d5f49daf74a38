#pragma once
// Small file helpers for the decoders: only regular files are ever opened.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soundlib {

bool isRegularFile(const std::string& path);
// Up to `count` bytes from the start of a regular file (fewer when it is
// shorter), and the file's size; false when it is no regular file or cannot
// be read.
bool readFilePrefix(const std::string& path, std::vector<uint8_t>& bytes, std::size_t count,
                    uint64_t* fileSize = nullptr);
// The whole file, when it is a regular file of at most `limit` bytes.
bool readRegularFile(const std::string& path, std::vector<uint8_t>& bytes, std::size_t limit);

}  // namespace soundlib
