#pragma once
// Audio files the tests, benchmarks and fuzzers make for themselves (tones
// written with libsndfile, a module and a MIDI file built byte by byte), and
// helpers to look at what the engine rendered.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum class FileType { Wav, Flac, Mp3, Ogg };

struct ToneSpec {
    FileType type = FileType::Wav;
    int rate = 44100;
    int channels = 1;
    double seconds = 1.0;
    double frequency = 1000.0;
    double amplitude = 0.5;
    double silenceBefore = 0.0;  // seconds of silence before the tone
    // When not 0: the tone's odd seconds (1-2 s, 3-4 s, ...) are at this
    // frequency instead, so that a picture can tell one second from the next.
    double oddSecondsFrequency = 0.0;
    int bitrateMode = -1;        // MP3: SF_BITRATE_MODE_CONSTANT or _VARIABLE; -1 libsndfile's choice
};

// Writes the tone with libsndfile; false when it could not.
bool writeTone(const std::string& path, const ToneSpec& spec);
// Writes interleaved samples with libsndfile in `format` (SF_FORMAT_* major
// and subtype); false when it could not.
bool writeSamples(const std::string& path, int format, int rate, int channels, const std::vector<float>& samples);
// The samples a tone file holds (channel 0), for comparing with what is heard.
std::vector<float> readChannel0(const std::string& path);

// A 4-channel "M.K." module: one looped sine sample, four notes in channel 0,
// speed 2, 32 rows, then the end (about 1.3 s).
std::vector<uint8_t> buildModule();
// The same module with one note held from the first row to the last of 64
// at speed 6 (about 7.7 s): a sound without a gap of its own anywhere.
std::vector<uint8_t> buildHeldNoteModule();
// A format-0 MIDI file: a piano, three notes of a quarter each at 120 bpm.
std::vector<uint8_t> buildMidi();
// A standard MIDI file of the given format and division (ticks per quarter)
// whose header announces `announcedTracks` and which holds `tracks` (each a
// track's events, without its chunk header).
std::vector<uint8_t> midiFile(int format, int announcedTracks, const std::vector<std::vector<uint8_t>>& tracks);
// One track: a note of `ticks` on `channel` with `program`, then the end.
std::vector<uint8_t> midiNoteTrack(int channel, int program, int note, int ticks);
// A loud, dense General MIDI piece: all 16 channels (drums on 10) at the
// default channel volume, 15 instruments playing four-note chords (60
// voices) on every eighth note at velocities 96-119, with kick, snare and
// crash, for 4 s.
std::vector<uint8_t> buildDenseMidi();
// An MP3 file without its first frame, the LAME info frame the encoder
// writes (after an ID3v2 tag, if any); empty when it has none.
std::vector<uint8_t> withoutInfoFrame(std::vector<uint8_t> mp3);
// `frames` MPEG-1 layer III frames that decode to silence (128 kbit/s mono
// 44.1 kHz, side information and main data all zero), without info frame.
std::vector<uint8_t> silentMp3(std::size_t frames);
// A MIDI file wrapped as RIFF RMID (its "data" chunk, after an INFO list).
std::vector<uint8_t> rmidFile(const std::vector<uint8_t>& midi);
// A zip archive holding one file stored as it is (a zipped module).
std::vector<uint8_t> zipStored(const std::string& name, const std::vector<uint8_t>& bytes);
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);

// Largest absolute sample of interleaved stereo frames [from, to).
float peak(const std::vector<float>& stereo, std::size_t fromFrame, std::size_t toFrame);
// Index of the largest of the 512 bands.
int peakBand(const float* bands);

}  // namespace testsupport
