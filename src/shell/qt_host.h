// The machine's host services on Qt: the off-screen frame surface, the 16 ms tick thread, the
// key snapshot, and the hand-over of presentation, status texts and repaint requests from the
// tick's thread to the main thread.
//
// The surface is a 592 x 480 image in the format the pixel format test chose; the tick locks
// it while it draws a frame and the screen's paint handler locks it while it shows one.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "machine/machine.h"
#include "shell/x11_presenter.h"

class QPainter;
class QPoint;

namespace kelvo {

class AudioOutput;
class GameControllers;
class KeyboardDevice;

// A display's pixel layout: bits per pixel and the red, green and blue masks.
struct pixel_format {
    int bits;
    uint32_t red, green, blue;
};

// 16 or 32 for the two formats the renderers draw; 0 with `message` set for any other.
int pixel_format_test(const pixel_format& format, std::string& message);
// The pixel layout of the primary screen, from its colour depth.
pixel_format screen_pixel_format();

// A modal message with an OK button on the main thread: caption "Kelvo" for errors, "Kelvo
// Warning" with a warning icon for warnings.
void show_message_box(message_kind kind, const QString& text);

class QtHost : public QObject, public HostServices {
    Q_OBJECT
public:
    explicit QtHost(KeyboardDevice* keyboard);
    ~QtHost() override;

    // Allocates the off-screen surface at 16 or 32 bits per pixel; false if it cannot.
    bool create_surface(int depth);
    // Starts the 16 ms periodic callback on its own thread; false if the thread cannot start.
    bool start_timer(std::function<void()> callback);
    // Stops the periodic callback, waiting for a call in progress.
    void stop_timer();
    // The timer's period from its next tick on; any thread.
    void set_tick_period(std::chrono::nanoseconds period) { timer_.set_period(period); }
    // Shows frames by drawing straight into the X window `window` where the platform allows it
    // (see X11Presenter): finished frames are then shown from the tick's thread and the screen's
    // paint handler calls `show_rows`. False when frames go through Qt's painting. Called once,
    // on the main thread before the timer starts.
    bool present_directly(uint32_t window);
    // Frames go through Qt's painting from now on, for good (the window changed under us); the
    // surface stays where it is. Main thread.
    void stop_presenting_directly();
    // Where the bound window shows the picture: the surface scaled into `target` of a window of
    // `window` size, black around it. Direct presentation goes on (true) or pauses until a target
    // the server can show is set (false). Main thread.
    bool set_presentation_target(const QRect& target, const QSize& window, bool smooth);
    bool presents_directly() const;
    // The surface is shared with the X server, so `present_directly` may succeed.
    bool can_present_directly() const { return presenter_ != nullptr; }
    // Direct presentation: shows rows [first, first + count) of the surface again (an exposed
    // part of the window).
    void show_rows(int first, int count);

    bool lock_surface(surface_lock& lock) override;
    void unlock_surface() override;
    void present() override;
    bool read_key_state(uint8_t keys[256]) override;
    void acquire_keyboard() override;
    void post_status_text(int panel, const std::string& text) override;
    void request_debugger_repaint() override;
    rgb_colour face_colour() override;
    void play_sound(const int16_t* samples, int count) override;

    // Where the tick's sound goes, and who turns keys into joystick pins (either may be null).
    // Set on the main thread while the machine is paused.
    void set_audio_output(AudioOutput* audio) { audio_.store(audio); }
    void set_game_controllers(GameControllers* joysticks) { joysticks_.store(joysticks); }
    // Text typed into the machine (Edit > Paste, the character mode), one step per frame run.
    TextTyper& typer() { return typer_; }

    // Draws the surface into `target` (scaled when it is another size); called by the paint
    // handler, whose painter is clipped to the region being repainted, so only that part is copied.
    void draw_surface(QPainter& painter, const QRect& target);
    // The band of rows from the first to the last whose pixels changed since the last call (empty
    // when none did); called on the main thread when a frame is ready. One rectangle, not a
    // region of bands: the painter then copies rows straight across instead of clipping each
    // pixel run to the region, which Qt spreads over worker threads.
    QRect take_changed_rect();
    // The surface as an image (a copy), for tests and screenshots.
    QImage surface_image();
    // Frames presented since the timer started, and how many of them directly.
    uint64_t frames_presented() const { return frames_presented_.load(); }
    uint64_t frames_shown_directly() const { return frames_shown_directly_.load(); }
    // The intervals between presented frames so far, in milliseconds; any thread.
    struct frame_intervals {
        uint64_t count = 0;
        double mean_ms = 0, deviation_ms = 0;  // standard deviation
    };
    frame_intervals frame_interval_figures() const;

    // Takes the window background colour again; called on the main thread when the palette changes.
    void refresh_face_colour();
    // In full screen the border blends into black, as the bars beside the picture are. Main thread.
    void set_black_face(bool black) {
        black_face_ = black;
        refresh_face_colour();
    }
    // The main window tells whether it is the active window: only then can the keyboard be
    // acquired again, so only then does a failed read ask the main thread for it.
    void set_window_active(bool active) { window_active_.store(active); }

signals:
    // A finished frame waits to be shown.
    void frame_ready();
    void status_text(int panel, const QString& text);
    void debugger_repaint_requested();
    // The keyboard asked to be acquired again (it is, if the window is active).
    void keyboard_acquire_requested();

private:
    QImage wrap_surface();

    KeyboardDevice* keyboard_;
    // Sums of the intervals between presents, for their mean and deviation.
    mutable std::mutex intervals_mutex_;
    std::chrono::steady_clock::time_point last_present_{};
    uint64_t interval_count_ = 0;
    double interval_sum_ = 0, interval_squares_ = 0;
    TickThread timer_;
    std::mutex surface_mutex_;
    std::unique_ptr<X11Presenter> presenter_;
    std::vector<uint64_t> storage_;  // the surface when it is not shared with the X server
    uint8_t* pixels_ = nullptr;
    int depth_ = 0;
    int pitch_ = 0;
    // Rows changed by frames not yet shown; guarded by surface_mutex_.
    bool changed_rows_[surface_height] = {};
    std::atomic<bool> frame_pending_{false};
    std::atomic<bool> acquire_pending_{false};
    std::atomic<bool> window_active_{false};
    std::atomic<bool> direct_{false};
    bool black_face_ = false;
    bool lost_window_ = false;  // the bound window went away: no more direct presentation
    std::atomic<uint32_t> face_{0};
    std::atomic<uint64_t> frames_presented_{0};
    std::atomic<uint64_t> frames_shown_directly_{0};
    std::atomic<AudioOutput*> audio_{nullptr};
    std::atomic<GameControllers*> joysticks_{nullptr};
    TextTyper typer_;
};

}  // namespace kelvo
