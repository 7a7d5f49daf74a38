#pragma once
// A sound server of the test's own (PulseAudio, or PipeWire with its
// PulseAudio service when KELVARA_SOUND_SERVER says so), with a null sink, on
// a socket in a private folder (tests/support/start-sound-server, the same
// recipe as scripts/with-test-services): the test can kill it and start it again
// without touching the sound server that other tests share. Stopped (by its
// pid) and the folder removed when the object goes away; PULSE_SERVER, when
// UseInThisProcess() pointed it here, is set back to what it was.
#include <sys/types.h>

#include <string>

#include "TempDir.h"

class PrivateSoundServer {
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Whether the daemon's program is installed at all.
    static bool Available();
    // Starts the daemon (again, after Kill) and waits, bounded, until it answers.
    bool Start();
    // Kills it outright (SIGKILL), as a crash would (PipeWire: the whole
    // stack, pipewire and pipewire-pulse among it), and reaps it.
    void Kill();
    // Stops every process of the server (SIGSTOP), as a machine too busy to
    // run it, a debugger or a suspended service does, and lets it go on
    // again (SIGCONT).
    void Freeze();
    void Thaw();
    // What PULSE_SERVER names it by.
    std::string Address() const { return "unix:" + dir_.file("native"); }
    // Points this process's PULSE_SERVER here until the object goes away.
    void UseInThisProcess();
    // Playback streams connected to it now; -1 when it does not answer.
    int PlaybackStreams() const;

private:
    // Whether it answers and its test sink is there.
    bool HasSink() const;
    // Sends `signal` to the server and its children (PipeWire's stack).
    void SignalAll(int signal) const;
    testsupport::TempDir dir_{"pulse"};
    pid_t pid_ = -1;
    bool addressSet_ = false;
    bool hadAddress_ = false;
    std::string oldAddress_;
};
