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
#include <memory>
#include <string>

#include "Decoder.h"

namespace soundlib {

// nullptr when nothing plays it.
std::unique_ptr<Decoder> openStreamDecoder(const std::string& path);
std::unique_ptr<Decoder> openSongDecoder(const std::string& path);

}  // namespace soundlib
