#pragma once
// Test seams: faults the engine's tests make happen on purpose. Not part of
// the sound-library operations.
namespace soundlib::faults {

// While true, every thread the engine would start (decoding, output,
// failover) is refused as the system refuses one it cannot make.
void refuseThreadStarts(bool refuse);

}  // namespace soundlib::faults
