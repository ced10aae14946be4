#include "shell/keyboard_device.h"

#include <QApplication>
#include <QGuiApplication>
#include <QAction>
#include <QKeyEvent>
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

void KeyboardDevice::acquire() {
    acquired_.store(true);
}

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

bool KeyboardDevice::bound_to_action(const QKeyEvent& key) const {
    if (key.modifiers() == Qt::NoModifier || key.modifiers() == Qt::ShiftModifier) return false;
    // With Shift the key is the shifted symbol (Ctrl+Shift+1 comes as Ctrl+Shift+!); the
    // machine's scan code names the key on the keyboard, as the shortcut does.
    QList<QKeySequence> pressed = {QKeySequence(key.keyCombination())};
    const uint8_t dik = dik_from_key_event(key, native_codes_);
    if (dik >= DIK_1 && dik <= DIK_0) {
        const int digit = dik == DIK_0 ? 0 : dik - DIK_1 + 1;
        pressed.append(QKeySequence(QKeyCombination(key.modifiers(), static_cast<Qt::Key>(Qt::Key_0 + digit))));
    }
    for (const QAction* action : window_->findChildren<QAction*>()) {
        if (!action->isEnabled()) continue;
        for (const QKeySequence& shortcut : action->shortcuts())
            for (const QKeySequence& candidate : pressed)
                if (shortcut.matches(candidate) == QKeySequence::ExactMatch) return true;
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
    // A combination bound to a menu entry is the entry's, never the machine's.
    if (type != QEvent::KeyRelease && bound_to_action(*key)) return false;
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override makes the key an ordinary key event instead of a shortcut.
        event->accept();
        return true;
    }
    if (!key->isAutoRepeat())
        set_key(dik_from_key_event(*key, native_codes_), type == QEvent::KeyPress);
    return true;
}

}  // namespace kelvo
