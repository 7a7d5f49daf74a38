#pragma once
// Test seams: faults the engine's tests make happen on purpose. Not part of
// the sound-library operations.
#include <cstdint>

namespace soundlib::faults {

// While true, every thread the engine would start (decoding, output,
// failover) is refused as the system refuses one it cannot make.
void refuseThreadStarts(bool refuse);

// How many of the engine's threads (output, decoding, failover) the calling
// thread has waited for to end: a query that never waits leaves it as it is.
uint64_t joinsOnThisThread();

}  // namespace soundlib::faults
