#pragma once
// Output to the desktop's sound server over the PulseAudio protocol: one
// float32 stereo playback stream at the mix rate with a target latency of ~60 ms.
//
// The mixer runs inside the stream's write callback on PulseAudio's mainloop
// thread. The control thread locks that mainloop only in start() and stop();
// the timing the control thread needs is published in the AudioClock from
// within the callback.
#include <atomic>
#include <cstdint>

#include "OutputBackend.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace soundlib {

class PulseOutput : public OutputBackend {
public:
    // How often the server ran out of our data (its underflow notices),
    // over the whole process; counted on the mainloop thread.
    static inline std::atomic<uint64_t> underflows{0};

    ~PulseOutput() override;
    // Connects without spawning a daemon, waiting at most 2 s in all.
    bool start(RenderSource& source, AudioClock& clock) override;
    void stop() override;
    // The server quit or the connection broke after start() succeeded.
    bool lost() const override { return lost_.load(std::memory_order_acquire); }

private:
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    void write(std::size_t bytes);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    RenderSource* source_ = nullptr;
    AudioClock* clock_ = nullptr;
    int64_t written_ = 0;  // mainloop thread
    std::atomic<bool> ready_{false};  // start() succeeded
    std::atomic<bool> lost_{false};
};

}  // namespace soundlib
