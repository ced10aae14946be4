/*
 * Connects the emulation core to Qt: it checks pixel formats, shows message boxes from any thread,
 * and defines QtHost, which owns the frame surface, the timer and the hand-overs between threads.
 * The core calls lock_surface, writes pixels, then unlock_surface, which collects the changed
 * rows, and then present. present either sends the changed band through a presenter bound to the
 * window, or queues a single frame_ready for the main thread, which paints through draw_surface
 * under the same mutex. Keyboard reads, sound, status text and repaint requests cross threads
 * through atomics and queued invocations.
 */
#include "shell/qt_host.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <system_error>

#include "shell/audio_output.h"
#include "shell/game_controllers.h"
#include "shell/keyboard_device.h"
#include "video/video.h"

namespace kelvo {

namespace {

bool on_main_thread() { return QThread::currentThread() == qApp->thread(); }

}  // namespace

int pixel_format_test(const pixel_format& format, std::string& message) {
    // Only two exact layouts are accepted, 16-bit 565 and 32-bit xRGB, and the result is their bit
    // count. Any other layout, such as the 15-bit masks from screen_pixel_format, returns 0 with
    // the masks in hex.
    if (format.bits == 16 && format.red == 0xF800 && format.green == 0x07E0 &&
        format.blue == 0x001F)
        return 16;
    if (format.bits == 32 && format.red == 0x00FF0000 && format.green == 0x0000FF00 &&
        format.blue == 0x000000FF)
        return 32;
    char masks[64];
    std::snprintf(masks, sizeof(masks), "R:%08X G:%08X B:%08X", format.red, format.green,
                  format.blue);
    message = std::string("Color depth not supported\n") + masks;
    return 0;
}

pixel_format screen_pixel_format() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int depth = screen ? screen->depth() : 0;
    // A depth-24 X11 visual keeps each pixel in 32 bits.
    if (depth == 24 || depth == 32) return {32, 0x00FF0000, 0x0000FF00, 0x000000FF};
    if (depth == 16) return {16, 0xF800, 0x07E0, 0x001F};
    if (depth == 15) return {16, 0x7C00, 0x03E0, 0x001F};
    // An unknown depth, or no screen at all, gives zero masks, which pixel_format_test rejects.
    return {depth, 0, 0, 0};
}

void show_message_box(message_kind kind, const QString& text) {
    // Off the main thread, the call re-posts itself to the application object and returns at once;
    // the box appears later.
    if (!on_main_thread()) {
        QMetaObject::invokeMethod(
            qApp, [kind, text] { show_message_box(kind, text); }, Qt::QueuedConnection);
        return;
    }
    const bool warning = kind == message_kind::warning;
    // Warnings get the warning icon and title. Every other kind gets a plain box titled "Kelvo".
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    warning ? "Kelvo Warning" : "Kelvo", text, QMessageBox::Ok);
    box.exec();
}

QtHost::QtHost(KeyboardDevice* keyboard) : keyboard_(keyboard) { refresh_face_colour(); }

QtHost::~QtHost() {
    stop_timer();
    // The surface goes with this object; a later one at the same address must start unknown.
    if (pixels_) unwatch_surface(pixels_);
}

