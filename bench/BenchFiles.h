#pragma once
// The audio files the benchmarks play and decode, made on the spot: a piece
// of music (a WAV given by the caller, e.g. synthesised with sox, or else a
// stereo sine) written as WAV, MP3, FLAC and Ogg Vorbis, a module and a MIDI
// file built byte by byte.
#include <string>

namespace benchfiles {

struct Set {
    std::string wav, mp3, flac, ogg, mod, mid;
    double seconds = 0.0;  // length of the music
};

// Writes the set into `dir`. `source`: a sound file to take the music from,
// or empty for `seconds` of a 440 Hz sine. False (with a message on stderr)
// when a file could not be written.
bool make(const std::string& dir, const std::string& source, double seconds, Set& out);

// A mono 44100 Hz WAV of silence with tone bursts of `frequency` Hz,
// amplitude `amplitude`, `burstSeconds` long, starting at sine phase 0 at
// 1 s, 2 s, ... up to `count` bursts; the file lasts count + 1 seconds.
bool writeBursts(const std::string& path, int count, double frequency, double amplitude, double burstSeconds);

}  // namespace benchfiles
