#pragma once
// What a file is, from its first bytes alone (after an ID3v2 tag, which
// says nothing of what follows it), whatever its name: a header at the start
// first (songs', libsndfile's, FFmpeg's), then MPEG frames (also after a
// little junk), a zip archive, a module by libopenmpt's probe, and the rest.
#include <cstddef>
#include <cstdint>

namespace soundlib {

enum class Content : uint8_t {
    MpegAudio,  // MPEG frames (at the start, or after a little junk): libmpg123
    OggFlac,    // FLAC in Ogg: libFLAC
    Sndfile,    // fLaC, RIFF, OggS, FORM and the other headers libsndfile reads
    Midi,       // MThd, or RIFF RMID
    Zip,        // a zip archive (a zipped module)
    Module,     // a module libopenmpt takes from its header
    Other,      // everything else: FFmpeg's
};

// `head`: the file's first bytes; `body`: the bytes after its ID3v2 tag
// (the same as `head` when it has none); `fileSize`: the whole file's.
Content sniffContent(const uint8_t* head, std::size_t headSize, const uint8_t* body, std::size_t bodySize,
                     uint64_t fileSize);

}  // namespace soundlib
