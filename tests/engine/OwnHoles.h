#pragma once
// What, from its making on, would make a hole in the sound heard ours: the
// sound server's underrun notices (it ran out of what the engine queued)
// and renders in which a sound's decoder had fallen behind. A test that
// finds a hole inside a stretch heard asks it whether the hole may be the
// server's own (serverHoleAllowed).
#include <cstdint>
#include <string>

#include "Measurements.h"
#include "SinkRecorder.h"

namespace enginetest {

class OwnHoles {
public:
    OwnHoles()
        : underruns_(soundlib::measure::underruns()),
          late_(soundlib::measure::decoderLate()),
          feedGapUs_(soundlib::measure::longestFeedGapUs()) {}
    uint64_t underruns() const { return soundlib::measure::underruns() - underruns_; }
    uint64_t lateRenders() const { return soundlib::measure::decoderLate() - late_; }
    // The longest hole inside a stretch separated by `gapFrames` that may be the server's.
    int64_t allowed(int64_t gapFrames) const {
        return testsupport::serverHoleAllowed(underruns() + lateRenders(), gapFrames);
    }
    std::string describe() const {
        // (The longest wait is kept over the whole process: it tells only
        // when it grew meanwhile.)
        const int64_t gap = soundlib::measure::longestFeedGapUs();
        return "underruns the server reported: " + std::to_string(underruns()) +
               ", renders with the decoder behind: " + std::to_string(lateRenders()) +
               ", longest wait for the feed: " +
               (gap > feedGapUs_ ? std::to_string(gap / 1000) + " ms" : "no longer than before");
    }

private:
    uint64_t underruns_;
    uint64_t late_;
    int64_t feedGapUs_;
};

}  // namespace enginetest