bool QtHost::create_surface(int depth) {
    // For example, depth 32 gives 4 bytes per pixel, so the pitch is 4 times surface_width.
    const int bytes_per_pixel = depth / 8;
    pitch_ = surface_width * bytes_per_pixel;
    presenter_ = X11Presenter::create(depth, pitch_, surface_height);
    if (presenter_) {
        pixels_ = presenter_->pixels();
    } else {
        try {
            // Without a presenter, the surface is held in storage_ sized in 8-byte units. An
            // allocation failure returns false before depth_ or pixels_ are set.
            storage_.assign(static_cast<size_t>(pitch_) * surface_height / sizeof(uint64_t), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        pixels_ = reinterpret_cast<uint8_t*>(storage_.data());
    }
    depth_ = depth;
    watch_surface(pixels_, pitch_);
    return true;
}

bool QtHost::present_directly(uint32_t window) {
    // Binding is refused after the window was lost, if the presenter is already bound, or if the
    // bind fails.
    if (!presenter_ || lost_window_ || presenter_->bound() || !presenter_->bind(window))
        return false;
    direct_.store(true);
    return true;
}

void QtHost::stop_presenting_directly() {
    // The flag is cleared before the unbind, so present and show_rows stop reaching the presenter
    // first.
    direct_.store(false);
    lost_window_ = true;
    // A tick that saw `direct_` still set may be about to draw: the presenter refuses it.
    if (presenter_) presenter_->unbind();
}

bool QtHost::set_presentation_target(const QRect& target, const QSize& window, bool smooth) {
    if (!presenter_ || !presenter_->bound() || lost_window_) return false;
    const bool shown =
        presenter_->set_target(target.x(), target.y(), target.width(), target.height(),
                               window.width(), window.height(), smooth);
    // direct_ follows whether the target was accepted, so a refused target falls back to queued
    // frames.
    direct_.store(shown);
    return shown;
}

bool QtHost::presents_directly() const { return direct_.load(); }

void QtHost::show_rows(int first, int count) {
    if (!presents_directly()) return;
    // An exposed window shows its black bars again too.
    if (first <= 0 && count >= surface_height) presenter_->show_all();
    else presenter_->show(first, count);
}

bool QtHost::start_timer(std::function<void()> callback) {
    try {
        timer_.start(std::move(callback));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void QtHost::stop_timer() { timer_.stop(); }

bool QtHost::lock_surface(surface_lock& lock) {
    if (!pixels_) return false;
    // On success, the mutex stays locked until unlock_surface, so each call must be paired with
    // one. Without a surface, nothing is locked.
    surface_mutex_.lock();
    lock = {pixels_, pitch_, depth_};
    return true;
}

void QtHost::unlock_surface() {
    // The changed rows are taken while still locked, so they match the pixels just written.
    take_changed_rows(changed_rows_);
    surface_mutex_.unlock();
}

QtHost::frame_intervals QtHost::frame_interval_figures() const {
    std::lock_guard lock(intervals_mutex_);
    frame_intervals f;
    f.count = interval_count_;
    if (f.count == 0) return f;
    const auto n = static_cast<double>(f.count);
    f.mean_ms = interval_sum_ / n;
    // This is the population deviation, the square root of E[x²] - mean², clamped at 0 against
    // rounding. For example, intervals of 16 and 18 ms give mean 17 and deviation sqrt(290-289) =
    // 1.
    f.deviation_ms = std::sqrt(std::max(0.0, interval_squares_ / n - f.mean_ms * f.mean_ms));
    return f;
}

void QtHost::present() {
    frames_presented_.fetch_add(1);
    {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(intervals_mutex_);
        // The first present only records its time, so the count is one less than the number of
        // presents.
        if (last_present_ != std::chrono::steady_clock::time_point{}) {
            const double ms =
                std::chrono::duration<double, std::milli>(now - last_present_).count();
            ++interval_count_;
            interval_sum_ += ms;
            interval_squares_ += ms * ms;
        }
        last_present_ = now;
    }
    if (presents_directly()) {
        frames_shown_directly_.fetch_add(1);
        const QRect changed = take_changed_rect();
        // Only the band from the first to the last changed row is shown. For example, if rows 10
        // and 50 changed, rows 10 to 50 (41 rows) are shown.
        if (!changed.isEmpty()) presenter_->show(changed.top(), changed.height());
        return;
    }
    // One hand-over at a time: a main thread that falls behind skips frames instead of queueing
    // them.
    if (frame_pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared just before the emit, so the next frame can queue while this one
            // is being painted.
            frame_pending_.store(false);
            emit frame_ready();
        },
        Qt::QueuedConnection);
}

bool QtHost::read_key_state(uint8_t keys[256]) {
    const bool ok = keyboard_ && keyboard_->read(keys);
    // The joysticks get the keys only when the read succeeded; otherwise they get nullptr.
    if (GameControllers* joysticks = joysticks_.load())
        joysticks->apply_keyboard(ok ? keys : nullptr);
    // The key scan comes once per frame run, so typed text keeps to the frames.
    uint8_t typed[16] = {};
    typer_.frame(typed, take_matrix_rows_read());
    // Each matrix row is stored in its own atomic for readers on other threads.
    for (int row = 0; row < 16; ++row) typed_matrix_keys[row].store(typed[row]);
    return ok;
}

void QtHost::play_sound(const int16_t* samples, int count) {
    if (AudioOutput* audio = audio_.load()) audio->push(samples, count);
}

void QtHost::acquire_keyboard() {
    // An inactive window acquires the keyboard when it is activated; asking every tick would
    // wake the main thread 62 times a second for nothing.
    if (!window_active_.load()) return;
    // At most one request waits at a time; it is cleared just before the signal is emitted.
    if (acquire_pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            acquire_pending_.store(false);
            emit keyboard_acquire_requested();
        },
        Qt::QueuedConnection);
}

void QtHost::post_status_text(int panel, const std::string& text) {
    QMetaObject::invokeMethod(
        this, [this, panel, t = QString::fromStdString(text)] { emit status_text(panel, t); },
        Qt::QueuedConnection);
}

void QtHost::request_debugger_repaint() {
    QMetaObject::invokeMethod(
        this, [this] { emit debugger_repaint_requested(); }, Qt::QueuedConnection);
}

rgb_colour QtHost::face_colour() {
    // The value is packed as 0xRRGGBB; for example, 0x00C0C0C0 gives 192, 192, 192.
    const uint32_t rgb = face_.load();
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
            static_cast<uint8_t>(rgb)};
}

void QtHost::refresh_face_colour() {
    // The palette belongs to the main thread; the tick reads this copy.
    face_.store(black_face_ ? 0
                            : QApplication::palette().color(QPalette::Button).rgb() & 0x00FFFFFF);
}

QImage QtHost::wrap_surface() {
    // The image only borrows the buffer, so drawing never copies or detaches it.
    return QImage(pixels_, surface_width, surface_height, pitch_,
                  depth_ == 16 ? QImage::Format_RGB16 : QImage::Format_RGB32);
}

void QtHost::draw_surface(QPainter& painter, const QRect& target) {
    if (!pixels_) return;
    // The lock keeps painting from reading the surface while the core writes it. A target the size
    // of the surface is drawn unscaled.
    std::lock_guard lock(surface_mutex_);
    if (target.size() == QSize(surface_width, surface_height))
        painter.drawImage(target.topLeft(), wrap_surface());
    else painter.drawImage(target, wrap_surface());
}

QRect QtHost::take_changed_rect() {
    std::lock_guard lock(surface_mutex_);
    // Every changed flag is cleared while the scan runs. When nothing changed, last stays -1 and
    // the result is an empty rectangle.
    int first = surface_height;
    int last = -1;
    for (int y = 0; y < surface_height; ++y) {
        if (!changed_rows_[y]) continue;
        changed_rows_[y] = false;
        first = std::min(first, y);
        last = y;
    }
    if (last < 0) return {};
    return QRect(0, first, surface_width, last - first + 1);
}

QImage QtHost::surface_image() {
    if (!pixels_) return {};
    std::lock_guard lock(surface_mutex_);
    // The copy is made under the lock, so the returned image stays valid after later writes to the
    // surface.
    return wrap_surface().copy();
}

}  // namespace kelvo
