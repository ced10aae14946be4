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

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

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
    bool bound() const { return window_.load() != 0; }
    // Draws nowhere from now on: the window is going away. Once it returns, no `show` in
    // progress on another thread sends anything to the old window. Main thread.
    void unbind();
    // Copies rows [first, first + count) of the surface to the same rows of the window, or to
    // their place in the scaled picture. Any thread.
    void show(int first, int count);
    // Where the picture goes in the window: the surface scaled into the rectangle at (x, y) of
    // `width` x `height` (bilinear when `smooth`, else nearest), the rest of the window, `window_width`
    // x `window_height`, black. The surface's own size at 0,0 is the pixel-for-pixel copy. False
    // (nothing changed) when the server cannot scale. Main thread.
    bool set_target(int x, int y, int width, int height, int window_width, int window_height,
                    bool smooth);
    // Draws the whole window again: the black bars and every row. Any thread.
    void show_all();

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
    std::atomic<uint32_t> window_{0};  // 0: unbound; changed under `target_mutex_`
    uint32_t gc_ = 0;

    // Scaling by the server's Render extension, set up on the first scaled target.
    bool prepare_scaling();
    void show_scaled(int first, int count);
    void fill_bars();
    std::mutex target_mutex_;  // the target against the tick's `show`
    bool scaled_ = false;
    bool smooth_ = false;
    int target_x_ = 0, target_y_ = 0, target_w_ = 0, target_h_ = 0;
    int window_w_ = 0, window_h_ = 0;
    uint32_t pixmap_ = 0;          // the surface as a server pixmap
    uint32_t source_picture_ = 0;  // that pixmap, scaled by its transform
    uint32_t window_picture_ = 0;
};

}  // namespace kelvo
