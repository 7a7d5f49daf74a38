/*
 * Checks, stamps and reads files, reporting failure through return values.
 */
#include "FileBytes.h"

#include <sys/stat.h>

#include "SourceFile.h"

namespace soundlib {

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileStamp FileStamp::of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    // Seconds are widened to 64 bits before multiplying; 2 s and 5 ns give 2000000005.
    return {static_cast<int64_t>(st.st_size), int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

bool readRegularFile(const std::string& path, std::vector<uint8_t>& bytes, std::size_t limit) {
    const SourceFile file(path);
    return file.ok() && file.readAll(bytes, limit);
}

}  // namespace soundlib
