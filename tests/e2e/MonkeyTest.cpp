// The GUI monkey: the real program (under scripts/soak, its AddressSanitizer
// + UBSan build) driven at random as an impatient user would, for
// KELVARA_MONKEY_MINUTES: clicks on every control, Alt+S and Alt+P, opens of
// good, bad and missing files through the real dialog (and dialogs left with
// Escape), files left to play out, and a sound server of its own killed and
// started again, or stopped for a few seconds (SIGSTOP) and let go on.
//
// It fails on
//   - the program ending before it is closed (a crash), a sanitizer's report
//     on its error output, an exit code other than 0 when it is closed;
//   - the window not answering a ping (_NET_WM_PING) for 2 s;
//   - sound at the sink while the controller's state says silence (ready,
//     paused, closed), beyond kStateGraceMs after a change and the stall
//     window after the server goes on; silence while it says a tone plays,
//     beyond the server's wake-up (kWakeUpMs after a start, kRestartGraceMs
//     after the server came back);
//   - the resident memory growing after the first minutes (not judged for
//     a program built with AddressSanitizer: see JudgeMemory).
// Every finding is printed with the seed and the actions before it, so that
// the run can be repeated: KELVARA_MONKEY_SEED (default 1).
// KELVARA_MONKEY_STALLS=0 leaves the stalls out, KELVARA_MONKEY_KILLS=0 the
// kills; KELVARA_MONKEY_REPORT names a file for the report.
//
// Needs a display (scripts/with-test-services, which scripts/soak uses);
// starts its own sound server (PulseAudio, or PipeWire as
// KELVARA_SOUND_SERVER says).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Desktop.h"
#include "Episode.h"
#include "PrivateSoundServer.h"
#include "ProgramProbe.h"
#include "RunLog.h"
#include "SinkRecorder.h"
#include "TempDir.h"
#include "TestMedia.h"

using namespace desktop;
using namespace windowlayout;

