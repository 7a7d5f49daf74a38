#pragma once
// A sound font of a few hundred bytes, made here: one preset (bank 0,
// program 0) whose one instrument loops a 64-sample sine over the whole
// keyboard. FluidSynth parses it in microseconds, where the system's General
// MIDI font takes milliseconds, so the MIDI fuzz target runs fast.
#include <cstdint>
#include <vector>

std::vector<uint8_t> TinySoundFont();
