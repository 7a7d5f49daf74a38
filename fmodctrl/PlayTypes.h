#pragma once
// The playback controller's state and the kind of file it holds, one byte each.
#include <cstdint>

enum TPlayState : std::uint8_t {
    psClosed = 0,   // nothing loaded
    psReady = 1,    // a file is loaded and not sounding
    psPlaying = 2,  // the file is sounding
    psPaused = 3,   // the file was paused by Pause
};

enum TPlayKind : std::uint8_t {
    pkNone = 0,    // nothing loaded
    pkStream = 1,  // a sample stream: every file without a module extension
    pkModule = 2,  // a music module or MIDI file (.MOD, .S3M, .XM, .IT, .MID)
};

static_assert(sizeof(TPlayState) == 1 && sizeof(TPlayKind) == 1);
