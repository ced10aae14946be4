// Direct presentation on an X11 server: the frame surface lives in a shared memory segment the
// server also maps, and showing rows is one request that the server copies from it straight to
// the screen window. No pixel passes through the program, and the thread that finished the frame
// can send the request itself (the X connection is thread-safe), so the main thread is not woken
// for each frame.
//
// Used only when the program runs on X11 with the shared-memory extension on a local server and
// the window's pixels have the surface's layout; `create` says no otherwise and the caller paints
// through Qt instead.
#pragma once

#include <cstdint>
#include <memory>

namespace kelvo {

class X11Presenter {
public:
    // A surface of `height` rows of `pitch` bytes at `depth` bits per pixel (16 or 32) in memory
    // shared with the X server; nullptr when direct presentation is not available.
    static std::unique_ptr<X11Presenter> create(int depth, int pitch, int height);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // The surface; zero-filled at first.
    uint8_t* pixels() const { return pixels_; }
    // Draws into the X window `window` from now on. False (and nothing bound) when the window's
    // depth does not match the surface's pixels. Called on the main thread before any `show`.
    bool bind(uint32_t window);
    bool bound() const { return window_ != 0; }
    // Copies rows [first, first + count) of the surface to the same rows of the window. Any thread.
    void show(int first, int count);

private:
    X11Presenter() = default;

    void* connection_ = nullptr;  // xcb_connection_t, owned by Qt
    uint32_t segment_ = 0;
    int shm_id_ = -1;
    uint8_t* pixels_ = nullptr;
    int depth_ = 0;
    int pitch_ = 0;
    int height_ = 0;
    uint8_t window_depth_ = 0;
    uint32_t window_ = 0;
    uint32_t gc_ = 0;
};

}  // namespace kelvo
