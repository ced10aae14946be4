#include "shell/keyboard_device.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <cstring>

#include "keyboard/keyboard.h"
#include "shell/host_codes.h"

namespace kelvo {

namespace {
// The firmware scans the matrix on every third frame interrupt.
constexpr uint8_t minimum_reads_down = 3;
}  // namespace

KeyboardDevice::KeyboardDevice(QWidget* window)
    : window_(window),
      native_codes_(QGuiApplication::platformName() == "xcb" ||
                    QGuiApplication::platformName().startsWith("wayland")) {
    // An application filter sees the events before the menu bar's own filters do.
    qApp->installEventFilter(this);
}

KeyboardDevice::~KeyboardDevice() {
    unacquire();
    qApp->removeEventFilter(this);
}

void KeyboardDevice::acquire() { acquired_.store(true); }

void KeyboardDevice::unacquire() {
    acquired_.store(false);
    std::lock_guard lock(mutex_);
    std::memset(state_, 0, sizeof(state_));
    std::memset(reads_held_, 0, sizeof(reads_held_));
}

bool KeyboardDevice::read(uint8_t keys[256]) {
    if (!acquired_.load()) return false;
    std::lock_guard lock(mutex_);
    for (int k = 0; k < 256; ++k) {
        keys[k] = state_[k] | (reads_held_[k] ? 0x80 : 0x00);
        if (reads_held_[k]) --reads_held_[k];
    }
    return true;
}

void KeyboardDevice::set_key(uint8_t dik, bool down) {
    if (dik == 0 || !acquired_.load()) return;
    std::lock_guard lock(mutex_);
    state_[dik] = down ? 0x80 : 0x00;
    if (down) reads_held_[dik] = minimum_reads_down;
}

bool KeyboardDevice::of_this_window(const QObject* action) const {
    // The window's own actions and its menus' entries; not those of the dialogs and windows it
    // owns (a file dialog's Delete, the debugger's keys), which act only there.
    for (const QObject* o = action->parent(); o && o != window_; o = o->parent()) {
        const auto* widget = qobject_cast<const QWidget*>(o);
        if (widget && widget->isWindow() && !qobject_cast<const QMenu*>(widget)) return false;
    }
    return true;
}

bool KeyboardDevice::bound_to_action(const QKeyEvent& key) const {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const auto pressed = static_cast<Qt::Key>(key.key());
    // With Shift held the key names the shifted character ("!"); a shortcut written Ctrl+Shift+1
    // names the key's own.
    const auto unshifted =
        static_cast<Qt::Key>(unshifted_qt_key(dik_from_key_event(key, native_codes_)));
    for (const QAction* action : window_->findChildren<QAction*>()) {
        if (!action->isEnabled() || !of_this_window(action)) continue;
        for (const QKeySequence& sequence : action->shortcuts()) {
            if (sequence.count() != 1) continue;
            const QKeyCombination bound = sequence[0];
            if (bound.keyboardModifiers() != modifiers) continue;
            if (bound.key() == pressed || (unshifted != 0 && bound.key() == unshifted)) return true;
        }
    }
    return false;
}

bool KeyboardDevice::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A menu bar that the user opened with the mouse keeps its own key navigation.
    if (!widget || widget->window() != window_ || qobject_cast<QMenuBar*>(widget)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // A key bound to an action goes to the action. Accepting the override makes any other key
        // an ordinary key event instead of a shortcut (Alt+letter stays the machine's GRAPH key).
        if (bound_to_action(*key)) return false;
        event->accept();
        return true;
    }
    if (!key->isAutoRepeat() && !(type == QEvent::KeyPress && bound_to_action(*key)))
        set_key(dik_from_key_event(*key, native_codes_), type == QEvent::KeyPress);
    return true;
}

}  // namespace kelvo