namespace {

using Clock = std::chrono::steady_clock;

// After the controller's state changes: what was queued still sounds, or the
// server takes a moment to start.
constexpr int kStateGraceMs = 700;
// A tone that should sound may take this long to be heard after its start.
constexpr int kWakeUpMs = 1000;
// After a stopped server goes on: what it held from before the stop plays.
constexpr int kStallWindowMs = 1500;
// After a killed server is back: the engine finds it again on its own.
constexpr int kRestartGraceMs = 3000;
// How long a wrong sound or a wrong silence must last to be a finding.
constexpr int kWrongSoundMs = 400;
constexpr int kWrongSilenceMs = 1000;
constexpr int kPingTimeoutMs = 2000;
constexpr float kSoundLevel = 0.05f;  // the tones are at 0.5

// The program is built as this test is.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedProgram = true;
#else
constexpr bool kSanitizedProgram = false;
#endif

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

double EnvDouble(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atof(v) : fallback;
}

enum class Kind { Tone, Song, Bad, Missing };

struct Media {
    std::string path;
    Kind kind;
};

const char* StateName(int64_t state) {
    switch (state) {
        case 0: return "closed";
        case 1: return "ready";
        case 2: return "playing";
        case 3: return "paused";
        default: return "unknown";
    }
}

class Monkey : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: run through scripts/soak";
        if (!PrivateSoundServer::Available()) GTEST_SKIP() << "the sound server KELVARA_SOUND_SERVER names is not installed";
        minutes_ = EnvDouble("KELVARA_MONKEY_MINUTES", 2.0);
        seed_ = static_cast<unsigned>(EnvInt("KELVARA_MONKEY_SEED", 1));
        stalls_ = EnvInt("KELVARA_MONKEY_STALLS", 1) != 0;
        kills_ = EnvInt("KELVARA_MONKEY_KILLS", 1) != 0;
        log_ = std::make_unique<RunLog>(seed_);
        random_.seed(seed_);
        MakeFiles();
        ASSERT_TRUE(server_.Start()) << "the private sound server did not start";
        // The recorder (parec) reaches the same server.
        server_.UseInThisProcess();
        recorder_ = std::make_unique<testsupport::SinkRecorder>();
        app_ = Process({KELVARA_BINARY}, "", {"QT_QPA_PLATFORM=xcb", "PULSE_SERVER=" + server_.Address()}, stderrPath_);
        window_ = FindWindow("^Kelvara$", 60000);
        ASSERT_FALSE(window_.empty()) << "the window did not appear";
        probe_ = std::make_unique<ProgramProbe>(KELVARA_BINARY, app_.Pid());
        ASSERT_TRUE(probe_->ok()) << "the program's counters cannot be read";
    }

    void MakeFiles() {
        auto tone = [&](const char* name, testsupport::FileType type, double seconds) {
            testsupport::ToneSpec spec;
            spec.type = type;
            spec.channels = 2;
            spec.seconds = seconds;
            spec.frequency = 440.0;
            const std::string path = dir_.file(name);
            ASSERT_TRUE(testsupport::writeTone(path, spec)) << path;
            media_.push_back({path, Kind::Tone});
        };
        tone("long.wav", testsupport::FileType::Wav, 40.0);
        tone("tone.mp3", testsupport::FileType::Mp3, 12.0);
        tone("tone.ogg", testsupport::FileType::Ogg, 8.0);
        tone("tone.flac", testsupport::FileType::Flac, 6.0);
        tone("short.wav", testsupport::FileType::Wav, 1.5);  // plays out between two actions
        auto bytes = [&](const char* name, const std::vector<uint8_t>& b, Kind kind) {
            const std::string path = dir_.file(name);
            ASSERT_TRUE(testsupport::writeBytes(path, b)) << path;
            media_.push_back({path, kind});
        };
        bytes("song.mod", testsupport::buildModule(), Kind::Song);
        bytes("dense.mid", testsupport::buildDenseMidi(), Kind::Song);
        std::mt19937 noise(7);
        std::vector<uint8_t> random(65536);
        for (auto& b : random) b = static_cast<uint8_t>(noise());
        bytes("noise.mp3", random, Kind::Bad);
        bytes("noise.mod", random, Kind::Bad);
        bytes("empty.ogg", {}, Kind::Bad);
        bytes("header-only.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6}, Kind::Bad);
        const std::string text = "not a sound at all\n";
        bytes("text.flac", std::vector<uint8_t>(text.begin(), text.end()), Kind::Bad);
        media_.push_back({dir_.file("missing.mp3"), Kind::Missing});
        media_.push_back({dir_.file("gone/away.mod"), Kind::Missing});
        stderrPath_ = dir_.file("kelvara.stderr");
    }

    // ---- the server, from the acting thread ----

    bool ServerUp() const { return !killed_.load() && !frozen_.load(); }

    void KillServer() {
        log_->Action("server killed");
        log_->Count("server kills");
        {
            std::lock_guard<std::mutex> lock(recorderMutex_);
            recorder_.reset();
        }
        killed_ = true;
        frozen_ = false;
        server_.Kill();
        restartAt_ = Clock::now() + Ms(Uniform(300, 3000));
    }

    void FreezeServer() {
        const int ms = Uniform(1000, 8000);
        log_->Action("server stopped (SIGSTOP) for " + std::to_string(ms) + " ms");
        log_->Count("server stalls");
        log_->Count("server stall ms", ms);
        server_.Freeze();
        frozen_ = true;
        thawAt_ = Clock::now() + Ms(ms);
    }

    void TendServer() {
        if (frozen_ && Clock::now() >= thawAt_) {
            server_.Thaw();
            log_->Action("server goes on (SIGCONT)");
            JudgeFrom(Clock::now() + Ms(kStallWindowMs));
            frozen_ = false;
        }
        if (killed_ && Clock::now() >= restartAt_) {
            const bool started = server_.Start();
            log_->Action(started ? "server started again" : "server did not start again");
            if (!started) {
                restartAt_ = Clock::now() + Ms(1000);
                return;
            }
            {
                std::lock_guard<std::mutex> lock(recorderMutex_);
                recorder_ = std::make_unique<testsupport::SinkRecorder>();
            }
            JudgeFrom(Clock::now() + Ms(kRestartGraceMs));
            killed_ = false;
        }
    }

    // ---- the watchers ----

    // What reaches the sink against what the controller's state says, every
    // 50 ms; the memory every 5 s.
    void WatchSound() {
        int64_t changes = probe_->PlayStateChanges();
        Episode wrongSound(*log_, kWrongSoundMs), wrongSilence(*log_, kWrongSilenceMs);
        auto lastMemory = Clock::now() - Ms(10000);
        while (!stop_) {
            std::this_thread::sleep_for(Ms(50));
            const auto now = Clock::now();
            if (now - lastMemory >= Ms(5000)) {
                lastMemory = now;
                std::lock_guard<std::mutex> lock(memoryMutex_);
                memory_.push_back({log_->Seconds(), probe_->ResidentKiB()});
            }
            std::vector<float> piece;
            {
                std::lock_guard<std::mutex> lock(recorderMutex_);
                if (recorder_) piece = recorder_->take();
            }
            const int64_t state = probe_->PlayState();
            const int64_t nowChanges = probe_->PlayStateChanges();
            if (nowChanges != changes) {
                changes = nowChanges;
                JudgeFrom(now + Ms(state == 2 ? kWakeUpMs : kStateGraceMs));
                wrongSound.End(std::string("the state became ") + StateName(state));
                wrongSilence.End(std::string("the state became ") + StateName(state));
            }
            // Nothing to judge: the server is away or stopped (no recording
            // comes), or something just changed.
            if (piece.empty() || state < 0 || !ServerUp() || now < judgeFrom_.load()) {
                const char* why = !ServerUp() ? "the server was stopped or killed" : "a pause in the judging";
                wrongSound.End(why);
                wrongSilence.End(why);
                continue;
            }
            float loudest = 0.0f;
            for (float x : piece) loudest = std::max(loudest, std::fabs(x));
            const bool sound = loudest > kSoundLevel;
            const int pieceMs = static_cast<int>(piece.size() / 2 * 1000 / 44100);
            const bool toneLoaded = loaded_.load() == static_cast<int>(Kind::Tone);
            wrongSound.Go(state != 2 && sound, pieceMs, [&] {
                return std::string("sound at the sink while the controller's state is ") + StateName(state) +
                       " (peak " + std::to_string(loudest) + ")";
            });
            wrongSilence.Go(state == 2 && toneLoaded && !sound, pieceMs,
                            [] { return std::string("silence at the sink while the controller's state is playing a tone"); });
            if (state == 2 && toneLoaded) log_->Count("ms judged where a tone plays", pieceMs);
            if (state != 2) log_->Count("ms judged where all should be silent", pieceMs);
        }
        wrongSound.End("the run ended");
        wrongSilence.End("the run ended");
    }

    // A ping every 500 ms; a window that does not answer within 2 s is a finding.
    void WatchWindow() {
        Episode unanswered(*log_, kPingTimeoutMs - 1);
        while (!stop_) {
            const int ms = PingMs(window_, kPingTimeoutMs);
            if (stop_) break;
            log_->Count("pings");
            unanswered.Go(ms < 0, ms < 0 ? kPingTimeoutMs : 0,
                          [] { return std::string("the window did not answer a ping within 2 s"); });
            if (ms >= 0) {
                int64_t longest = longestPingMs_.load();
                while (ms > longest && !longestPingMs_.compare_exchange_weak(longest, ms)) {
                }
            }
            std::this_thread::sleep_for(Ms(500));
        }
        unanswered.End("the run ended");
    }

    // ---- the actions ----

    void ClickSpot(const Spot& spot) {
        log_->Action(std::string("click ") + std::string(spot.name));
        log_->Count(std::string("click ") + std::string(spot.name));
        Click(window_, spot);
    }

    void OpenThroughDialog(const Media& m) {
        const char* kinds[] = {"good tone", "good song", "bad", "missing"};
        log_->Action(std::string("open ") + kinds[static_cast<int>(m.kind)] + " " + m.path);
        log_->Count("opens");
        log_->Count(std::string("opens of ") + kinds[static_cast<int>(m.kind)] + " files");
        if (!OpenFile(window_, m.path)) {
            log_->Count("dialogs that did not come or go");
            log_->Action("  the dialog did not come or did not close: Escape");
            LeaveDialog();
            return;
        }
        // The program loads the file before it answers anything sent after
        // the dialog closed: the state read now is the load's.
        PingMs(window_, kPingTimeoutMs);
        const int64_t state = probe_->PlayState();
        loaded_ = state == 1 ? static_cast<int>(m.kind) : -1;
        log_->Action(std::string("  now ") + StateName(state));
        if ((m.kind == Kind::Tone || m.kind == Kind::Song) && state != 1 && ServerUp())
            log_->Finding("a good file did not load (" + m.path + ")");
        if ((m.kind == Kind::Bad || m.kind == Kind::Missing) && state != 0)
            log_->Finding("a bad or missing file was taken (" + m.path + ")");
    }

    void CancelDialog() {
        log_->Action("open, then Escape");
        log_->Count("dialogs cancelled");
        const std::string dialog = OpenFileDialog(window_);
        if (dialog.empty()) {
            log_->Count("dialogs that did not come or go");
            LeaveDialog();
            return;
        }
        Key(dialog, "Escape");
        WindowGone(dialog);
    }

    // A dialog left open by a failed step is closed.
    void LeaveDialog() {
        std::string out;
        desktop::Run({"xdotool", "search", "--onlyvisible", "--name", "."}, &out);
        std::istringstream lines(out);
        for (std::string id; std::getline(lines, id);) {
            if (id.empty() || id == window_) continue;
            std::string name;
            desktop::Run({"xdotool", "getwindowname", id}, &name);
            if (!name.empty() && name != "\n") {
                Key(id, "Escape");
                WindowGone(id, 3000);
            }
        }
    }

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    static Clock::duration Ms(int ms) { return std::chrono::milliseconds(ms); }
    // No judging of the sound before `until` (from either thread).
    void JudgeFrom(Clock::time_point until) {
        Clock::time_point now = judgeFrom_.load();
        while (until > now && !judgeFrom_.compare_exchange_weak(now, until)) {
        }
    }

    void Act() {
        struct Action {
            int weight;
            std::function<void()> run;
        };
        const auto pick = [&](Kind kind) {
            std::vector<const Media*> of;
            for (const Media& m : media_)
                if (m.kind == kind) of.push_back(&m);
            return *of[static_cast<std::size_t>(Uniform(0, static_cast<int>(of.size()) - 1))];
        };
        const Action actions[] = {
            {18, [&] { ClickSpot(kPlay); }},
            {14, [&] { ClickSpot(kPause); }},
            {8, [&] { ClickSpot(kStop); }},
            {5, [&] { ClickSpot(kToggle); }},
            {2, [&] { ClickSpot(kSpectrumRadio); }},
            {2, [&] { ClickSpot(kOtherRadio); }},
            {2, [&] { ClickSpot(kBothRadio); }},
            {3, [&] { ClickSpot(kScaleBox); }},
            {2,
             [&] {
                 log_->Action("key alt+s");
                 log_->Count("keys");
                 Key(window_, "alt+s");
             }},
            {2,
             [&] {
                 log_->Action("key alt+p");
                 log_->Count("keys");
                 Key(window_, "alt+p");
             }},
            {11, [&] { OpenThroughDialog(pick(Kind::Tone)); }},
            {3, [&] { OpenThroughDialog(pick(Kind::Song)); }},
            {5, [&] { OpenThroughDialog(pick(Kind::Bad)); }},
            {3, [&] { OpenThroughDialog(pick(Kind::Missing)); }},
            {2, [&] { CancelDialog(); }},
            // Listening a while: what a tone that plays sounds like is judged
            // only once it had time to start.
            {16,
             [&] {
                 const int ms = Uniform(1000, 6000);
                 log_->Action("wait " + std::to_string(ms) + " ms");
                 std::this_thread::sleep_for(Ms(ms));
             }},
            {kills_ ? 3 : 0, [&] {
                 if (!killed_) KillServer();
             }},
            {stalls_ ? 3 : 0, [&] {
                 if (ServerUp()) FreezeServer();
             }},
        };
        int total = 0;
        for (const Action& a : actions) total += a.weight;
        int r = Uniform(0, total - 1);
        for (const Action& a : actions) {
            if (r < a.weight) {
                a.run();
                return;
            }
            r -= a.weight;
        }
    }

    // ---- the end ----

    std::string ErrorOutput() const {
        std::ifstream in(stderrPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void Report(const std::string& exit, const std::string& memoryVerdict) {
        std::ostringstream r;
        r << "monkey: " << minutes_ << " minutes, seed " << seed_ << ", server " << (std::getenv("KELVARA_SOUND_SERVER") ? std::getenv("KELVARA_SOUND_SERVER") : "pulseaudio")
          << (stalls_ ? "" : ", no stalls") << (kills_ ? "" : ", no kills") << "\n";
        r << "  actions: " << log_->Actions().size() << "\n";
        for (const auto& [figure, value] : log_->Figures()) r << "  " << figure << ": " << value << "\n";
        r << "  longest ping answer: " << longestPingMs_.load() << " ms\n";
        r << "  resident memory (MB) by minute:";
        {
            std::lock_guard<std::mutex> lock(memoryMutex_);
            double nextMinute = 0.0;
            for (const auto& [t, kib] : memory_)
                if (t >= nextMinute) {
                    r << " " << static_cast<int>(t / 60) << ":" << (kib / 1024);
                    nextMinute += 60.0;
                }
            if (!memory_.empty()) r << " (end " << memory_.back().second / 1024 << ")";
        }
        r << "\n  memory: " << memoryVerdict << "\n";
        r << "  exit: " << exit << "\n";
        const auto findings = log_->Findings();
        r << "  findings: " << findings.size() << "\n";
        for (const std::string& f : findings) r << "  - " << f;
        std::printf("%s", r.str().c_str());
        if (const char* path = std::getenv("KELVARA_MONKEY_REPORT")) {
            std::ofstream(std::string(path) + ".program-stderr.txt") << ErrorOutput();
            std::ofstream out(path);
            out << r.str() << "\n  resident memory every 5 s (s: MB):";
            {
                std::lock_guard<std::mutex> lock(memoryMutex_);
                for (const auto& [t, kib] : memory_) out << " " << static_cast<int>(t) << ":" << kib / 1024;
            }
            out << "\n\n  all actions:\n";
            for (const std::string& a : log_->Actions()) out << "    " << a << "\n";
        }
    }

    // The memory after the first minutes (a third of the run, at most 3
    // minutes) against its last quarter, each the median of its samples:
    // growth beyond 16 MB and 10 % is a finding. Runs of less than 6
    // minutes are not judged, and neither is a program built with
    // AddressSanitizer (as this test is, then): its resident memory also
    // holds the sanitizer's record of every distinct call stack that
    // allocated or freed (its StackDepot), which only grows, by some 7 MB a
    // minute here, as the frames of libraries built without frame pointers
    // make most stacks distinct. scripts/soak --plain judges the memory.
    std::string JudgeMemory() {
        std::lock_guard<std::mutex> lock(memoryMutex_);
        const double end = memory_.empty() ? 0.0 : memory_.back().first;
        if (end < 6 * 60) return "not judged: the run is shorter than 6 minutes";
        if (kSanitizedProgram) return "not judged under AddressSanitizer (scripts/soak --plain judges it)";
        const double settled = std::min(180.0, end / 3);
        // Medians: a song that plays holds tens of MB while it does.
        auto median = [&](double from, double to) {
            std::vector<long> in;
            for (const auto& [t, k] : memory_)
                if (t >= from && t <= to) in.push_back(k);
            if (in.empty()) return 0L;
            std::nth_element(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(in.size() / 2), in.end());
            return in[in.size() / 2];
        };
        const long early = median(settled - 60.0, settled + 60.0);
        const long late = median(end - (end - settled) / 4, end);
        std::ostringstream v;
        v << "median " << early / 1024 << " MB around " << static_cast<int>(settled) << " s, " << late / 1024
          << " MB in the last quarter";
        if (late - early > std::max<long>(16 * 1024, early / 10)) {
            log_->Finding("the resident memory grew after the first minutes: " + v.str());
            return v.str() + ": GROWS";
        }
        return v.str() + ": holds";
    }

    testsupport::TempDir dir_{"monkey"};
    std::vector<Media> media_;
    std::string stderrPath_;
    double minutes_ = 2.0;
    unsigned seed_ = 1;
    bool stalls_ = true;
    bool kills_ = true;
    std::mt19937 random_;
    std::unique_ptr<RunLog> log_;

    PrivateSoundServer server_;
    std::atomic<bool> killed_{false};
    std::atomic<bool> frozen_{false};
    Clock::time_point restartAt_{};
    Clock::time_point thawAt_{};
    std::mutex recorderMutex_;
    std::unique_ptr<testsupport::SinkRecorder> recorder_;

    Process app_;
    std::string window_;
    std::unique_ptr<ProgramProbe> probe_;
    std::atomic<int> loaded_{-1};  // the Kind of the file loaded, -1: none
    std::atomic<Clock::time_point> judgeFrom_{Clock::now()};
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> longestPingMs_{0};
    mutable std::mutex memoryMutex_;
    std::vector<std::pair<double, long>> memory_;  // (s, KiB)
};

TEST_F(Monkey, RandomUseWithServerKillsAndStallsNeverCrashesHangsOrSoundsWrong) {
    std::printf("monkey: %.1f minutes, seed %u%s%s\n", minutes_, seed_, stalls_ ? "" : ", no stalls",
                kills_ ? "" : ", no kills");
    std::fflush(stdout);
    std::thread sound([this] { WatchSound(); });
    std::thread window([this] { WatchWindow(); });
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(minutes_ * 60000));
    std::string exit = "closed";
    // First every good file once, played for a moment: what the libraries
    // set up on first use (the sound font, above all) is then in the memory
    // that later minutes are judged against.
    for (const Media& m : media_) {
        if (m.kind != Kind::Tone && m.kind != Kind::Song) continue;
        OpenThroughDialog(m);
        ClickSpot(kPlay);
        std::this_thread::sleep_for(Ms(1500));
    }
    ClickSpot(kStop);
    while (Clock::now() < end) {
        TendServer();
        if (!app_.Running()) break;
        Act();
        std::this_thread::sleep_for(Ms(Uniform(50, 600)));
    }
    const bool crashed = !app_.Running();
    if (crashed) log_->Finding("the program ended by itself");
    // The end: the server going again, the window closed as a user does.
    if (frozen_) server_.Thaw();
    frozen_ = false;
    if (killed_) restartAt_ = Clock::now();
    TendServer();
    stop_ = true;
    sound.join();
    window.join();
    if (!crashed) {
        LeaveDialog();
        log_->Action("close the window");
        ASSERT_TRUE(CloseWindow(window_));
        const int code = app_.WaitExit(120000);
        exit = "exit code " + std::to_string(code);
        if (code != 0) log_->Finding("the program's " + exit + " after its window was closed");
    }
    const std::string errors = ErrorOutput();
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                             "UndefinedBehaviorSanitizer", "ThreadSanitizer"})
        if (errors.find(mark) != std::string::npos)
            log_->Finding(std::string("a sanitizer's report (") + mark + ") on the program's error output:\n" +
                          errors.substr(errors.find(mark) > 200 ? errors.find(mark) - 200 : 0, 3000));
    Report(exit, JudgeMemory());
    EXPECT_TRUE(log_->Findings().empty()) << "seed " << seed_ << ": " << log_->Findings().size() << " findings (above)";
}

}  // namespace
