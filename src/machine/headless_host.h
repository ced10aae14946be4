// Host services without a window: the surface lives in memory, keys are set by the caller, and
// status texts, repaint requests and messages are recorded for whoever asks. Used by the tests,
// the benchmarks and kelvo-run.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "machine/host.h"

namespace kelvo {

class HeadlessHost : public HostServices {
public:
    // `depth` is 16 or 32 bits per pixel; the row pitch is the width in bytes.
    explicit HeadlessHost(int depth = 32);

    bool lock_surface(surface_lock& lock) override;
    void unlock_surface() override;
    void present() override { ++frames_presented; }
    bool read_key_state(uint8_t keys[256]) override;
    void acquire_keyboard() override { acquire_requests++; }
    void post_status_text(int panel, const std::string& text) override;
    void request_debugger_repaint() override { ++repaint_requests; }
    rgb_colour face_colour() override { return face; }
    // Keeps the samples while `record_sound` is set.
    void play_sound(const int16_t* samples, int count) override;

    // Key state by DIK_ code: down or up (only while the keyboard counts as acquired).
    void set_key(uint8_t code, bool down);
    void release_all_keys();

    int depth() const { return depth_; }
    int pitch() const { return pitch_; }
    // The surface's bytes (valid between frames).
    const uint8_t* pixels() const { return surface_.data(); }
    uint8_t* pixels() { return surface_.data(); }
    // The pixel at (x, y) as 0x00RRGGBB, whatever the depth.
    uint32_t pixel_rgb(int x, int y) const;
    // Writes the surface as a PNG; false with `error` set when the file cannot be written.
    bool write_png(const std::string& path, std::string& error) const;

    std::string status_text(int panel);
    // Hands over the samples kept since the last call.
    std::vector<int16_t> take_sound();

    std::atomic<bool> lock_fails{false};       // make lock_surface fail, as a lost surface does
    std::atomic<bool> keyboard_acquired{true}; // a read fails while this is false
    std::atomic<bool> record_sound{false};
    std::atomic<int> frames_presented{0};
    std::atomic<int> repaint_requests{0};
    std::atomic<int> acquire_requests{0};
    rgb_colour face{212, 208, 200};

private:
    int depth_;
    int pitch_;
    std::vector<uint8_t> surface_;
    std::mutex surface_mutex_;
    std::mutex text_mutex_;
    std::string status_[5];
    std::vector<int16_t> sound_;
    uint8_t keys_[256] = {};
};

}  // namespace kelvo
