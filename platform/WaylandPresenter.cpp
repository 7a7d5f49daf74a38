#include "WaylandPresenter.h"

#include <qpa/qplatformnativeinterface.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "DirtyMap.h"
#include "ProgramCounters.h"
// The generated header has a function named as the struct it returns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "presentation-time-client-protocol.h"
#pragma GCC diagnostic pop

namespace {

// Above this many separate areas, the compositor is told of their bounding
// box: it repaints a little more, and is not sent a request for each.
constexpr std::size_t kMaxDamage = 16;

TRect Union(const TRect& a, const TRect& b) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                std::max(a.Bottom, b.Bottom));
}

QPlatformNativeInterface* Native() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app != nullptr ? app->platformNativeInterface() : nullptr;
}

wl_surface* SurfaceOf(const QWindow* window) {
    QPlatformNativeInterface* native = Native();
    if (native == nullptr || window == nullptr || window->handle() == nullptr) return nullptr;
    return static_cast<wl_surface*>(native->nativeResourceForWindow("surface", const_cast<QWindow*>(window)));
}

// The window's device pixel ratio as a Wayland buffer scale; 0 when it is no whole number.
int BufferScale(const QWindow* window) {
    const double ratio = window->devicePixelRatio();
    const long whole = std::lround(ratio);
    return whole >= 1 && std::fabs(ratio - static_cast<double>(whole)) < 1e-9 ? static_cast<int>(whole) : 0;
}

// The last presentation time counted: the two controls' surfaces are shown
// in the same repaints, each of which counts once. Feedback is asked for
// every picture: the answer for one comes a frame or two after its commit
// (30 ms on the test's compositor), so asking for one picture at a time
// counted at most one in two of those shown. Its events come in the same
// batches as the frame callbacks.
std::uint64_t lastPresentedNs = 0;

}  // namespace

// One of a surface's two buffers.
struct TWaylandTargetBuffer {
    TWaylandTarget* owner = nullptr;
    TPixelSurface pixels;
    wl_buffer* buffer = nullptr;
    const std::uint32_t* bufferBlock = nullptr;  // the block `buffer` was made for
    bool busy = false;                          // the compositor may read it
    TDirtyMap missing;                          // what of the picture it lacks (logical pixels)
};

struct TWaylandTarget {
    TWaylandPresenter* presenter = nullptr;
    wl_surface* surface = nullptr;
    int scale = 0;
    using Buffer = TWaylandTargetBuffer;
    Buffer buffers[2];
    int last = -1;  // the buffer attached last
    // What changed since the last commit: whether anything did, the areas
    // (for the compositor's damage; beyond kMaxDamage their bounding box).
    bool changed = false;
    std::vector<TRect> damage;
    wl_callback* frame = nullptr;  // the compositor has not yet asked for the next picture
    const TPixelSurface* picture = nullptr;
    const TScaledSurface* mapping = nullptr;
};

// The listeners of the objects the presenter makes (C call-backs).
struct WaylandListeners {
    static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
        auto* presenter = static_cast<TWaylandPresenter*>(data);
        if (std::strcmp(interface, wl_shm_interface.name) == 0)
            presenter->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        else if (std::strcmp(interface, wp_presentation_interface.name) == 0)
            presenter->presentation_ =
                static_cast<wp_presentation*>(wl_registry_bind(registry, name, &wp_presentation_interface, 1));
        else if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
            presenter->serverDecorations_ = true;  // Qt binds it itself
    }
    static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

    static void FrameDone(void* data, wl_callback* callback, std::uint32_t) {
        auto* target = static_cast<TWaylandTarget*>(data);
        wl_callback_destroy(callback);
        target->frame = nullptr;
        target->presenter->Commit(target);
    }
    static void Released(void* data, wl_buffer*) {
        auto* buffer = static_cast<TWaylandTarget::Buffer*>(data);
        buffer->busy = false;
        // A picture waiting only for a buffer goes now.
        if (buffer->owner->frame == nullptr) buffer->owner->presenter->Commit(buffer->owner);
    }

    static void SyncOutput(void*, struct wp_presentation_feedback*, wl_output*) {}
    static void Presented(void*, struct wp_presentation_feedback* feedback, std::uint32_t secondsHigh,
                          std::uint32_t secondsLow, std::uint32_t nanoseconds, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t) {
        wp_presentation_feedback_destroy(feedback);
        const std::uint64_t seconds = (std::uint64_t{secondsHigh} << 32) | secondsLow;
        const std::uint64_t ns = seconds * 1000000000u + nanoseconds;
        if (ns == lastPresentedNs) return;
        lastPresentedNs = ns;
        const std::uint64_t n = kelvara_counters.presented.load(std::memory_order_relaxed);
        kelvara_counters.presentTimesNs[n % KelvaraCounters::kPresentTimes].store(ns, std::memory_order_relaxed);
        kelvara_counters.presented.store(n + 1, std::memory_order_release);
    }
    static void Discarded(void*, struct wp_presentation_feedback* feedback) {
        wp_presentation_feedback_destroy(feedback);
        Count(kelvara_counters.discarded);
    }
};

