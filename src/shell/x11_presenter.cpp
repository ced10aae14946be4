#include "shell/x11_presenter.h"

#ifdef KELVO_X11_PRESENT

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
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
uint8_t window_depth_for(int depth) { return depth == 32 ? 24 : 16; }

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

// A 16.16 fixed-point number of the Render extension.
xcb_render_fixed_t fixed(double value) {
    return static_cast<xcb_render_fixed_t>(value * 65536.0 + (value < 0 ? -0.5 : 0.5));
}

// The picture format of `visual` on the server, or 0.
xcb_render_pictformat_t format_of_visual(xcb_connection_t* c, xcb_visualid_t visual) {
    xcb_render_query_pict_formats_reply_t* formats =
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr);
    if (!formats) return 0;
    xcb_render_pictformat_t found = 0;
    for (auto screen = xcb_render_query_pict_formats_screens_iterator(formats);
         screen.rem && !found; xcb_render_pictscreen_next(&screen))
        for (auto depth = xcb_render_pictscreen_depths_iterator(screen.data); depth.rem && !found;
             xcb_render_pictdepth_next(&depth))
            for (auto v = xcb_render_pictdepth_visuals_iterator(depth.data); v.rem;
                 xcb_render_pictvisual_next(&v))
                if (v.data->visual == visual) {
                    found = v.data->format;
                    break;
                }
    std::free(formats);
    return found;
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
    // Writable for the server, which refuses a pixmap on a read-only segment (the scaled picture
    // needs one); nothing ever asks it to write there. A remote server cannot attach: the check
    // fails and Qt paints.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, p->segment_, p->shm_id_, 0));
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
        if (source_picture_) xcb_render_free_picture(c, source_picture_);
        if (window_picture_) xcb_render_free_picture(c, window_picture_);
        if (pixmap_) xcb_free_pixmap(c, pixmap_);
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
    const int width = pitch_ / (depth_ / 8);
    std::lock_guard lock(target_mutex_);
    target_w_ = window_w_ = width;
    target_h_ = window_h_ = height_;
    window_ = window;
    return true;
}

bool X11Presenter::prepare_scaling() {
    if (source_picture_) return true;
    auto* c = static_cast<xcb_connection_t*>(connection_);
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(c, &xcb_render_id);
    if (!render || !render->present) return false;
    // The server must read the shared surface as a pixmap for Render to scale it.
    xcb_shm_query_version_reply_t* shm =
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    const bool pixmaps =
        shm && shm->shared_pixmaps && shm->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    std::free(shm);
    if (!pixmaps) return false;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window_), nullptr);
    if (!attributes) return false;
    const xcb_render_pictformat_t format = format_of_visual(c, attributes->visual);
    std::free(attributes);
    if (!format) return false;

    const int width = pitch_ / (depth_ / 8);
    const uint32_t pixmap = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(
        c,
        xcb_shm_create_pixmap_checked(c, pixmap, window_, static_cast<uint16_t>(width),
                                      static_cast<uint16_t>(height_), window_depth_, segment_, 0));
    if (error) {
        std::free(error);
        return false;
    }
    pixmap_ = pixmap;
    source_picture_ = xcb_generate_id(c);
    // Filtering at the edges reads the edge pixels again rather than black.
    const uint32_t pad = XCB_RENDER_REPEAT_PAD;
    xcb_render_create_picture(c, source_picture_, pixmap_, format, XCB_RENDER_CP_REPEAT, &pad);
    window_picture_ = xcb_generate_id(c);
    xcb_render_create_picture(c, window_picture_, window_, format, 0, nullptr);
    return true;
}

