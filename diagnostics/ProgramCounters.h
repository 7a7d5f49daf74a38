#pragma once
// The program's counters, for measuring it from outside.
//
// One block at a fixed place in the process: the symbol kelvara_counters
// (C linkage, in the executable's symbol table). bench/measure-program looks
// its address up with nm, adds where the executable is loaded, and reads the
// block from /proc/PID/mem while the program runs; it never stops the
// program. The block starts with the magic text and the version below, so a
// reader can tell it found the right thing. Each counter is a 64-bit
// little-endian unsigned integer, only ever incremented (but the state
// below, which is set), from any thread (relaxed atomics: counting costs
// next to nothing). Nothing in the program reads them. Add fields at the end
// only, and raise the version.
#include <atomic>
#include <cstdint>

struct KelvaraCounters {
    char magic[16];          // "kelvara-counters", no terminating zero
    std::uint32_t version;   // 3
    std::uint32_t size;      // sizeof(KelvaraCounters)
    // Ticks of the main window's refresh timer: frames drawn.
    std::atomic<std::uint64_t> refreshTicks;
    // Pictures of the spectrum view and of the time graph sent to the screen.
    std::atomic<std::uint64_t> spectrumShows;
    std::atomic<std::uint64_t> timeGraphShows;
    // The sound server ran out of the program's sound (its underflow notices).
    std::atomic<std::uint64_t> underruns;
    // Drawing on a graphic control had to wait for the X server to read the
    // picture sent before (a round trip to the server).
    std::atomic<std::uint64_t> screenWaits;
    // Version 2. On Wayland, with KELVARA_PRESENTATION_FEEDBACK=1 in the
    // environment: the pictures the compositor showed (distinct
    // presentation times of the graphic controls' surfaces, from its
    // presentation feedback) and those it dropped unshown; the time of the
    // last kPresentTimes shown (CLOCK_MONOTONIC ns), the n-th shown at
    // presentTimesNs[(n - 1) % kPresentTimes], written before presented
    // counts it.
    static constexpr int kPresentTimes = 64;
    std::atomic<std::uint64_t> presented;
    std::atomic<std::uint64_t> discarded;
    std::atomic<std::uint64_t> presentTimesNs[kPresentTimes];
    // Version 3. The playback controller's state (0 closed, 1 ready, 2
    // playing, 3 paused) as the main window saw it after its last command
    // or the end of a file, and how often that changed: what the program
    // says should be heard, for a check of what reaches the sound server.
    std::atomic<std::uint64_t> playState;
    std::atomic<std::uint64_t> playStateChanges;
};

extern "C" KelvaraCounters kelvara_counters;

// Adds one to a counter.
inline void Count(std::atomic<std::uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }
