// The two joystick ports fed from the host: game controllers through SDL2's GameController API
// (each control does what the controller's button map says: by default the d-pad and left
// stick give the directions, A and B the triggers, other buttons MSX keys such as F1 for Start;
// a map is kept per controller name; hot-plugging works) and, for
// port 1 on request, the keyboard (cursor keys, Space for trigger A, M for trigger B; off by
// default, since the MSX uses those keys itself), or the MSX mouse (one port at a time: the host
// pointer while the picture holds it, its left and right buttons on the triggers).
//
// Each port has a source. A port set to "controller" takes the first plugged-in controller that
// the other port does not use, so by default the first controller drives port 1 and the second
// port 2. Controllers are polled on the main thread; the keyboard is read with the key snapshot
// on the tick's thread. Each port's pins have one writer at a time: its source. They are the
// host's pins (`host_joystick_pins`); the machine takes them once per frame, before it runs.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "host/host.h"

struct _SDL_GameController;

namespace kelvo {

enum class joystick_source { none = 0, controller = 1, keyboard = 2, mouse = 3 };

class GameControllers : public QObject {
    Q_OBJECT
public:
    explicit GameControllers(QObject* parent = nullptr);
    ~GameControllers() override;

    // False when the controller subsystem could not start (the ports then follow only the
    // keyboard, if chosen).
    bool available() const { return available_; }

    // Port 0 or 1. The keyboard can drive port 1 (index 0) only; the mouse one port at a time
    // (choosing it for one port sets the other, if it had the mouse, to none).
    void set_source(int port, joystick_source source);
    joystick_source source(int port) const {
        return static_cast<joystick_source>(sources_[port & 1].load());
    }
    // The port (0 or 1) the mouse is on, or -1.
    int mouse_port() const;
    // The host pointer moved by (dx, dy) MSX mouse steps, right and down positive. Any thread.
    void move_mouse(int dx, int dy);
    // The mouse's buttons now (joy_trigger_a left, joy_trigger_b right). Any thread.
    void set_mouse_buttons(uint8_t pins);
    // What drives the port now: the controller's name, "Keyboard", "Mouse" or "None".
    QString source_name(int port) const;
    // Names of the controllers plugged in, in the order they came.
    std::vector<QString> controller_names() const;

    // The name of the controller on the port (0 or 1); empty when none drives it.
    QString controller_name(int port) const;
    // The button map of the controller with that name: its own, or the default.
    pad_map button_map(const QString& name) const;
    // Gives the controller of that name its map (kept for it even while it is unplugged).
    void set_button_map(const QString& name, const pad_map& map);
    // Every map set, by controller name.
    const std::map<QString, pad_map>& button_maps() const { return maps_; }

    // Reads SDL's events (plug, unplug) and the controllers' state into the ports. Main thread;
    // the timer calls it every 16 ms while a controller is plugged in, twice a second otherwise.
    void poll();
    // Port 1's pins from the key snapshot (null: no keys, the window is inactive). Tick thread.
    void apply_keyboard(const uint8_t* keys);

signals:
    // A controller came or went, or a source changed.
    void controllers_changed();

private:
    // The controller the port takes now, or null.
    _SDL_GameController* controller_for(int port) const;
    void open_controller(int device_index);
    void close_controller(int32_t instance_id);
    void schedule();

    bool available_ = false;
    std::vector<_SDL_GameController*> controllers_;
    std::map<QString, pad_map> maps_;
    std::atomic<int> sources_[2];
    // The keyboard's check of port 1's source and its store of the pins (tick thread) against a
    // change of that source (main thread): a store after the change would leave stale pins.
    std::mutex keyboard_pins_;
    QTimer timer_;
};

}  // namespace kelvo