bool X11Presenter::set_target(int x, int y, int width, int height, int window_width,
                              int window_height, bool smooth) {
    if (!window_ || width <= 0 || height <= 0) return false;
    const int surface_width = pitch_ / (depth_ / 8);
    const bool scaled = width != surface_width || height != height_;
    if (scaled && !prepare_scaling()) return false;
    auto* c = static_cast<xcb_connection_t*>(connection_);
    std::lock_guard lock(target_mutex_);
    if (scaled) {
        // The transform maps a window point back to the surface.
        const xcb_render_transform_t transform = {fixed(double(surface_width) / width),
                                                  0,
                                                  0,
                                                  0,
                                                  fixed(double(height_) / height),
                                                  0,
                                                  0,
                                                  0,
                                                  fixed(1.0)};
        xcb_render_set_picture_transform(c, source_picture_, transform);
        const char* filter = smooth ? "bilinear" : "nearest";
        xcb_render_set_picture_filter(
            c, source_picture_, static_cast<uint16_t>(std::strlen(filter)), filter, 0, nullptr);
    }
    scaled_ = scaled;
    smooth_ = smooth;
    target_x_ = x;
    target_y_ = y;
    target_w_ = width;
    target_h_ = height;
    window_w_ = window_width;
    window_h_ = window_height;
    return true;
}

void X11Presenter::fill_bars() {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    const int right = target_x_ + target_w_;
    const int bottom = target_y_ + target_h_;
    const xcb_rectangle_t bars[4] = {
        {0, 0, static_cast<uint16_t>(window_w_), static_cast<uint16_t>(std::max(target_y_, 0))},
        {0, static_cast<int16_t>(bottom), static_cast<uint16_t>(window_w_),
         static_cast<uint16_t>(std::max(window_h_ - bottom, 0))},
        {0, static_cast<int16_t>(target_y_), static_cast<uint16_t>(std::max(target_x_, 0)),
         static_cast<uint16_t>(target_h_)},
        {static_cast<int16_t>(right), static_cast<int16_t>(target_y_),
         static_cast<uint16_t>(std::max(window_w_ - right, 0)), static_cast<uint16_t>(target_h_)},
    };
    xcb_rectangle_t some[4];
    uint32_t n = 0;
    for (const xcb_rectangle_t& r : bars)
        if (r.width > 0 && r.height > 0) some[n++] = r;
    if (n == 0) return;
    const uint32_t black = 0;
    xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &black);
    xcb_poly_fill_rectangle(c, window_, gc_, n, some);
}

void X11Presenter::show_scaled(int first, int count) {
    auto* c = static_cast<xcb_connection_t*>(connection_);
    // The window rows the surface rows land on; a smooth picture's rows blend with their
    // neighbours, so one more on each side.
    const int margin = smooth_ ? 1 : 0;
    const int from = std::max(0, static_cast<int>(int64_t(first - margin) * target_h_ / height_));
    const int to = std::min(
        target_h_,
        static_cast<int>((int64_t(first + count + margin) * target_h_ + height_ - 1) / height_));
    if (to <= from) return;
    xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, source_picture_, XCB_NONE, window_picture_, 0,
                         static_cast<int16_t>(from), 0, 0, static_cast<int16_t>(target_x_),
                         static_cast<int16_t>(target_y_ + from), static_cast<uint16_t>(target_w_),
                         static_cast<uint16_t>(to - from));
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
    std::lock_guard lock(target_mutex_);
    // Checked again under the lock: the window may have gone since.
    if (!window_) return;
    if (scaled_) {
        show_scaled(first, count);
    } else {
        const auto width = static_cast<uint16_t>(pitch_ / (depth_ / 8));
        xcb_shm_put_image(c, window_, gc_, width, static_cast<uint16_t>(height_), 0,
                          static_cast<uint16_t>(first), width, static_cast<uint16_t>(count),
                          static_cast<int16_t>(target_x_), static_cast<int16_t>(target_y_ + first),
                          window_depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
    }
    xcb_flush(c);
}

void X11Presenter::show_all() {
    if (!window_) return;
    {
        std::lock_guard lock(target_mutex_);
        if (!window_) return;
        fill_bars();
    }
    show(0, height_);
}

void X11Presenter::unbind() {
    std::lock_guard lock(target_mutex_);
    window_ = 0;
}

}  // namespace kelvo

#else  // built without the X11 shared-memory extension: Qt always paints

namespace kelvo {

std::unique_ptr<X11Presenter> X11Presenter::create(int, int, int) { return nullptr; }
X11Presenter::~X11Presenter() = default;
bool X11Presenter::bind(uint32_t) { return false; }
void X11Presenter::unbind() {}
void X11Presenter::show(int, int) {}
bool X11Presenter::set_target(int, int, int, int, int, int, bool) { return false; }
void X11Presenter::show_all() {}

}  // namespace kelvo

#endif
