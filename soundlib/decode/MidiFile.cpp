/*
 * Works on MIDI files held in memory: it takes them out of a RIFF wrapper, steps through track
 * events and adds up how long a song lasts. walkTrack() stops at the first event that is cut short
 * or invalid and reports how far whole events reached. eventSeconds() runs it over the tracks,
 * gathers their tempo changes in one map and turns the latest tick into seconds. It needs MThd at
 * the start, so an RMID file has to go through unwrapRmid() first.
 */
#include "MidiFile.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace soundlib::midi {

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

TrackWalk walkTrack(const uint8_t* d, std::size_t n, const std::function<void(uint64_t, uint32_t)>& onTempo) {
    TrackWalk w;
    uint64_t tick = 0;
    uint8_t running = 0;
    std::size_t p = 0;
    // A variable-length number; false when the data ends inside it.
    auto number = [&](uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4 && p < n; ++i) {
            const uint8_t b = d[p++];
            // Seven bits a byte, highest first, the top bit meaning more follows: 0x81 0x48 gives
            // 1 * 128 + 72 = 200. A fourth byte with that bit set is refused too.
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0) return true;
        }
        return false;
    };
    while (p < n && !w.ended) {
        uint32_t delta = 0, length = 0;
        if (!number(delta) || p >= n) break;
        uint8_t status = d[p];
        // A byte below 0x80 is already data of an event that reuses the last channel status, so p
        // stays on it; with no such status yet the walk ends.
        if (status & 0x80) ++p;
        else if (running != 0) status = running;
        else break;
        if (status == 0xFF) {
            if (p >= n) break;
            const uint8_t type = d[p++];
            if (!number(length) || length > n - p) break;
            if (type == 0x51 && length == 3 && onTempo)
                onTempo(tick + delta, (uint32_t{d[p]} << 16) | (uint32_t{d[p + 1]} << 8) | d[p + 2]);
            p += length;
            w.ended = type == 0x2F;
        } else if (status == 0xF0 || status == 0xF7) {
            if (!number(length) || length > n - p) break;
            p += length;
        } else if (status > 0xF0) {
            break;
        } else {
            running = status;
            const std::size_t bytes = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (bytes > n - p) break;
            p += bytes;
        }
        tick += delta;
        // Set only once the event is complete, so a break above leaves the result at the end of
        // the last whole event, with the broken one's delta uncounted.
        w.wholeBytes = p;
        w.lastTick = tick;
    }
    return w;
}

bool isRmid(const uint8_t* p, std::size_t n) {
    return n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "RMID", 4) == 0;
}

bool unwrapRmid(std::vector<uint8_t>& bytes) {
    if (!isRmid(bytes.data(), bytes.size())) return true;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::size_t size = le32(&bytes[at + 4]);
        const std::size_t body = at + 8;
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            const std::size_t end = body + std::min(size, bytes.size() - body);
            bytes = std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(end));
            return true;
        }
        if (size > bytes.size() - body) break;
        at = body + size + (size & 1);  // chunks are padded to even lengths
    }
    return false;
}

double eventSeconds(const std::vector<uint8_t>& smf) {
    if (smf.size() < 14 || std::memcmp(smf.data(), "MThd", 4) != 0) return -1.0;
    const std::size_t headerLength = be32(&smf[4]);
    if (headerLength < 6 || headerLength > smf.size() - 8) return -1.0;
    const unsigned division = (unsigned{smf[12]} << 8) | smf[13];
    std::map<uint64_t, uint32_t> tempos;  // tick -> microseconds per quarter
    uint64_t lastTick = 0;
    bool anyTrack = false;
    for (std::size_t at = 8 + headerLength; at + 8 <= smf.size();) {
        const std::size_t length = be32(&smf[at + 4]);
        const std::size_t body = at + 8;
        const std::size_t present = std::min(length, smf.size() - body);
        if (std::memcmp(&smf[at], "MTrk", 4) == 0) {
            anyTrack = true;
            const TrackWalk w =
                walkTrack(&smf[body], present, [&](uint64_t tick, uint32_t us) { tempos.emplace(tick, us); });
            lastTick = std::max(lastTick, w.lastTick);
        }
        at = body + present;
    }
    if (!anyTrack || division == 0) return -1.0;
    if (division & 0x8000) {
        // SMPTE: frames a second (as a negative byte) times ticks a frame.
        const int fps = -static_cast<int8_t>(division >> 8);
        // For 0xE728 the high byte is -25 and the low one 40: 25 * 40 = 1000 ticks a second,
        // whatever the tempo.
        const int perFrame = static_cast<int>(division & 0xFF);
        if (fps <= 0 || perFrame <= 0) return -1.0;
        return static_cast<double>(lastTick) / (fps * perFrame);
    }
    double seconds = 0.0;
    uint64_t tick = 0;
    uint32_t tempo = 500000;
    for (const auto& [at, us] : tempos) {
        // Changes at or after the last tick affect nothing, and stopping here keeps the unsigned
        // lastTick - tick from wrapping.
        if (at >= lastTick) break;
        // At 480 ticks a quarter, 480 ticks at the default 500000 take 0.5 s; a change to 250000
        // makes the next 480 take 0.25 s.
        seconds += static_cast<double>(at - tick) * tempo / 1e6 / division;
        tick = at;
        tempo = us;
    }
    return seconds + static_cast<double>(lastTick - tick) * tempo / 1e6 / division;
}

}  // namespace soundlib::midi
