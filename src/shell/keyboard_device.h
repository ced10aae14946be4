// The host keyboard as the machine reads it: a 256-byte state indexed by DIK_ scan code, bit 7
// set while the key is down, filled from the key events of the main window.
//
// It is acquired while the main window is active and unacquired otherwise; a read fails while
// it is not acquired, so the machine keeps the rows of its last successful scan. Host
// auto-repeat never reaches the state. A key tapped faster than the firmware scans (every third
// frame) still reads as down for three reads, so quick typing is not lost. Key events of the main
// window are consumed here, so keys the emulated machine uses (Alt, arrows) never drive the menu
// bar; only a key combination that is the shortcut of one of the window's enabled actions (Ctrl+P,
// F11, ...) goes to that action instead of the machine.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <mutex>

class QKeyEvent;
class QWidget;

namespace kelvo {

class KeyboardDevice : public QObject {
    Q_OBJECT
public:
    // Takes the key events of `window` and its children (not of other windows).
    explicit KeyboardDevice(QWidget* window);
    ~KeyboardDevice() override;

    // Starts delivering the state; called on the main thread when the window becomes active.
    void acquire();
    // Stops delivering the state and forgets every key: releases made meanwhile are not seen.
    void unacquire();
    bool acquired() const { return acquired_.load(); }

    // Copies the state (keys down now, and keys pressed since the last read); false while not
    // acquired. Called on the tick's thread.
    bool read(uint8_t keys[256]);
    // Records a key going down or up, as a key event of the window does.
    void set_key(uint8_t dik, bool down);

    // Whether the key event is the shortcut of an enabled action of the window (its menus'
    // entries included); such a key is left to the action.
    bool bound_to_action(const QKeyEvent& key) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool of_this_window(const QObject* action) const;
    QWidget* window_;
    bool native_codes_;
    std::atomic<bool> acquired_{false};
    std::mutex mutex_;
    uint8_t state_[256] = {};
    // Reads left for which a key counts as down whatever its state.
    uint8_t reads_held_[256] = {};
};

}  // namespace kelvo
