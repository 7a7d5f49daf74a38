#pragma once
// What reached the sound server: the test sink's monitor ("testsink.monitor"
// of the server PULSE_SERVER names), recorded as float stereo at the mix rate
// on a thread of its own from construction until stop().
//
// A stream made by writePositionCode() says in every frame which of its
// frames it is, whatever gain it is played at, so that a recording shows
// what was heard of it, where it stopped and where it went on.
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class SinkRecorder {
public:
    // Which client records. On PipeWire (KELVARA_SOUND_SERVER=pipewire)
    // `OwnClient` is a native client of its own (pw-record on the server's
    // socket beside PULSE_SERVER's), not a stream of its PulseAudio service,
    // whose data loop all that service's recordings share: a cycle it misses
    // is then missing from one of two recordings made side by side, not from
    // both. On PulseAudio both are the same.
    enum class Client { PulseService, OwnClient };
    explicit SinkRecorder(Client client = Client::PulseService);
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    bool recording() const { return pipe_ != nullptr; }
    // Frames recorded so far (any thread).
    int64_t frames() const { return frames_.load(); }
    // What was recorded so far (a copy), interleaved stereo.
    std::vector<float> snapshot();
    // What was recorded since the last take (all of it the first time),
    // which the recorder then lets go of: a long recording is taken in
    // pieces. frames() still counts every frame.
    std::vector<float> take();
    // Ends the recording and returns it, interleaved stereo.
    std::vector<float> stop();

private:
    pid_t pid_ = -1;
    FILE* pipe_ = nullptr;
    std::mutex mutex_;
    std::vector<float> samples_;
    std::size_t received_ = 0;  // samples, also those taken
    std::atomic<int64_t> frames_{0};
    std::thread reader_;
};

// A stereo float WAV of `seconds` at the mix rate whose frame f carries f:
// right 0.5, left 0.5 * (0.5 + (f mod kPositionPeriod) / kPositionPeriod).
inline constexpr int64_t kPositionPeriod = 65536;
bool writePositionCode(const std::string& path, double seconds);

// One stretch of a recording in which the position-coded stream sounds.
struct HeardStretch {
    int64_t firstRecorded = 0;  // index in the recording
    int64_t lastRecorded = 0;
    int64_t firstFrame = 0;     // the stream's frames heard there
    int64_t lastFrame = 0;
    int64_t largestJump = 0;    // frames skipped or repeated inside it, at most
    int64_t jumpRecorded = -1;  // where in the recording that jump was heard
    int64_t jumpTo = 0;         // the frame heard there
    // The longest silence inside it after which the code went on with the
    // very next frame: nothing skipped or repeated, the sound only held back
    // (a sink that ran out of it, or a graph cycle the server missed). A
    // later skip without a silence that takes the sound back onto the time
    // it kept before such holes, and no further, is not a jump: PipeWire,
    // on a busy machine, now and then makes up for its missed cycle so.
    int64_t largestHole = 0;
};

// The stretches of `recording` (stereo) where the position code sounds,
// separated by at least `gapFrames` of silence. The first frame heard is
// taken as the one nearest to `firstNear`; each later stretch's first frame
// as the one nearest to the end of the stretch before it.
std::vector<HeardStretch> heardStretches(const std::vector<float>& recording, int64_t firstNear, int64_t gapFrames);

// The stretches heard in either of two recordings of the sink made side by
// side (the second best by Client::OwnClient). A recorder on a busy machine
// now and then loses a cycle of what the sink played (its capture missed
// one: a jump forward in its recording only), while what the program
// skipped or repeated is in both. Stretch by stretch, what either heard
// counts: the earlier first frame, the later last, the smaller jump and
// hole. Where the two do not split into the same stretches, the first
// recording's.
std::vector<HeardStretch> heardByEither(const std::vector<float>& first, const std::vector<float>& second,
                                        int64_t firstNear, int64_t gapFrames);

// The longest hole inside a stretch that is the server's, not ours: none on
// PulseAudio. PipeWire's graph, on a busy machine, now and then runs a cycle
// (128 or 256 frames here) without a stream whose data its PulseAudio
// service holds, and plays it a cycle later: a hole of whole cycles with
// nothing lost, which the service reports to no one (a stream it ran out of
// gets an underflow). Allowed there when nothing of ours explains a hole
// (`ownHoleCauses`: the server's underrun notices, renders whose decoder was
// behind), and only shorter than the silence that separates two stretches.
int64_t serverHoleAllowed(uint64_t ownHoleCauses, int64_t gapFrames);

// A clock for a recording that also holds other sound on the left: a stereo
// float WAV whose right channel is 0.25 + 0.5 * (f mod kPositionPeriod) /
// kPositionPeriod at frame f and whose left channel is silent.
bool writeClockCode(const std::string& path, double seconds);

// A stretch where the left channel (the other sound) is silent while the
// clock plays, as frames of the clock.
struct ClockedSilence {
    int64_t fromFrame = 0;  // the clock's frame where the silence began
    int64_t toFrame = 0;    // and where the left channel sounded again
};

// The silences of at least `minFrames` in the left channel of `recording`
// (stereo) after it first sounded, while the clock code plays on the right.
// The clock is read where the left is silent and counted on a frame a frame
// where it sounds (what sounds on the left may reach the right as well).
std::vector<ClockedSilence> songSilences(const std::vector<float>& recording, int64_t minFrames);

}  // namespace testsupport
