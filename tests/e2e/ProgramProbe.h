#pragma once
// The running program seen from outside without stopping it: its counter
// block (diagnostics/ProgramCounters.h, found with nm in the executable's
// symbol table and read from /proc/PID/mem) and its resident memory.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace desktop {

class ProgramProbe {
public:
    // `binary`: the program's executable, `pid`: its process. ok() is false
    // when the block cannot be found (or is of a version before 3).
    ProgramProbe(const std::string& binary, pid_t pid);
    bool ok() const { return address_ != 0; }

    // The controller's state (0 closed, 1 ready, 2 playing, 3 paused) and
    // how often it changed; -1 when it cannot be read.
    int64_t PlayState() const { return Counter(kPlayState); }
    int64_t PlayStateChanges() const { return Counter(kPlayStateChanges); }
    int64_t Underruns() const { return Counter(kUnderruns); }
    // VmRSS in KiB; -1 when the process is gone.
    long ResidentKiB() const;

private:
    // Fields of the block after magic (16 bytes), version and size (4 each):
    // version 3's state after version 2's presentation figures (2 counters
    // and 64 times).
    static constexpr int kUnderruns = 3, kPlayState = 5 + 2 + 64, kPlayStateChanges = kPlayState + 1;
    int64_t Counter(int index) const;

    pid_t pid_;
    uint64_t address_ = 0;  // of the block in the process
};

}  // namespace desktop
