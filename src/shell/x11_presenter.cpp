#include "shell/x11_presenter.h"

#ifdef KELVO_X11_PRESENT

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

namespace kelvo {

namespace {

xcb_connection_t* x11_connection() {
    if (QGuiApplication::platformName() != "xcb") return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The window depth whose pixels are laid out as the surface's: 0x00RRGGBB words or 5-6-5.
uint8_t window_depth_for(int depth) {
    return depth == 32 ? 24 : 16;
}

// The server keeps pixels of `window_depth` in `depth`-bit units, least significant byte first,
// with rows of `pitch` bytes allowed by its padding.
bool server_layout_matches(xcb_connection_t* c, int depth, int pitch) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    const uint8_t wanted = window_depth_for(depth);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth != wanted) continue;
        return it.data->bits_per_pixel == depth && it.data->scanline_pad != 0 &&
               (pitch * 8) % it.data->scanline_pad == 0;
    }
    return false;
}

}  // namespace

std::unique_ptr<X11Presenter> X11Presenter::create(int depth, int pitch, int height) {
    // The switch that turns off Qt's own use of shared memory turns off ours too.
    if (std::getenv("QT_XCB_NO_MITSHM")) return nullptr;
    xcb_connection_t* c = x11_connection();
    if (!c || (depth != 16 && depth != 32)) return nullptr;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present || !server_layout_matches(c, depth, pitch)) return nullptr;

    std::unique_ptr<X11Presenter> p(new X11Presenter);
    const size_t bytes = static_cast<size_t>(pitch) * height;
    p->shm_id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (p->shm_id_ < 0) return nullptr;
    void* address = shmat(p->shm_id_, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(p->shm_id_, IPC_RMID, nullptr);
        return nullptr;
    }
    p->pixels_ = static_cast<uint8_t*>(address);
    p->segment_ = xcb_generate_id(c);
    // Read-only for the server. A remote server cannot attach: the check fails and Qt paints.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, p->segment_, p->shm_id_, 1));
    // Both sides are attached (or the server never will be): the segment goes when both detach,
    // so nothing is left behind if the program ends abruptly.
    shmctl(p->shm_id_, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(p->pixels_);
        return nullptr;
    }
    p->connection_ = c;
    std::memset(p->pixels_, 0, bytes);
    p->depth_ = depth;
    p->pitch_ = pitch;
    p->height_ = height;
    return p;
}

X11Presenter::~X11Presenter() {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    if (c) {
        if (gc_) xcb_free_gc(c, gc_);
        // Requests are handled in order: every copy sent before this detach still finds the pixels.
        xcb_shm_detach(c, segment_);
        xcb_flush(c);
    }
    if (pixels_) shmdt(pixels_);
}

bool X11Presenter::bind(uint32_t window) {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry) return false;
    const uint8_t depth = geometry->depth;
    std::free(geometry);
    // A window with an alpha channel (depth 32) would take the surface's unused byte as alpha.
    if (depth != window_depth_for(depth_)) return false;
    gc_ = xcb_generate_id(c);
    const uint32_t no_exposures = 0;
    xcb_create_gc(c, gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    window_depth_ = depth;
    window_ = window;
    return true;
}

void X11Presenter::show(int first, int count) {
    if (!window_) return;
    if (first < 0) {
        count += first;
        first = 0;
    }
    if (count > height_ - first) count = height_ - first;
    if (count <= 0) return;
    auto* c = static_cast<xcb_connection_t*>(connection_);
    const auto width = static_cast<uint16_t>(pitch_ / (depth_ / 8));
    const auto top = static_cast<int16_t>(first);
    xcb_shm_put_image(c, window_, gc_, width, static_cast<uint16_t>(height_), 0,
                      static_cast<uint16_t>(first), width, static_cast<uint16_t>(count), 0, top,
                      window_depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
    xcb_flush(c);
}

}  // namespace kelvo

#else  // built without the X11 shared-memory extension: Qt always paints

namespace kelvo {

std::unique_ptr<X11Presenter> X11Presenter::create(int, int, int) { return nullptr; }
X11Presenter::~X11Presenter() = default;
bool X11Presenter::bind(uint32_t) { return false; }
void X11Presenter::show(int, int) {}

}  // namespace kelvo

#endif
