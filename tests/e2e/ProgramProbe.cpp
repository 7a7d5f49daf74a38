/*
 * Finds the counter block once, in the constructor: the symbol's offset, the executable's load
 * base, then a check of the block's head in the process's memory. Any step that fails returns
 * early and leaves address_ at 0, so ok() is false and Counter gives -1. ResidentKiB needs only
 * the pid and works even then.
 */
#include "ProgramProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Desktop.h"

namespace desktop {

ProgramProbe::ProgramProbe(const std::string& binary, pid_t pid) : pid_(pid) {
    char real[PATH_MAX];
    // The maps file lists resolved paths, so a relative path or a symlink would never match below.
    if (::realpath(binary.c_str(), real) == nullptr) return;
    std::string symbols;
    if (Run({"nm", "--defined-only", real}, &symbols) != 0) return;
    uint64_t offset = 0;
    std::istringstream lines(symbols);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream parts(line);
        std::string value, type, name;
        if (parts >> value >> type >> name && name == "kelvara_counters") offset = std::stoull(value, nullptr, 16);
    }
    if (offset == 0) return;
    // Where the executable is loaded: its mapping of file offset 0.
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    uint64_t base = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream parts(line);
        std::string range, perms, fileOffset, device, inode, path;
        if (!(parts >> range >> perms >> fileOffset >> device >> inode >> path)) continue;
        // Several mappings can carry this path; the one at file offset 0 gives the base. With base
        // 0x5000 and a symbol at 0x200 the block is at 0x5200.
        if (path == real && std::stoull(fileOffset, nullptr, 16) == 0) {
            base = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
            break;
        }
    }
    if (base == 0) return;
    char head[24] = {};
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const bool read = ::pread(fd, head, sizeof head, static_cast<off_t>(base + offset)) == static_cast<ssize_t>(sizeof head);
    ::close(fd);
    uint32_t version = 0, size = 0;
    std::memcpy(&version, head + 16, 4);
    std::memcpy(&size, head + 20, 4);
    // The size must reach past the last counter: 24 + 8 * 73 = 608 bytes, and index 72 ends
    // exactly there.
    if (read && std::memcmp(head, "kelvara-counters", 16) == 0 && version >= 3 && size >= 24 + 8 * (5 + 2 + 64 + 2))
        address_ = base + offset;
}

int64_t ProgramProbe::Counter(int index) const {
    if (address_ == 0) return -1;
    const int fd = ::open(("/proc/" + std::to_string(pid_) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    uint64_t value = 0;
    // Index 71 is read 24 + 568 = 592 bytes into the block; a short read counts as a failure.
    const bool read = ::pread(fd, &value, sizeof value, static_cast<off_t>(address_ + 24 + 8 * static_cast<uint64_t>(index))) ==
                      static_cast<ssize_t>(sizeof value);
    ::close(fd);
    return read ? static_cast<int64_t>(value) : -1;
}

long ProgramProbe::ResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    // stol skips the blanks before the number and stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace desktop
