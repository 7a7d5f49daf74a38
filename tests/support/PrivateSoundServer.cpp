#include "PrivateSoundServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// pactl, bounded: a server that has its socket but is not yet (or no
// longer) serving takes the client and may never answer it, and a test
// waiting for a sink or a stream count must go on asking.
const std::string kPactl = "timeout 5 pactl";

// Runs a command to its end with stdout captured; its exit code (-1 when it could not run).
int RunCaptured(const std::string& command, std::string* out) {
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (out) out->append(buf, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PrivateSoundServer::PrivateSoundServer() = default;

PrivateSoundServer::~PrivateSoundServer() {
    // For looking into a failed run: KELVARA_KEEP_SERVER_LOGS=FOLDER keeps
    // every private server's logs there, each in a folder of its own.
    if (const char* keep = std::getenv("KELVARA_KEEP_SERVER_LOGS"); keep != nullptr && !dir_.path().empty())
        RunCaptured("d=$(mktemp -d '" + std::string(keep) + "/server.XXXXXX') && cp '" + dir_.path() + "'/*.log \"$d\"/ 2>/dev/null",
                    nullptr);
    if (addressSet_) {
        if (hadAddress_) setenv("PULSE_SERVER", oldAddress_.c_str(), 1);
        else unsetenv("PULSE_SERVER");
    }
    StopKeeper();
    if (pid_ > 0) {
        SignalAll(SIGCONT, false);
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) Kill();
    }
}

bool PrivateSoundServer::PipeWireChosen() {
    const char* server = std::getenv("KELVARA_SOUND_SERVER");
    return server != nullptr && std::string(server) == "pipewire";
}

bool PrivateSoundServer::Available() {
    return RunCaptured(PipeWireChosen() ? "command -v pipewire-pulse >/dev/null 2>&1"
                                        : "command -v pulseaudio >/dev/null 2>&1",
                       nullptr) == 0;
}

bool PrivateSoundServer::FreezeStopsTheSink() { return !PipeWireChosen(); }

bool PrivateSoundServer::Start() {
    if (dir_.path().empty() || pid_ > 0) return false;
    // (The mark of the one before goes first: the wait is for this one's.)
    const std::string ready = dir_.file("ready");
    std::remove(ready.c_str());
    const std::vector<std::string> args = {KELVARA_START_SOUND_SERVER, dir_.path()};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    // start-sound-server writes the mark once its sink plays; PipeWire's
    // stack takes a few seconds for that on a loaded machine.
    for (int i = 0; i < 200; ++i) {
        if (::access(ready.c_str(), F_OK) == 0) return true;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;  // it gave up
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Kill();
    return false;
}

bool PrivateSoundServer::KeepSinkBusy() {
    if (pid_ <= 0 || keeper_ > 0) return keeper_ > 0;
    const std::string server = "--server=" + Address();
    const char* argv[] = {"pacat", server.c_str(), "--latency-msec=20", "--format=s16le", "--rate=44100",
                          "--channels=2", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/zero", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&keeper_, "pacat", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) keeper_ = -1;
    return keeper_ > 0;
}

void PrivateSoundServer::StopKeeper() {
    if (keeper_ <= 0) return;
    ::kill(keeper_, SIGKILL);
    ::waitpid(keeper_, nullptr, 0);
    keeper_ = -1;
}

void PrivateSoundServer::UseInThisProcess() {
    if (!addressSet_) {
        const char* old = std::getenv("PULSE_SERVER");
        hadAddress_ = old != nullptr;
        if (hadAddress_) oldAddress_ = old;
        addressSet_ = true;
    }
    setenv("PULSE_SERVER", Address().c_str(), 1);
}

void PrivateSoundServer::SignalAll(int signal, bool serviceOnly) const {
    if (pid_ <= 0) return;
    // The server and the processes it started (PipeWire's stack runs under
    // the start script): the children first when stopping (nothing of the
    // stack runs on meanwhile), the parent first when letting them go on.
    std::vector<pid_t> children;
    const std::string list = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children";
    if (FILE* f = std::fopen(list.c_str(), "r")) {
        for (long pid = 0; std::fscanf(f, "%ld", &pid) == 1;) children.push_back(static_cast<pid_t>(pid));
        std::fclose(f);
    }
    auto nameOf = [](pid_t pid) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    };
    auto isService = [&](pid_t pid) {
        const std::string name = nameOf(pid);
        return name == "pipewire-pulse" || name == "wireplumber";
    };
    // (PulseAudio runs as the process itself, its service and graph in one.)
    const bool pipewire =
        std::any_of(children.begin(), children.end(), [&](pid_t pid) { return nameOf(pid) == "pipewire-pulse"; });
    if (signal != SIGSTOP && !(serviceOnly && pipewire)) ::kill(pid_, signal);
    for (pid_t pid : children)
        if (!serviceOnly || isService(pid)) ::kill(pid, signal);
    if (signal == SIGSTOP && !(serviceOnly && pipewire)) ::kill(pid_, signal);
}

void PrivateSoundServer::Freeze() { SignalAll(SIGSTOP, true); }

void PrivateSoundServer::Thaw() { SignalAll(SIGCONT, false); }

void PrivateSoundServer::Kill() {
    StopKeeper();
    if (pid_ <= 0) return;
    SignalAll(SIGCONT, false);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int PrivateSoundServer::PlaybackStreams() const {
    std::string out;
    if (RunCaptured(kPactl + " -s '" + Address() + "' list short sink-inputs 2>/dev/null", &out) != 0) return -1;
    int n = 0;
    for (char c : out) n += c == '\n';
    return n;
}
