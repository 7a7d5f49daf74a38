#pragma once
// What the router needs to know of a MIDI file before FluidSynth plays it:
// the standard MIDI file inside a RIFF RMID wrapper, and how long its
// events last (for a MIDI file played as a stream, whose length must be
// known at open).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace soundlib::midi {

// One track's events, up to its end-of-track event or the first byte that
// makes no sense: the bytes of its whole events, whether it ended with an
// end-of-track event, and the tick of its last whole event; `onTempo` is
// told of each tempo change (tick, microseconds a quarter).
struct TrackWalk {
    std::size_t wholeBytes = 0;
    bool ended = false;
    uint64_t lastTick = 0;
};
TrackWalk walkTrack(const uint8_t* data, std::size_t size,
                    const std::function<void(uint64_t, uint32_t)>& onTempo = {});

// Whether the bytes start like a RIFF RMID file.
bool isRmid(const uint8_t* data, std::size_t size);
// An RMID file becomes the standard MIDI file of its "data" chunk (cut to
// what the file holds); other bytes are left as they are. False when it is
// an RMID file without a data chunk.
bool unwrapRmid(std::vector<uint8_t>& bytes);
// Seconds from the start to the last event of any track, with the file's
// tempo changes (or SMPTE time); -1 when it holds no track. Damage ends a
// track where it begins.
double eventSeconds(const std::vector<uint8_t>& smf);

}  // namespace soundlib::midi
