#include "ThreadStart.h"

#include <atomic>

#include "FaultInjection.h"

namespace soundlib {

namespace {
std::atomic<bool> refused{false};
}  // namespace

bool threadStartsRefused() { return refused.load(std::memory_order_relaxed); }

namespace faults {
void refuseThreadStarts(bool refuse) { refused.store(refuse, std::memory_order_relaxed); }
}  // namespace faults

}  // namespace soundlib
