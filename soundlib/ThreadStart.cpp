/*
 * Keeps the state behind the thread-start test seam: one process-wide refusal switch and a join
 * count for each thread.
 */
#include "ThreadStart.h"

#include <atomic>
#include <cstdint>

#include "FaultInjection.h"

namespace soundlib {

namespace {
std::atomic<bool> refused{false};
thread_local uint64_t joins = 0;
}  // namespace

void noteJoin() { ++joins; }

// Relaxed is enough, as the flag publishes no other data.
bool threadStartsRefused() { return refused.load(std::memory_order_relaxed); }

namespace faults {
void refuseThreadStarts(bool refuse) { refused.store(refuse, std::memory_order_relaxed); }
uint64_t joinsOnThisThread() { return joins; }
}  // namespace faults

}  // namespace soundlib
