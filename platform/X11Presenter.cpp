#include "X11Presenter.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>

namespace {

xcb_connection_t* Connection(void* c) { return static_cast<xcb_connection_t*>(c); }

// The visual type with this id, from the server's description of its screens.
const xcb_visualtype_t* FindVisual(xcb_connection_t* c, xcb_visualid_t id) {
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(c)); screen.rem; xcb_screen_next(&screen))
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem; xcb_depth_next(&depth))
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual))
                if (visual.data->visual_id == id) return visual.data;
    return nullptr;
}

TRect Clip(const TRect& a, const TPixelSurface& s) {
    const TRect r = Rect(std::max(a.Left, 0), std::max(a.Top, 0), std::min(a.Right, s.Width()), std::min(a.Bottom, s.Height()));
    return r.Left < r.Right && r.Top < r.Bottom ? r : TRect{};
}

// Bits per pixel of images of this depth (ZPixmap).
int BitsPerPixel(xcb_connection_t* c, std::uint8_t depth) {
    for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) return f.data->bits_per_pixel;
    return 0;
}

}  // namespace

TX11Presenter* TX11Presenter::Instance() {
    // Decided once: the platform does not change while the program runs.
    static TX11Presenter* const instance = [] {
        auto* presenter = new TX11Presenter;
        if (presenter->Start()) return presenter;
        delete presenter;
        return static_cast<TX11Presenter*>(nullptr);
    }();
    return instance;
}

bool TX11Presenter::Start() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) return false;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return false;
    xcb_connection_t* c = x11->connection();
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (shm == nullptr || !shm->present) return false;
    xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    if (version == nullptr) return false;
    const bool fds = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2);
    std::free(version);
    if (!fds) return false;
    connection_ = c;
    // What was put goes to the server when the user-interface thread has
    // nothing more to do: one write for every control's pictures together.
    // Never disconnected: the presenter lives as long as the process.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { Flush(); });
    else
        return false;
    return true;
}

bool TX11Presenter::Suits(unsigned long window) {
    const auto id = static_cast<xcb_window_t>(window);
    if (std::find(suitable_.begin(), suitable_.end(), id) != suitable_.end()) return true;
    xcb_connection_t* c = Connection(connection_);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    bool ok = geometry != nullptr && attributes != nullptr;
    if (ok) {
        const xcb_visualtype_t* visual = FindVisual(c, attributes->visual);
        ok = visual != nullptr && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual->red_mask == 0xFF0000 &&
             visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF &&
             BitsPerPixel(c, geometry->depth) == 32;
        // One graphics context serves every window of its root and depth.
        if (ok && gc_ == 0) {
            gc_ = xcb_generate_id(c);
            const std::uint32_t noExposures = 0;
            xcb_create_gc(c, gc_, id, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
            root_ = geometry->root;
            depth_ = geometry->depth;
            visual_ = attributes->visual;
        }
        ok = ok && geometry->root == root_ && geometry->depth == depth_;
    }
    std::free(geometry);
    std::free(attributes);
    if (ok) suitable_.push_back(id);
    return ok;
}

std::uint32_t* TX11Presenter::Allocate(std::size_t pixels) {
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
    xcb_connection_t* c = Connection(connection_);
    const std::uint32_t id = xcb_generate_id(c);
    // The connection takes the descriptor and closes it once sent.
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, id, fd, 1));
    if (error != nullptr) {
        std::free(error);
        munmap(block, bytes);
        return nullptr;
    }
    segments_.push_back(Segment{static_cast<std::uint32_t*>(block), bytes, id});
    return static_cast<std::uint32_t*>(block);
}

void TX11Presenter::Release(std::uint32_t* block, std::size_t) {
    auto it = std::find_if(segments_.begin(), segments_.end(), [&](const Segment& s) { return s.block == block; });
    if (it == segments_.end()) return;
    // The server reads earlier puts from its own mapping before it sees the detach.
    xcb_shm_detach(Connection(connection_), it->id);
    xcb_flush(Connection(connection_));
    munmap(it->block, it->bytes);
    segments_.erase(it);
}

const TX11Presenter::Segment* TX11Presenter::Find(const std::uint32_t* block) const {
    for (const Segment& s : segments_)
        if (s.block == block) return &s;
    return nullptr;
}

bool TX11Presenter::Put(unsigned long window, const TPixelSurface& surface, const TRect* areas, std::size_t count) {
    const Segment* segment = Find(surface.Bits());
    if (segment == nullptr || gc_ == 0) return false;
    xcb_connection_t* c = Connection(connection_);
    const auto width = static_cast<std::uint16_t>(surface.Stride());
    const auto height = static_cast<std::uint16_t>(surface.Height());
    for (std::size_t i = 0; i < count; ++i) {
        const TRect a = Clip(areas[i], surface);
        if (a.IsEmpty()) continue;
        xcb_shm_put_image(c, static_cast<xcb_drawable_t>(window), gc_, width, height,
                          static_cast<std::uint16_t>(a.Left), static_cast<std::uint16_t>(a.Top),
                          static_cast<std::uint16_t>(a.Width()), static_cast<std::uint16_t>(a.Height()),
                          static_cast<std::int16_t>(a.Left), static_cast<std::int16_t>(a.Top), depth_,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment->id, 0);
        unsent_ = true;
    }
    return true;
}

void TX11Presenter::Flush() {
    // The controls that drew since the last wait put their pictures first,
    // so that pictures and marker go in one write. (Called back from here,
    // they may ask again: that waits for the next.)
    senders_.Run();
    SendMarked();
}

void TX11Presenter::SendMarked() {
    if (!unsent_) return;
    xcb_connection_t* c = Connection(connection_);
    // Behind the puts, a request whose answer comes once the server has
    // handled them; the answer to the one before it, which nobody looked
    // at, is dropped.
    if (markerPending_) xcb_discard_reply(c, marker_);
    marker_ = xcb_get_input_focus(c).sequence;
    markerPending_ = true;
    unsent_ = false;
    xcb_flush(c);
}

bool TX11Presenter::WaitUntilRead() {
    xcb_connection_t* c = Connection(connection_);
    if (unsent_) {
        // Drawing again before the puts went out: send them, and wait.
        SendMarked();
    } else if (markerPending_) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, marker_, &reply, &error) != 0) {
            std::free(reply);
            std::free(error);
            markerPending_ = false;
            return false;
        }
    }
    if (!markerPending_) return false;
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus_cookie_t{marker_}, nullptr));
    markerPending_ = false;
    return true;
}
