#include "shell/keyboard_device.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <cstring>

#ifdef KELVO_X11_PRESENT
#include <xcb/xcb.h>
#endif

#include "keyboard/keyboard.h"
#include "shell/host_codes.h"

namespace kelvo {

namespace {
// The firmware scans the matrix on every third frame interrupt: a state that lasts three reads
// is seen by one scan whatever the phase.
constexpr uint8_t reads_per_scan = 3;
// More waiting changes than anyone types in a few frames: the machine has stopped reading.
constexpr size_t most_waiting = 256;

// The X server's keymap: bit k set while keycode k (evdev + 8) is down.
std::optional<std::array<bool, 256>> x11_keys_down() {
#ifdef KELVO_X11_PRESENT
    if (QGuiApplication::platformName() != "xcb") return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return std::nullopt;
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!reply) return std::nullopt;
    std::array<bool, 256> down{};
    for (uint32_t code = 8; code < 256; ++code)
        if (reply->keys[code / 8] & (1u << (code % 8)))
            if (const uint8_t dik = dik_from_evdev(code - 8)) down[dik] = true;
    std::free(reply);
    return down;
#else
    return std::nullopt;
#endif
}

}  // namespace

KeyboardDevice::KeyboardDevice(QWidget* window)
    : window_(window),
      native_codes_(QGuiApplication::platformName() == "xcb" ||
                    QGuiApplication::platformName().startsWith("wayland")),
      real_keys_(x11_keys_down) {
    std::memset(reads_shown_, reads_per_scan, sizeof(reads_shown_));
    // An application filter sees the events before the menu bar's own filters do.
    qApp->installEventFilter(this);
}

KeyboardDevice::~KeyboardDevice() {
    unacquire();
    qApp->removeEventFilter(this);
}

void KeyboardDevice::acquire() {
    if (!acquired_.load()) release_keys_not_down();
    acquired_.store(true);
}

void KeyboardDevice::unacquire() { acquired_.store(false); }

void KeyboardDevice::settle_locked() {
    for (const key_change& change : waiting_) state_[change.dik] = change.down ? 0x80 : 0x00;
    waiting_.clear();
    std::memset(reads_shown_, reads_per_scan, sizeof(reads_shown_));
}

bool KeyboardDevice::read(uint8_t keys[256]) {
    if (!acquired_.load()) return false;
    std::lock_guard lock(mutex_);
    // In order: a change waits (and holds up those after it) until the key's present state has
    // been shown for a whole scan.
    while (!waiting_.empty()) {
        const key_change change = waiting_.front();
        const bool down = state_[change.dik] != 0;
        if (down != change.down) {
            if (reads_shown_[change.dik] < reads_per_scan) break;
            state_[change.dik] = change.down ? 0x80 : 0x00;
            reads_shown_[change.dik] = 0;
        }
        waiting_.pop_front();
    }
    std::memcpy(keys, state_, sizeof(state_));
    for (uint8_t& reads : reads_shown_)
        if (reads < reads_per_scan) ++reads;
    return true;
}

void KeyboardDevice::set_key(uint8_t dik, bool down) {
    if (dik == 0 || !acquired_.load()) return;
    std::lock_guard lock(mutex_);
    waiting_.push_back({dik, down});
    // A paused machine resumes with the keys down at that moment, not with what was typed.
    if (waiting_.size() > most_waiting || (running_ && !running_())) settle_locked();
}

void KeyboardDevice::release_keys_not_down() {
    const std::optional<std::array<bool, 256>> real = real_keys_ ? real_keys_() : std::nullopt;
    std::lock_guard lock(mutex_);
    // A key not really down loses the changes the machine has not seen, and goes up if it is
    // down for the machine.
    std::erase_if(waiting_,
                  [&](const key_change& change) { return !(real && (*real)[change.dik]); });
    for (int k = 1; k < 256; ++k)
        if (state_[k] && !(real && (*real)[k]))
            waiting_.push_back({static_cast<uint8_t>(k), false});
}

bool KeyboardDevice::menus_closed() const {
    // A menu bar that has the focus is being driven by its keys (F10, or Esc out of a menu).
    return !QApplication::activePopupWidget() &&
           !qobject_cast<QMenuBar*>(QApplication::focusWidget());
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
    // A menu or popup closing, or the menu bar letting go of the keys: once every one is closed,
    // the keys released meanwhile (which went to the menu) are released for the machine too.
    if (menu_was_open_ && (type == QEvent::Hide || type == QEvent::FocusOut)) {
        QTimer::singleShot(0, this, [this] {
            if (!menu_was_open_ || !menus_closed()) return;
            menu_was_open_ = false;
            release_keys_not_down();
        });
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    if (!menus_closed()) {
        // A key a menu does not take travels on to the main window; it is not the machine's.
        if (widget->window() == window_ || qobject_cast<QMenu*>(widget)) menu_was_open_ = true;
        return false;
    }
    if (widget->window() != window_ || qobject_cast<QMenuBar*>(widget)) return false;
    if (menu_was_open_) {
        menu_was_open_ = false;
        release_keys_not_down();
    }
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
