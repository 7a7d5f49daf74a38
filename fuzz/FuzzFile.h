#pragma once
// One fuzz input as a file on disk, the way a user's file reaches the engine.
//
// The input's first byte picks the file's extension from every extension the
// program routes (the module ones, the stream ones, and none at all); the
// rest are the file's bytes. The file lives in a private folder, in memory
// where possible, and is removed again by the destructor.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FuzzFile {
public:
    static const std::vector<std::string_view>& Extensions();
    // The first byte that selects `extension` (for making seeds).
    static uint8_t SelectorFor(std::string_view extension);

    FuzzFile(const uint8_t* data, std::size_t size);
    ~FuzzFile();
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    // Empty when the input had no selector byte or the file could not be written.
    const std::string& Path() const { return path_; }

private:
    static const std::string& Folder();
    std::string path_;
};
