#pragma once
// The one place that decides which decoder plays a file, for streams and
// songs alike, by what the file holds, whatever it is called
// (ContentSniffer.h). Each file is opened once (SourceFile.h) and read and
// handed to its decoder through that descriptor.
//
// A stream: MPEG audio to libmpg123; FLAC in Ogg to libFLAC; WAV, AIFF,
// FLAC (an ID3v2 tag in front too), Ogg Vorbis and Opus, CAF and the rest
// of libsndfile's to libsndfile, and to FFmpeg if libsndfile refuses;
// anything else to FFmpeg (FfmpegModule.h, loaded then). A module (by
// libopenmpt's header probe, zipped too) or a MIDI file (RMID too) opened as
// a stream plays as one, with its length fixed at open (SongStream.h).
//
// A song: a MIDI file (MThd or RMID) to FluidSynth, a module (zipped too) to
// libopenmpt; anything else is refused from its first bytes, before it is
// read, and so is a song too big for what it is.
#include <cstdint>
#include <memory>
#include <string>

#include "Decoder.h"

namespace soundlib {

// Why a file was refused, for tests and diagnostics (the sound-library
// operations only give no handle).
enum class SourceRefusal : uint8_t {
    None,
    NotARegularFile,  // missing, a folder, a pipe, a device, or it does not open
    Unreadable,       // a read of it failed
    TooLarge,         // bigger than a song of its kind may be
    UnknownContent,   // decided from its first bytes: nothing here plays such a file
    DecoderRefused,   // a decoder took it by its start but cannot play it
};

// nullptr when nothing plays it; then `why` (when given) says why.
std::unique_ptr<Decoder> openStreamDecoder(const std::string& path, SourceRefusal* why = nullptr);
std::unique_ptr<Decoder> openSongDecoder(const std::string& path, SourceRefusal* why = nullptr);

}  // namespace soundlib
