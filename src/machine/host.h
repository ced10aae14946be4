// Host services: the only door from the machine to the computer it runs on.
//
// The machine draws into a lockable 592 x 480 surface, reads a 256-byte key snapshot indexed by
// DIK_ scan code, reads a cycle counter, and hands window work (status texts, presentation, the
// debugger's repaint request) and the sound of each tick to the front end. Implementations: Qt
// (the desktop program) and headless (tests, benchmarks, kelvo-run). Nothing here is called per instruction.
//
// Use: the front end installs its implementation with `set_host` before the first tick.
#pragma once

#include <cstdint>
#include <string>

#include "files/files.h"
#include "video/video.h"

namespace kelvo {

class HostServices {
public:
    virtual ~HostServices() = default;

    // Locks the whole off-screen surface for writing, waiting while it is busy; false if it
    // cannot be locked (the frame is then skipped).
    virtual bool lock_surface(surface_lock& lock) = 0;
    // Ends the lock taken by `lock_surface`.
    virtual void unlock_surface() = 0;
    // Shows the finished surface; called on the tick's thread after every frame.
    virtual void present() = 0;
    // Copies the key snapshot (bit 7 set = key down); false while the keyboard is not acquired.
    virtual bool read_key_state(uint8_t keys[256]) = 0;
    // Asks the keyboard to acquire itself after a failed read (it succeeds once the window is active).
    virtual void acquire_keyboard() = 0;
    // Status bar panel text, produced on the tick's thread; the front end applies it later.
    virtual void post_status_text(int panel, const std::string& text) = 0;
    // The frame driver stopped at a breakpoint; the debugger window should repaint.
    virtual void request_debugger_repaint() = 0;
    // The window background colour that the television border blends into.
    virtual rgb_colour face_colour() = 0;
    // The tick's sound: `count` 16-bit mono samples at 48 kHz, on the tick's thread. A host
    // without sound output ignores them.
    virtual void play_sound(const int16_t* samples, int count) {
        (void)samples;
        (void)count;
    }
};

// Installs the host the machine calls (not owned). Set before the tick runs.
void set_host(HostServices* host);
// The installed host; never null once set.
HostServices& host();

// A free-running cycle counter: the time-stamp counter on x86, a monotonic clock elsewhere.
uint32_t read_cycle_counter();

}  // namespace kelvo
