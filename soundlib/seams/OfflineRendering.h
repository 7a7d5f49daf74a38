#pragma once
// Deterministic rendering for the engine's tests: instead of an output
// device, the caller renders the mix on demand, frame by frame, with a
// simulated output latency. Not part of the sound-library operations.
//
// Use: select(true) before FSOUND_Init; then render() as the "sound server"
// would ask for frames. Decoding still runs ahead on the decode threads;
// render() waits (bounded) for them, so the result does not depend on timing.
#include <cstdint>
#include <vector>

namespace soundlib::offline {

// Chooses offline rendering for the next FSOUND_Init (false: the output set
// with FSOUND_SetOutput).
void select(bool offline);
// Renders `frames` frames; false when the engine is not initialised offline.
bool render(int64_t frames);
// How many of the frames rendered count as still queued in the sound server
// (not heard yet).
void setLatency(int64_t frames);
int64_t framesRendered();
// The stereo frames rendered since the last call, interleaved.
std::vector<float> takeRendered();

}  // namespace soundlib::offline