namespace {
const wl_registry_listener kRegistryListener = {&WaylandListeners::Global, &WaylandListeners::GlobalRemove};
const wl_callback_listener kFrameListener = {&WaylandListeners::FrameDone};
const wl_buffer_listener kBufferListener = {&WaylandListeners::Released};
const wp_presentation_feedback_listener kFeedbackListener = {&WaylandListeners::SyncOutput,
                                                             &WaylandListeners::Presented,
                                                             &WaylandListeners::Discarded};
}  // namespace

TWaylandPresenter* TWaylandPresenter::Instance() {
    // Decided once: the platform does not change while the program runs.
    static TWaylandPresenter* const instance = [] {
        auto* presenter = new TWaylandPresenter;
        if (presenter->Start()) return presenter;
        delete presenter;
        return static_cast<TWaylandPresenter*>(nullptr);
    }();
    return instance;
}

bool TWaylandPresenter::Start() {
    if (QGuiApplication::platformName() != QLatin1String("wayland")) return false;
    QPlatformNativeInterface* native = Native();
    if (native == nullptr) return false;
    display_ = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    if (display_ == nullptr) return false;
    // The globals are asked for on a queue of our own, so that waiting for
    // them runs none of Qt's handlers; what they make is then dispatched
    // with Qt's own events, on this thread.
    wl_event_queue* queue = wl_display_create_queue(display_);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &kRegistryListener, this);
    wl_display_roundtrip_queue(display_, queue);
    wl_registry_destroy(registry);
    if (shm_ != nullptr) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shm_), nullptr);
    if (presentation_ != nullptr) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(presentation_), nullptr);
    wl_display_roundtrip_queue(display_, queue);  // nothing of ours is left on it
    wl_event_queue_destroy(queue);
    if (shm_ == nullptr) return false;
    // Feedback for every picture is a batch of events a frame more, each
    // waking the program's threads: asked for only by those who measure.
    const char* feedback = std::getenv("KELVARA_PRESENTATION_FEEDBACK");
    feedback_ = presentation_ != nullptr && feedback != nullptr && std::strcmp(feedback, "1") == 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    if (dispatcher == nullptr) return false;
    // Never disconnected: the presenter lives as long as the process.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { senders_.Run(); });
    return true;
}

std::uint32_t* TWaylandPresenter::Allocate(std::size_t pixels) {
    const std::size_t bytes = pixels * sizeof(std::uint32_t);
    const int fd = memfd_create("kelvara-surface", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void* block = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (block == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(bytes));
    close(fd);  // the request carries its own copy
    pools_.push_back(Pool{static_cast<std::uint32_t*>(block), bytes, pool});
    return static_cast<std::uint32_t*>(block);
}

void TWaylandPresenter::Release(std::uint32_t* block, std::size_t) {
    auto it = std::find_if(pools_.begin(), pools_.end(), [&](const Pool& p) { return p.block == block; });
    if (it == pools_.end()) return;
    // The compositor keeps its own mapping for as long as it needs one.
    wl_shm_pool_destroy(it->pool);
    munmap(it->block, it->bytes);
    pools_.erase(it);
}

const TWaylandPresenter::Pool* TWaylandPresenter::FindPool(const std::uint32_t* block) const {
    for (const Pool& p : pools_)
        if (p.block == block) return &p;
    return nullptr;
}

TWaylandPresenter::Target* TWaylandPresenter::NewTarget() {
    auto* target = new Target;
    target->presenter = this;
    for (Target::Buffer& b : target->buffers) b.owner = target;
    return target;
}

void TWaylandPresenter::FreeTarget(Target* target) {
    if (target == nullptr) return;
    if (target->frame != nullptr) wl_callback_destroy(target->frame);
    for (Target::Buffer& b : target->buffers)
        if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
    delete target;
}

bool TWaylandPresenter::Suits(const QWindow* window) const {
    return window != nullptr && SurfaceOf(window) != nullptr && BufferScale(window) > 0;
}

bool TWaylandPresenter::Show(Target* target, QWindow* window, const TPixelSurface& picture,
                             const TScaledSurface& mapping, const TRect* areas, std::size_t count) {
    wl_surface* surface = SurfaceOf(window);
    const int scale = window != nullptr ? BufferScale(window) : 0;
    if (surface == nullptr || scale == 0) return false;
    const TRect all = Rect(0, 0, picture.Width(), picture.Height());
    bool whole = false;
    if (surface != target->surface || scale != target->scale) {
        // A new surface (the window was shown again) or scale: all of the picture, at once.
        if (target->frame != nullptr) wl_callback_destroy(target->frame);
        target->frame = nullptr;
        for (Target::Buffer& b : target->buffers) b.busy = b.busy && surface == target->surface;
        target->surface = surface;
        target->scale = scale;
        whole = true;
    }
    target->picture = &picture;
    target->mapping = &mapping;
    for (Target::Buffer& b : target->buffers) {
        if (b.missing.Width() != picture.Width() || b.missing.Height() != picture.Height()) {
            b.missing.Resize(picture.Width(), picture.Height());
            b.missing.MarkAll();
            whole = true;
        } else if (whole) {
            b.missing.MarkAll();
        }
        for (std::size_t i = 0; i < count && !whole; ++i) b.missing.Mark(areas[i]);
    }
    std::vector<TRect>& damage = target->damage;
    if (whole) {
        damage.assign(1, all);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            if (damage.size() < kMaxDamage) {
                damage.push_back(areas[i]);
            } else {
                TRect box = areas[i];
                for (const TRect& d : damage) box = Union(box, d);
                damage.assign(1, box);
                // Widened from here on, one entry.
                for (std::size_t j = i + 1; j < count; ++j) damage.front() = Union(damage.front(), areas[j]);
                break;
            }
        }
    }
    target->changed = target->changed || whole || count > 0;
    if (target->frame == nullptr) {
        Commit(target);
    } else {
        // A buffer the compositor does not read takes what was drawn now,
        // while it is still in the processor's caches (just drawn); by the
        // frame callback it would have to be read from memory again.
        for (Target::Buffer& b : target->buffers)
            if (!b.busy && b.pixels.Width() == mapping.DeviceWidth() && b.pixels.Height() == mapping.DeviceHeight())
                BringUpToDate(target, b);
    }
    return true;
}

