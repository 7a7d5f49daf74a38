#pragma once
// A sound server of the test's own (PulseAudio, or PipeWire with its
// PulseAudio service when KELVARA_SOUND_SERVER says so), with a null sink, on
// a socket in a private folder (tests/support/start-sound-server, the same
// recipe as scripts/with-test-services): the test can kill it and start it again
// without touching the sound server that other tests share. Stopped (by its
// pid) and the folder removed when the object goes away.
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
    // Stops it where it is (SIGSTOP; PipeWire: every process of its stack),
    // as a debugger, a suspended service or a starved machine does; Thaw
    // lets it go on (SIGCONT).
    void Freeze();
    void Thaw();
    // What PULSE_SERVER names it by.
    std::string Address() const { return "unix:" + dir_.file("native"); }
    // Playback streams connected to it now; -1 when it does not answer.
    int PlaybackStreams() const;

private:
    // Whether it answers and its test sink is there.
    bool HasSink() const;
    // Sends `signal` to the daemon and every process it started.
    void Signal(int signal) const;
    testsupport::TempDir dir_{"pulse"};
    pid_t pid_ = -1;
};
