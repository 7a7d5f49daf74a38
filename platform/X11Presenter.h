#pragma once
// Puts graphic controls' pixels on their X windows straight from memory the
// program shares with the X server (MIT-SHM images, version 1.2: the memory
// is passed as a file descriptor). A control's surface lives in that memory,
// so what a view draws there is what the server copies to the screen: no
// copy in the program and no round trip to the server per frame.
//
// One presenter for the process, on the application's X connection; there
// is none when the application does not run on X11 (Wayland, the offscreen
// platform) or the server lacks such images, and the controls then paint
// through Qt. User-interface thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PixelSurface.h"
#include "SendQueue.h"
#include "Types.h"

class TX11Presenter : public TPixelMemory {
public:
    // The process's presenter, made on first use; nullptr when there is none.
    static TX11Presenter* Instance();

    // Blocks of shared memory, each attached to the server.
    std::uint32_t* Allocate(std::size_t pixels) override;
    void Release(std::uint32_t* block, std::size_t pixels) override;

    // Whether pictures can be put on this X window (its depth and visual
    // match our pixels, 0x00RRGGBB in 32 bits).
    bool Suits(unsigned long window);
    // Sends the given areas of `surface` (whose pixels are a block of this
    // presenter) to the same places of `window`: they go out together with
    // every other put once the user-interface thread is about to wait for
    // messages (or at Flush). False when the surface's pixels are not ours
    // (nothing is sent then).
    bool Put(unsigned long window, const TPixelSurface& surface, const TRect* areas, std::size_t count);
    // Returns once the server has read everything sent so far. Drawing on a
    // surface before that could show on the screen half drawn; the server
    // has nearly always read it already (the next frame comes 15 ms later),
    // and then this costs nothing. True when it had to wait.
    bool WaitUntilRead();
    // Sends what was put so far to the server now.
    void Flush();

    // Calls `send(context)` once the user-interface thread is about to wait
    // for messages, before that wait's flush (once however often it is
    // asked before then): a control that drew puts its pictures from there,
    // without a paint event. Cancel before `context` goes away.
    using SendCallback = TSendQueue::SendCallback;
    void SendSoon(SendCallback send, void* context) { senders_.Ask(send, context); }
    void Cancel(void* context) { senders_.Cancel(context); }

private:
    TX11Presenter() = default;
    bool Start();
    struct Segment {
        std::uint32_t* block;
        std::size_t bytes;
        std::uint32_t id;
    };
    const Segment* Find(const std::uint32_t* block) const;
    // Sends the puts waiting, with the marker behind them.
    void SendMarked();
    void* connection_ = nullptr;  // xcb_connection_t
    std::uint32_t gc_ = 0;
    std::uint32_t root_ = 0;
    std::uint8_t depth_ = 0;
    std::uint32_t visual_ = 0;
    bool unsent_ = false;         // puts are waiting in the connection's buffer
    unsigned marker_ = 0;         // a request sent after the puts; its answer says they were read
    bool markerPending_ = false;  // ... and that answer has not been seen yet
    TSendQueue senders_;  // waiting for the next wait's flush
    std::vector<Segment> segments_;
    std::vector<std::uint32_t> suitable_;  // windows found suitable
};
