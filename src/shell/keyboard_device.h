// The host keyboard as the machine reads it: a 256-byte state indexed by DIK_ scan code, bit 7
// set while the key is down, filled from the key events of the main window.
//
// It is acquired while the main window is active and unacquired otherwise; a read fails while
// it is not acquired, so the machine keeps the rows of its last successful scan. Host
// auto-repeat never reaches the state. Presses and releases reach the machine in the order they
// were made, and each state of a key lasts for three reads (the firmware scans the matrix on
// every third frame), so a tap shorter than a frame is neither lost nor taken out of order.
// While the machine is paused nothing queues up: it resumes with the keys that are down then.
// Key events of the main window are consumed here, so keys the emulated machine uses (Alt,
// arrows) never drive the menu bar; only a key combination that is the shortcut of one of the
// window's enabled actions (Ctrl+P, F11, ...) goes to that action instead of the machine. While a
// menu or another popup is open the machine sees no key; when the window gets the keys back
// (activation, a menu closing), every key it holds that is not really down is released.
#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

class QKeyEvent;
class QWidget;

namespace kelvo {

class KeyboardDevice : public QObject {
    Q_OBJECT
public:
    // Takes the key events of `window` and its children (not of other windows).
    explicit KeyboardDevice(QWidget* window);
    ~KeyboardDevice() override;

    // Which keys are really down now, by DIK_ code; nullopt when the platform cannot say.
    using real_key_reader = std::function<std::optional<std::array<bool, 256>>()>;

    // Starts delivering the state; called on the main thread when the window becomes active.
    // Keys held from before that are not really down any more are released.
    void acquire();
    // Stops delivering the state; releases made meanwhile are not seen, so `acquire` asks the
    // host which keys are really down.
    void unacquire();
    bool acquired() const { return acquired_.load(); }

    // Copies the state (keys down now, and keys pressed since the last read); false while not
    // acquired. Called on the tick's thread.
    bool read(uint8_t keys[256]);
    // Records a key going down or up, as a key event of the window does.
    void set_key(uint8_t dik, bool down);
    // Releases every key the machine holds or will hold that is not really down (all of them
    // where the real state cannot be read). Main thread.
    void release_keys_not_down();
    // Replaces the reader of the real key state (the X server's keymap on X11; tests).
    void set_real_key_reader(real_key_reader reader) { real_keys_ = std::move(reader); }
    // Tells whether the machine reads the keys now; while it does not (paused), changes are not
    // kept for it. Unset: always.
    void set_machine_running(std::function<bool()> running) { running_ = std::move(running); }
    // Whether the machine may see keys now: no menu or other popup of the window is open.
    bool menus_closed() const;

    // Whether the key event is the shortcut of an enabled action of the window (its menus'
    // entries included); such a key is left to the action.
    bool bound_to_action(const QKeyEvent& key) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct key_change {
        uint8_t dik;
        bool down;
    };
    bool of_this_window(const QObject* action) const;
    // Moves every waiting change into the state at once (the machine is not reading).
    void settle_locked();
    QWidget* window_;
    bool native_codes_;
    real_key_reader real_keys_;
    std::function<bool()> running_;
    std::atomic<bool> acquired_{false};
    // A menu was open at the last key event: the next one first squares the state with the keys.
    bool menu_was_open_ = false;
    std::mutex mutex_;
    // What the machine sees (bit 7 set: down), and for how many reads each key has shown it.
    uint8_t state_[256] = {};
    uint8_t reads_shown_[256] = {};
    // Changes the machine has not seen yet, oldest first.
    std::deque<key_change> waiting_;
};

}  // namespace kelvo
