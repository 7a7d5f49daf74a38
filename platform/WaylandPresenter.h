#pragma once
// Puts graphic controls' pictures on Wayland surfaces of their own, the
// counterpart of TX11Presenter: each control's widget is a native child
// window, which Qt makes a sub-surface of the main window (positioned and
// stacked by Qt), and this presenter attaches buffers of shared memory
// (wl_shm) to that surface itself. Qt's backing store, its copy of the whole
// window into a new buffer at every frame and its repaint machinery are not
// in a frame's way.
//
// Pacing: a surface gets a new picture only when the compositor has asked
// for one (its frame callback for the picture before has come): what is
// drawn meanwhile waits and goes with that callback, merged with what is
// drawn until then, so no picture is committed that the compositor would not
// show, and the newest one always is. Each surface has two buffers, since
// the compositor may read the one it shows until it releases it. What is
// drawn goes at once into the buffer the compositor does not read (while
// it is still in the processor's caches); the other one is brought up to
// date before it is attached again. Each buffer keeps a map of what it
// lacks (TDirtyMap), so each place drawn is copied once per buffer however
// often and in however many areas it was drawn.
//
// The compositor's presentation feedback (wp_presentation), asked for every
// picture when the environment sets KELVARA_PRESENTATION_FEEDBACK=1 (for
// measuring: its events come in a batch of their own a frame, and each
// batch wakes Qt's two Wayland threads and this one, a quarter of the
// program's CPU on Wayland), is counted in the program's diagnostics
// counters: pictures shown (a repaint that shows both surfaces once), with
// their times, and dropped.
//
// It also tells whether the compositor draws windows' frames itself
// (offers xdg-decoration), which it learns with the globals it binds.
//
// One presenter for the process, on Qt's Wayland connection; there is none
// when the application does not run on Wayland or the compositor lacks
// wl_shm. Everything runs on the user-interface thread (Qt dispatches the
// connection's events there).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "PixelSurface.h"
#include "ScaledSurface.h"
#include "Types.h"

#include "SendQueue.h"

class QWindow;
struct TWaylandTarget;
struct TWaylandTargetBuffer;

class TWaylandPresenter : public TPixelMemory {
public:
    // The process's presenter, made on first use; nullptr when there is none.
    static TWaylandPresenter* Instance();

    // Blocks of shared memory, each its own wl_shm pool.
    std::uint32_t* Allocate(std::size_t pixels) override;
    void Release(std::uint32_t* block, std::size_t pixels) override;

    // One control's pictures on its window's surface.
    using Target = TWaylandTarget;
    Target* NewTarget();
    // Forgets the target; what it had sent stays until the surface goes.
    void FreeTarget(Target* target);

    // Whether `window` has a surface the target can show pictures on, at
    // the window's device pixel ratio (a whole number on Wayland).
    bool Suits(const QWindow* window) const;
    // Whether the compositor offers server-side window decorations.
    bool CompositorDrawsFrames() const { return serverDecorations_; }
    // Shows the logical `areas` of `picture`, enlarged by `mapping` (whose
    // ratio is the window's), on the window's surface: at once when the
    // compositor is ready for a picture, else with its next frame callback.
    // `picture` and `mapping` must stay until the target is freed or shown
    // again. False when the window has no surface to show them on.
    bool Show(Target* target, QWindow* window, const TPixelSurface& picture, const TScaledSurface& mapping,
              const TRect* areas, std::size_t count);

    // As TX11Presenter's: `send(context)` once the user-interface thread is
    // about to wait for messages (once however often it is asked before then).
    using SendCallback = TSendQueue::SendCallback;
    void SendSoon(SendCallback send, void* context) { senders_.Ask(send, context); }
    void Cancel(void* context) { senders_.Cancel(context); }

private:
    TWaylandPresenter() = default;
    bool Start();
    void Commit(Target* target);
    // Copies into one of the target's buffers what of the picture it lacks.
    static void BringUpToDate(Target* target, TWaylandTargetBuffer& buffer);
    friend struct WaylandListeners;
    struct Pool {
        std::uint32_t* block;
        std::size_t bytes;
        struct wl_shm_pool* pool;
    };
    const Pool* FindPool(const std::uint32_t* block) const;
    struct wl_display* display_ = nullptr;
    struct wl_shm* shm_ = nullptr;
    struct wp_presentation* presentation_ = nullptr;
    bool feedback_ = false;  // presentation feedback asked for every picture
    bool serverDecorations_ = false;
    std::vector<Pool> pools_;
    TSendQueue senders_;
};
