#pragma once
// Small file helpers for the decoders: only regular files are ever opened.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soundlib {

bool isRegularFile(const std::string& path);
// The whole file, when it is a regular file of at most `limit` bytes.
bool readRegularFile(const std::string& path, std::vector<uint8_t>& bytes, std::size_t limit);

}  // namespace soundlib