void TWaylandPresenter::BringUpToDate(Target* t, Target::Buffer& b) {
    b.missing.ForEachArea([&](const TRect& a) { t->mapping->Update(*t->picture, a, b.pixels); });
    b.missing.Clear();
}

void TWaylandPresenter::Commit(Target* t) {
    if (t->surface == nullptr || t->picture == nullptr || !t->changed) return;
    const int width = t->mapping->DeviceWidth(), height = t->mapping->DeviceHeight();
    if (width <= 0 || height <= 0 || width % t->scale != 0 || height % t->scale != 0) return;
    // The buffer the compositor released, the one not shown if both are free.
    int index = -1;
    for (int i : {t->last == 0 ? 1 : 0, t->last == 0 ? 0 : 1})
        if (index < 0 && !t->buffers[i].busy) index = i;
    if (index < 0) return;  // goes when one is released
    Target::Buffer& b = t->buffers[index];
    if (b.pixels.Width() != width || b.pixels.Height() != height) {
        b.pixels.SetMemory(this);
        b.pixels.Resize(width, height, clBlack);
        b.missing.MarkAll();
    }
    if (b.buffer == nullptr || b.bufferBlock != b.pixels.Bits()) {
        if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
        b.buffer = nullptr;
        const Pool* pool = FindPool(b.pixels.Bits());
        if (pool == nullptr) return;
        b.buffer = wl_shm_pool_create_buffer(pool->pool, 0, width, height, b.pixels.Stride() * 4,
                                             WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
        b.bufferBlock = b.pixels.Bits();
    }
    // The buffer is brought up to date: what was drawn since it was last
    // shown, each place once.
    BringUpToDate(t, b);
    wl_surface_set_buffer_scale(t->surface, t->scale);
    wl_surface_attach(t->surface, b.buffer, 0, 0);
    const bool bufferDamage = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(t->surface)) >= 4;
    for (const TRect& a : t->damage) {
        const TRect d = bufferDamage ? t->mapping->DeviceRect(a) : a;
        if (d.IsEmpty()) continue;
        if (bufferDamage) wl_surface_damage_buffer(t->surface, d.Left, d.Top, d.Width(), d.Height());
        else wl_surface_damage(t->surface, d.Left, d.Top, d.Width(), d.Height());
    }
    t->frame = wl_surface_frame(t->surface);
    wl_callback_add_listener(t->frame, &kFrameListener, t);
    if (feedback_) {
        wp_presentation_feedback_add_listener(wp_presentation_feedback(presentation_, t->surface), &kFeedbackListener,
                                              nullptr);
    }
    wl_surface_commit(t->surface);
    b.busy = true;
    t->last = index;
    t->damage.clear();
    t->changed = false;
    wl_display_flush(display_);
}
