#pragma once
// One fuzz input as a file without touching the disk: a memory file (memfd)
// made once per process, refilled for every input and named by its
// /proc/self/fd path, so that decoders that open a path read it.
#include <cstddef>
#include <cstdint>
#include <string>

class MemoryFile {
public:
    // The path of the file now holding these bytes; empty when it failed.
    static const std::string& Fill(const uint8_t* data, std::size_t size);
};
