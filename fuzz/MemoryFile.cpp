/*
 * Keeps one memfd and its path for the whole process, so the bytes behind a returned path last
 * only until the next call.
 */
#include "MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

const std::string& MemoryFile::Fill(const uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("kelvara-fuzz", MFD_CLOEXEC);
    static const std::string path = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : "";
    static const std::string none;
    // Emptying first keeps a long input's tail from following a shorter one.
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return none;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return none;
        done += static_cast<std::size_t>(n);
    }
    return path;
}
