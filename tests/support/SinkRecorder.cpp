#include "SinkRecorder.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "PrivateSoundServer.h"

extern char** environ;

namespace testsupport {

namespace {

// The recorder (parec or pw-record) stands for the sink's device here: on
// a busy machine a recorder that waits for a CPU lets the monitor overrun,
// and the recording loses frames the sink played (a hole or a jump in the
// position code that the program never made). It runs with the real-time
// priority the test servers get, where that is allowed, and its pipe holds
// seconds, not 186 ms, of recording for a reader that waits.
int spawnRecorder(pid_t* pid, const posix_spawn_file_actions_t* actions, const char* const* argv,
                  char* const* env) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sched_param param{};
    param.sched_priority = 4;
    posix_spawnattr_setschedpolicy(&attr, SCHED_RR);
    posix_spawnattr_setschedparam(&attr, &param);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSCHEDULER);
    int rc = posix_spawnp(pid, argv[0], actions, &attr, const_cast<char**>(argv), env);
    posix_spawnattr_destroy(&attr);
    if (rc == EPERM) rc = posix_spawnp(pid, argv[0], actions, nullptr, const_cast<char**>(argv), env);
    return rc;
}

// The PipeWire socket of the server PULSE_SERVER names: start-sound-server
// puts it beside the PulseAudio one ("unix:DIR/native" and DIR/pipewire-0).
std::string pipeWireSocket() {
    const char* pulse = std::getenv("PULSE_SERVER");
    if (pulse == nullptr) return {};
    std::string path = pulse;
    if (path.rfind("unix:", 0) == 0) path.erase(0, 5);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash) + "/pipewire-0";
}

}  // namespace

SinkRecorder::SinkRecorder(Client client) {
    const bool own = client == Client::OwnClient && PrivateSoundServer::PipeWireChosen();
    // pw-record finds the server by PIPEWIRE_REMOTE (a socket's path), set
    // in its environment only: this process's is shared with its threads.
    std::vector<std::string> ownEnv;
    std::vector<char*> env;
    if (own) {
        const std::string socket = pipeWireSocket();
        if (socket.empty()) return;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("PIPEWIRE_REMOTE=", 0) != 0) ownEnv.emplace_back(*e);
        ownEnv.push_back("PIPEWIRE_REMOTE=" + socket);
        for (auto& e : ownEnv) env.push_back(e.data());
        env.push_back(nullptr);
    }
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // as much as an unprivileged pipe may hold
    const char* parec[] = {"parec", "--device=testsink.monitor", "--latency-msec=10", "--format=float32le",
                           "--rate=44100", "--channels=2", "--raw", nullptr};
    // (Raw float frames on stdout, from the sink's monitor ports.)
    const char* pwRecord[] = {"pw-record", "--target=testsink", "--properties={ stream.capture.sink=true }",
                              "--latency=10ms", "--format=f32", "--rate=44100", "--channels=2", "-", nullptr};
    const char* const* argv = own ? pwRecord : parec;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = spawnRecorder(&pid_, &actions, argv, own ? env.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = -1;
        return;
    }
    pipe_ = ::fdopen(fds[0], "r");
    samples_.reserve(44100 * 2 * 20);
    reader_ = std::thread([this] {
        float buf[2048];
        std::size_t n;
        while ((n = std::fread(buf, sizeof(float), 2048, pipe_)) > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            samples_.insert(samples_.end(), buf, buf + n);
            received_ += n;
            frames_.store(static_cast<int64_t>(received_ / 2));
        }
    });
}

SinkRecorder::~SinkRecorder() { stop(); }

std::vector<float> SinkRecorder::snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<float> copy = samples_;
    copy.resize(copy.size() / 2 * 2);
    return copy;
}

std::vector<float> SinkRecorder::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t whole = samples_.size() / 2 * 2;
    std::vector<float> piece(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(whole));
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(whole));
    return piece;
}

std::vector<float> SinkRecorder::stop() {
    if (pipe_ == nullptr) return samples_;
    // parec and pw-record end on SIGTERM; the pipe then closes and the reader finishes.
    ::kill(pid_, SIGTERM);
    reader_.join();
    ::waitpid(pid_, nullptr, 0);
    std::fclose(pipe_);
    pipe_ = nullptr;
    samples_.resize(samples_.size() / 2 * 2);
    return samples_;
}

