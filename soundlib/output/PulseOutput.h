#pragma once
// Output to the desktop's sound server over the PulseAudio protocol: one
// float32 stereo playback stream at the mix rate, with a queue in the server
// long enough to ride out the feeding thread's waits for a CPU.
//
// The mixer runs on PulseAudio's mainloop thread: inside the stream's write
// callback, and whenever the mixer's wake descriptor says commands were
// posted. Then what is queued from just ahead of the frame being played is
// mixed again and written over the queue, so that stop, pause and start are
// heard within about 10 ms, not after the queue. The timing the control
// thread needs is published in the AudioClock from the mainloop thread.
//
// The protocol with the server, which every change here keeps:
//   - Requests. The server asks for more (the write callback, about every
//     30 ms) up to its queue of about 105 ms; each request is answered with
//     as many frames as it asked for, at the end of the queue, and a
//     timing update is asked for with it (read index, sink latency).
//   - Rewrites. Commands make the queue be written again from a frame just
//     ahead of the one being played (8 ms for a stop or pause, 12 ms for a
//     start; never before what a PipeWire graph holds already): a seek back
//     relative to the write index and the same length again, so that the
//     server's count of what it asked for stays true. A stop or pause goes
//     where GetTime placed it, unless that lies beyond all that was queued
//     (the server stood still while the clock ran on): then at once.
//   - Dry. What was mixed while a decoder was behind (silence where its
//     sound should be) is mixed again once it has caught up, from just
//     ahead of the frame being played, as a rewrite: the hole is not heard
//     if the decoder caught up before the server played it.
//   - Cork. Once nothing sounds and everything that did was played, the
//     stream is corked; requests that come meanwhile stay unanswered. The
//     stream then stands where the server stopped reading it, which the
//     first timing answer after the cork says (a server that ran late, or
//     caught up after a stall, read further than the clock had told).
//   - Uncork. A start while corked writes from there and uncorks; it then
//     triggers playback (the server would otherwise wait for its prebuffer,
//     30 ms, which after a stall may never come) and answers at once the
//     requests left unanswered while corked, so that requests come again.
//   - Loss. A context or stream that fails after start() sets lost();
//     FailoverOutput replaces the output.
//
// Thread safety: prepare(), begin(), start() and stop() from the thread that
// owns the output (the control thread, or the server's watcher in
// FailoverOutput). They lock the mainloop, so they wait while the mainloop
// thread finishes what it is doing (a write or a rewrite: about a
// millisecond); prepare() waits up to 2 s for the server, stop() for the
// mainloop thread to end. lost() and the counters: any thread. Everything
// else runs on the mainloop thread, which holds the mainloop's lock while
// it runs our callbacks; the control thread takes that lock only in those
// four calls (FSOUND_Init, FSOUND_Close, and never while a file plays), so
// while sound plays the mainloop thread never waits for it. Our code there
// never allocates and touches no file. libpulse, on that thread, allocates
// for each timing request we make (pa_stream_update_timing_info: once per
// request of the server for more, about 34 a second while playing, counted
// with a counting malloc), and on its own automatic timing updates.
#include <sys/time.h>

#include <atomic>
#include <cstdint>

#include "OutputBackend.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_io_event;
struct pa_time_event;
struct pa_server_info;

namespace soundlib {

class PulseOutput : public OutputBackend {
public:
    // What the server granted the last stream connected, in frames, and the
    // longest it went without being fed while playing (seams/Measurements.h).
    static inline std::atomic<int64_t> grantedQueueFrames{0};
    static inline std::atomic<int64_t> grantedRequestFrames{0};
    static inline std::atomic<int64_t> longestFeedGapUs{0};
    // The server's error code (libpulse's) from the last prepare(), when it
    // failed after connecting began; 0 otherwise. Its text: errorText().
    static inline std::atomic<int> lastServerError{0};
    static const char* errorText(int error);

    ~PulseOutput() override;
    // Connects without spawning a daemon, waiting at most 2 s (less when
    // `cancel` turns true) until the server takes a stream; begin() then
    // starts feeding it from the frame the clock has reached.
    bool prepare(RenderSource& source, AudioClock& clock, const std::atomic<bool>* cancel) override;
    bool begin() override;
    void stop() override;
    // The server quit or the connection broke after start() succeeded.
    bool lost() const override { return lost_.load(std::memory_order_acquire); }

private:
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    friend struct PulseEvents;  // the wake and retry events' callbacks
    // Tops the server's queue up by `bytes`.
    void write(std::size_t bytes);
    // Mixes `frames` frames and writes them from mix frame `from` on (the
    // first write placed there, so that it replaces what was queued).
    void writeFrames(int64_t from, int64_t frames);
    // New commands are heard at once: what is queued from just ahead of the
    // frame being played is mixed again with them and replaces the queue.
    void rewrite();
    // The mix frame being played now, as far as the stream's timing tells.
    int64_t playingFrame();
    // The first mix frame that a rewrite can still replace: the frame being
    // played where the server takes back what its sink read ahead
    // (PulseAudio), else the first frame its graph has not read yet, which
    // is as far past the frame played as the server's reported delay
    // (PipeWire: what its graph holds is played as it is).
    int64_t takenBackFrom();
    void publish();
    // Notes the time of a write while playing (longestFeedGapUs).
    void noteFed();
    // Asks the server where it is playing (answered on this thread).
    void updateTiming();
    // Stops (corks) or starts again the server's stream.
    void setCorked(bool corked);
    // Starts it again, at once, and answers the requests it made meanwhile.
    void uncork();
    // Where a corked stream stands (and goes on from).
    int64_t corkedFrame();
    // While a sound waits for its first decoded block, or what was mixed
    // lacked decoded frames, looks again soon (onRetry).
    void retrySoon();
    // What was mixed while a decoder was behind, mixed again once it has
    // caught up, from where the server can still take it back.
    void mixDryAgain();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_io_event* wake_ = nullptr;
    pa_time_event* retry_ = nullptr;
    RenderSource* source_ = nullptr;
    AudioClock* clock_ = nullptr;
    int64_t base_ = 0;     // the mix frame at the start of the server's queue
    int64_t written_ = 0;  // mainloop thread
    bool feeding_ = false;  // mainloop thread, or with the mainloop locked
    bool corked_ = false;   // mainloop thread
    bool serverRewinds_ = true;  // see takenBackFrom()
    bool serverKnown_ = false;   // connecting: the server's name has come
    int64_t corkedAt_ = 0;  // the frame being played when it was corked
    struct timeval corkedTime_ {};  // when (the system clock, as the timing's time stamps)
    int64_t lastFedNs_ = 0;  // mainloop thread: the last write while playing
    int64_t dryFrom_ = -1;   // mainloop thread: the first frame mixed dry and not mixed again; -1: none
    std::atomic<bool> ready_{false};  // start() succeeded
    std::atomic<bool> lost_{false};
};

}  // namespace soundlib
