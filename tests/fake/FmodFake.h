#pragma once
// A recording fake of the sound library for tests: every operation of fmod.h
// is logged with its arguments, and answers with a scripted result.
//
// Log lines look like "FSOUND_Init(44100,32,0)", "FMUSIC_LoadSong(\"/a/b.xm\")",
// "FSOUND_DSP_SetActive(12288,-1)". Results: a queue per operation, used
// first, then the operation's default (see Reset for the defaults), which a
// test can change.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fmodfake {

// Handles the defaults hand out.
constexpr std::intptr_t kStream = 0x1000;
constexpr std::intptr_t kModule = 0x2000;
constexpr std::intptr_t kFftUnit = 0x3000;

// Clears the log, the queues and the spectrum, and restores the defaults:
// every Boolean result true (-1), FSOUND_Stream_OpenFile kStream,
// FMUSIC_LoadSong kModule, FSOUND_Stream_Play 0 (channel 0),
// FSOUND_Stream_GetTime 0, FSOUND_Stream_GetLengthMs 1000,
// FMUSIC_IsFinished false (0), FSOUND_DSP_GetFFTUnit kFftUnit,
// FSOUND_DSP_GetSpectrum nil.
void Reset();

const std::vector<std::string>& Calls();
// Only the operation names, in order.
std::vector<std::string> CallNames();
void ClearCalls();
// Puts a marker line into the log (for ordering against other events).
void Mark(const std::string& text);
// How many logged calls start with `prefix` (e.g. "FSOUND_DSP_GetSpectrum").
int Count(const std::string& prefix);

void SetDefault(const std::string& operation, std::intptr_t result);
void Queue(const std::string& operation, std::initializer_list<std::intptr_t> results);

// What FSOUND_DSP_GetSpectrum returns (nullptr = nil). Not copied: the test keeps it alive.
// Queue("FSOUND_DSP_GetSpectrum", {reinterpret_cast<std::intptr_t>(a), ...}) hands out
// those arrays first, one per call.
void SetSpectrum(const float* spectrum);

}  // namespace fmodfake
