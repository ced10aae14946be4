/*
 * Keeps a host without a window in memory: a drawing surface, a key state, five status panels and
 * any sound recorded. The surface is guarded by its own mutex, held from lock_surface until
 * unlock_surface. Keys, status texts and sound share a second mutex, so another thread can set
 * keys, read statuses or take the sound while the machine runs. pixel_rgb reads the surface back
 * at either depth, and write_png turns every pixel into three RGB bytes for write_png_file.
 */
#include "host/host.h"

#include <cstring>
#include <utility>

namespace kelvo {

// Any depth other than 16 becomes 32, and the pitch is the width times the bytes per pixel, so 32
// bits gives four bytes for each pixel of a row.
HeadlessHost::HeadlessHost(int depth)
    : depth_(depth == 16 ? 16 : 32),
      pitch_(surface_width * (depth_ / 8)),
      surface_(static_cast<size_t>(pitch_) * surface_height, 0) {}

bool HeadlessHost::lock_surface(surface_lock& lock) {
    // A failed lock takes no mutex; a successful one stays locked until unlock_surface.
    if (lock_fails) return false;
    surface_mutex_.lock();
    lock = {surface_.data(), pitch_, depth_};
    return true;
}

void HeadlessHost::unlock_surface() { surface_mutex_.unlock(); }

bool HeadlessHost::read_key_state(uint8_t keys[256]) {
    if (!keyboard_acquired) return false;
    std::lock_guard lock(text_mutex_);
    std::memcpy(keys, keys_, sizeof(keys_));
    return true;
}

void HeadlessHost::set_key(uint8_t code, bool down) {
    std::lock_guard lock(text_mutex_);
    // A held key is 0x80 in its byte and a released one 0; read_key_state copies these bytes
    // unchanged.
    keys_[code] = down ? 0x80 : 0x00;
}

void HeadlessHost::release_all_keys() {
    std::lock_guard lock(text_mutex_);
    std::memset(keys_, 0, sizeof(keys_));
}

void HeadlessHost::post_status_text(int panel, const std::string& text) {
    std::lock_guard lock(text_mutex_);
    // Panels outside 0 to 4 are ignored here, and status_text gives an empty string for them.
    if (panel >= 0 && panel < 5) status_[panel] = text;
}

void HeadlessHost::play_sound(const int16_t* samples, int count) {
    if (!record_sound) return;
    std::lock_guard lock(text_mutex_);
    sound_.insert(sound_.end(), samples, samples + count);
}

std::vector<int16_t> HeadlessHost::take_sound() {
    std::lock_guard lock(text_mutex_);
    // The exchange empties the buffer, so each sample is handed over once only.
    return std::exchange(sound_, {});
}

std::string HeadlessHost::status_text(int panel) {
    std::lock_guard lock(text_mutex_);
    return panel >= 0 && panel < 5 ? status_[panel] : std::string();
}

// Expects x and y inside the surface; at 32 bits only the low 24 bits of the pixel are kept.
uint32_t HeadlessHost::pixel_rgb(int x, int y) const {
    const uint8_t* row = surface_.data() + static_cast<size_t>(y) * pitch_;
    if (depth_ == 32) {
        uint32_t p;
        std::memcpy(&p, row + x * 4, 4);
        return p & 0xFFFFFF;
    }
    uint16_t p;
    std::memcpy(&p, row + x * 2, 2);
    // Widen 5-6-5 so that full intensity maps to 0xFF.
    const uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    // Each field's top bits are copied into the bits it lacks: red 0x1F gives 0xF8 | 0x07 = 0xFF,
    // green 0x3F gives 0xFC | 0x03 = 0xFF, and 0 stays 0.
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

bool HeadlessHost::write_png(const std::string& path, std::string& error) const {
    rgb_picture picture{surface_width, surface_height, {}};
    picture.pixels.resize(static_cast<size_t>(surface_width) * surface_height * 3);
    uint8_t* out = picture.pixels.data();
    for (int y = 0; y < surface_height; ++y) {
        // out moves on by 3 bytes for each pixel, row after row from the top, the order
        // rgb_picture expects.
        for (int x = 0; x < surface_width; ++x, out += 3) {
            const uint32_t p = pixel_rgb(x, y);
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
        }
    }
    return write_png_file(path, picture, error);
}

}  // namespace kelvo
