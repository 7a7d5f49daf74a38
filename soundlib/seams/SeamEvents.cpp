// The engine's events as the tests have them (core/EngineEvents.h): the
// faults that FaultInjection.h sets, and the counts it reads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "EngineEvents.h"
#include "FaultInjection.h"

namespace soundlib {

namespace {
std::atomic<bool> refused{false};
thread_local uint64_t joins = 0;
std::atomic<int> decodeThreads{0};
// Reads stall while `stalling` (the fast path reads only the atomic).
std::atomic<bool> stalling{false};
std::mutex stallMutex;
std::condition_variable stallEnded;
int stalled = 0;  // with stallMutex
// Control thread only, like the song loads that call it.
std::function<void(const char*)> songChecked;
}  // namespace

namespace events {

bool threadMayStart() { return !refused.load(std::memory_order_relaxed); }
void threadJoined() { ++joins; }
void decodeThreadStarted() { decodeThreads.fetch_add(1, std::memory_order_relaxed); }
void decodeThreadEnded() { decodeThreads.fetch_sub(1, std::memory_order_acq_rel); }

void decoderReadStarting() {
    if (!stalling.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(stallMutex);
    ++stalled;
    stallEnded.wait(lock, [] { return !stalling.load(std::memory_order_acquire); });
    --stalled;
}

void songFileChecked(const char* path) {
    if (songChecked) songChecked(path);
}

}  // namespace events

namespace faults {

void refuseThreadStarts(bool refuse) { refused.store(refuse, std::memory_order_relaxed); }
uint64_t joinsOnThisThread() { return joins; }
int decodeThreadsRunning() { return decodeThreads.load(std::memory_order_acquire); }

void stallDecoderReads(bool stall) {
    {
        std::lock_guard<std::mutex> lock(stallMutex);
        stalling.store(stall, std::memory_order_release);
    }
    stallEnded.notify_all();
}

int decoderReadsStalled() {
    std::lock_guard<std::mutex> lock(stallMutex);
    return stalled;
}

void onSongFileChecked(std::function<void(const char* path)> hook) { songChecked = std::move(hook); }

}  // namespace faults

}  // namespace soundlib