namespace {

// A stereo float WAV at the mix rate whose frame f is (left(f), right(f)).
template <typename Frame>
bool writeStereo(const std::string& path, double seconds, Frame frame) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    const auto frames = static_cast<sf_count_t>(seconds * 44100);
    std::vector<float> data(static_cast<std::size_t>(frames) * 2);
    for (sf_count_t i = 0; i < frames; ++i) {
        const double frac = static_cast<double>(i % kPositionPeriod) / kPositionPeriod;
        frame(frac, data[static_cast<std::size_t>(2 * i)], data[static_cast<std::size_t>(2 * i + 1)]);
    }
    const bool ok = sf_writef_float(f, data.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

}  // namespace

bool writePositionCode(const std::string& path, double seconds) {
    return writeStereo(path, seconds, [](double frac, float& l, float& r) {
        l = static_cast<float>(0.5 * (0.5 + frac));
        r = 0.5f;
    });
}

std::vector<HeardStretch> heardStretches(const std::vector<float>& recording, int64_t firstNear, int64_t gapFrames) {
    std::vector<HeardStretch> out;
    const auto frames = static_cast<int64_t>(recording.size() / 2);
    // The frame whose code recorded frame i holds nearest to `expected`;
    // -1 where it is too quiet to read (far into a fade).
    auto frameAt = [&](int64_t i, int64_t expected) -> int64_t {
        const double l = recording[static_cast<std::size_t>(2 * i)];
        const double r = recording[static_cast<std::size_t>(2 * i + 1)];
        if (r < 0.02) return -1;
        const double code = std::fmod(l / r - 0.5 + 1.0, 1.0) * kPositionPeriod;
        const auto turns = std::llround((static_cast<double>(expected) - code) / kPositionPeriod);
        return std::llround(static_cast<double>(turns) * kPositionPeriod + code);
    };
    int64_t silentFor = gapFrames;
    int64_t near = firstNear;
    // Frames the current stretch was held back by its holes: a skip without
    // a silence that takes the sound back onto the time it kept before them
    // (no further) is the server making up for its own hole, not a jump.
    int64_t heldBack = 0;
    for (int64_t i = 0; i < frames; ++i) {
        const bool fresh = silentFor >= gapFrames || out.empty();
        const int64_t expected = fresh ? near : out.back().lastFrame + 1 + silentFor;
        int64_t frame = frameAt(i, expected);
        if (frame < 0) {
            ++silentFor;
            continue;
        }
        // One frame off the code between two that go on from each other is
        // a frame the server's graph changed (PipeWire, on a loaded machine,
        // once gave both channels the same value), not frames skipped.
        if (!fresh && silentFor == 0 && frame != expected && i + 1 < frames && frameAt(i + 1, expected + 1) == expected + 1)
            frame = expected;
        if (fresh) {
            out.push_back({i, i, frame, frame, 0});
            heldBack = 0;
        } else {
            HeardStretch& s = out.back();
            const int64_t jump = frame - (s.lastFrame + 1 + silentFor);
            if (silentFor > 0 && frame == s.lastFrame + 1) {
                s.largestHole = std::max(s.largestHole, silentFor);
                heldBack += silentFor;
            } else if (silentFor == 0 && jump > 0 && jump <= heldBack) {
                heldBack -= jump;
            } else if (std::llabs(jump) > s.largestJump) {
                s.largestJump = std::llabs(jump);
                s.jumpRecorded = i;
                s.jumpTo = frame;
            }
            s.lastRecorded = i;
            s.lastFrame = frame;
        }
        near = frame;
        silentFor = 0;
    }
    return out;
}

std::vector<HeardStretch> heardByEither(const std::vector<float>& first, const std::vector<float>& second,
                                        int64_t firstNear, int64_t gapFrames) {
    std::vector<HeardStretch> a = heardStretches(first, firstNear, gapFrames);
    const std::vector<HeardStretch> b = heardStretches(second, firstNear, gapFrames);
    if (a.size() != b.size()) return a;
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i].firstFrame = std::min(a[i].firstFrame, b[i].firstFrame);
        a[i].lastFrame = std::max(a[i].lastFrame, b[i].lastFrame);
        if (b[i].largestJump < a[i].largestJump) {
            a[i].largestJump = b[i].largestJump;
            a[i].jumpRecorded = b[i].jumpRecorded;
            a[i].jumpTo = b[i].jumpTo;
        }
        a[i].largestHole = std::min(a[i].largestHole, b[i].largestHole);
    }
    return a;
}

int64_t serverHoleAllowed(uint64_t ownHoleCauses, int64_t gapFrames) {
    return PrivateSoundServer::PipeWireChosen() && ownHoleCauses == 0 ? gapFrames - 1 : 0;
}

bool writeClockCode(const std::string& path, double seconds) {
    return writeStereo(path, seconds, [](double frac, float& l, float& r) {
        l = 0.0f;
        r = static_cast<float>(0.25 + 0.5 * frac);
    });
}

std::vector<ClockedSilence> songSilences(const std::vector<float>& recording, int64_t minFrames) {
    std::vector<ClockedSilence> out;
    const auto frames = static_cast<int64_t>(recording.size() / 2);
    int64_t clock = -1;  // the clock's frame at the recorded frame, once it plays
    bool sounded = false;
    // The silence under way: where it began in the recording, and the clock
    // there. Counted on from the last reading, that clock lags by whatever
    // the recording lost meanwhile, so the first reading inside the silence
    // dates its start again, counting back the recorded frames in between.
    int64_t quietIndex = -1;
    int64_t quietSince = -1;
    bool quietDated = false;
    for (int64_t i = 0; i < frames; ++i) {
        const double l = recording[static_cast<std::size_t>(2 * i)];
        const double r = recording[static_cast<std::size_t>(2 * i + 1)];
        const bool quiet = std::fabs(l) <= 1e-3;
        // The code is read off only where nothing else sounds at all: what
        // sounds on the left reaches the right channel too (a module's left
        // channels are not panned hard), and even at -60 dB it would move
        // the code by a millisecond. Elsewhere the clock counts on.
        bool read = false;
        if (std::fabs(l) <= 1e-7 || clock < 0) {
            if (r < 0.2) continue;  // the right silent as well: the clock is not playing
            const double code = (r - 0.25) / 0.5 * kPositionPeriod;
            const int64_t expected = clock < 0 ? 0 : clock + 1;
            const auto turns = std::llround((static_cast<double>(expected) - code) / kPositionPeriod);
            clock = std::llround(static_cast<double>(turns) * kPositionPeriod + code);
            read = true;
        } else {
            ++clock;  // the clock plays on, a frame a frame
        }
        if (!quiet) {
            if (sounded && quietSince >= 0 && clock - quietSince >= minFrames) out.push_back({quietSince, clock});
            sounded = true;
            quietSince = -1;
        } else if (sounded && quietSince < 0) {
            quietIndex = i;
            quietSince = clock;
            quietDated = read;
        } else if (sounded && read && !quietDated) {
            quietSince = clock - (i - quietIndex);
            quietDated = true;
        }
    }
    return out;
}

}  // namespace testsupport
