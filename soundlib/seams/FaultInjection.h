#pragma once
// Test seams: faults the engine's tests make happen on purpose, through the
// engine's events (core/EngineEvents.h, seams/SeamEvents.cpp). Not part of
// the sound-library operations, and not in the program: only what links
// kelvara_sound_seams (tests, benchmarks, fuzzers) has them.
//
// Thread safety: set from the test's own thread; the engine's threads read
// them (atomics, and a mutex around the stalled reads' count).
#include <cstdint>
#include <functional>

namespace soundlib::faults {

// While true, every thread the engine would start (decoding, output,
// failover) is refused as the system refuses one it cannot make.
void refuseThreadStarts(bool refuse);

// How many of the engine's threads (output, decoding, failover) the calling
// thread has waited for to end: a query that never waits leaves it as it is.
uint64_t joinsOnThisThread();

// Decoding threads that have not ended yet (they end on their own once told
// to, and free what they hold when they do).
int decodeThreadsRunning();
// While true, every read of a decoder hangs (as one of a file on a disk or
// network that stopped answering), until it is set false again.
void stallDecoderReads(bool stall);
// How many decoding threads hang in such a read now.
int decoderReadsStalled();

// Called on the control thread each time a song's file has been found to be
// a regular file, before its bytes are read (an empty function: nothing). A
// test puts something else in the path's place there, as another program
// can at any moment.
void onSongFileChecked(std::function<void(const char* path)> hook);

}  // namespace soundlib::faults
