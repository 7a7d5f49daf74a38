#pragma once
// The moments of the engine's threads that tests watch or disturb: a thread
// about to start, a join, a decode thread's start and end, a decoder's read
// about to begin, a song's file checked before its bytes are read.
//
// The engine calls these functions and holds no definition of them. The
// program links the one that lets everything happen as it would
// (NoEngineEvents.cpp, library kelvara_sound_program); the tests,
// benchmarks and fuzzers link the test seams (seams/SeamEvents.cpp,
// kelvara_sound_seams), whose faults seams/FaultInjection.h sets. So the
// program holds no fault code.
//
// Thread safety: each is called on the thread named, and returns at once in
// the program (the seams may make threadMayStart refuse and
// decoderReadStarting wait, as their tests ask).
namespace soundlib::events {

// Any thread that starts one of the engine's threads: whether it may (false:
// the engine behaves as when the system refuses a thread).
bool threadMayStart();
// The thread that joins one of the engine's threads, before it joins.
void threadJoined();
// A decoding thread's owner when it starts one; the decoding thread itself
// when it has freed what it held and ends.
void decodeThreadStarted();
void decodeThreadEnded();
// A decoding thread before each read of its decoder.
void decoderReadStarting();
// The control thread once a song's file is open and found to be a regular
// file, before its bytes are read.
void songFileChecked(const char* path);

}  // namespace soundlib::events
