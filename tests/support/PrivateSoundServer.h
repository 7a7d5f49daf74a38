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
    // Whether start-sound-server starts PipeWire (KELVARA_SOUND_SERVER says
    // so) rather than PulseAudio: for this server and the test services'.
    static bool PipeWireChosen();
    // Starts the daemon (again, after Kill) and waits, bounded, until its
    // test sink plays a stream.
    bool Start();
    // Kills it outright (SIGKILL), as a crash would (PipeWire: the whole
    // stack, pipewire and pipewire-pulse among it), and reaps it.
    void Kill();
    // Stops the server (SIGSTOP), as a machine too busy to run it, a
    // debugger or a suspended service does, and lets it go on again
    // (SIGCONT). PulseAudio: the daemon. PipeWire: the PulseAudio service
    // the program talks to and the session manager, while its graph runs on
    // as a device's clock does (a graph whose null sink's timer was stopped
    // plays the seconds it missed in a rush afterwards, which no device does).
    void Freeze();
    void Thaw();
    // Whether Freeze stops the sink too (PulseAudio's daemon is one process):
    // its null sink then plays the time it missed in a rush once thawed, and
    // its monitor hands all of it over; PipeWire's graph runs on, and its
    // monitor's frames of the frozen time are lost with its frozen service.
    static bool FreezeStopsTheSink();
    // What PULSE_SERVER names it by.
    std::string Address() const { return "unix:" + dir_.file("native"); }
    // Points this process's PULSE_SERVER here until the object goes away.
    void UseInThisProcess();
    // Keeps its sink busy with a silent stream of its own, as the test
    // services keep theirs, until the server is stopped: an idle null sink
    // sleeps in blocks of up to 2 s, so a stream that starts on it is heard
    // only when it wakes (a desktop's sink plays at once).
    bool KeepSinkBusy();
    // Playback streams connected to it now; -1 when it does not answer.
    int PlaybackStreams() const;

private:
    void StopKeeper();
    // Sends `signal` to the server and its children (PipeWire's stack).
    // Sends `signal` to the server and its children (PipeWire's stack), or
    // with `serviceOnly` only to PipeWire's PulseAudio service and session
    // manager (PulseAudio's daemon is its own service).
    void SignalAll(int signal, bool serviceOnly) const;
    testsupport::TempDir dir_{"pulse"};
    pid_t pid_ = -1;
    pid_t keeper_ = -1;  // the silent stream's pacat
    bool addressSet_ = false;
    bool hadAddress_ = false;
    std::string oldAddress_;
};
