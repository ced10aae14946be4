/*
 * Feeds the two joystick ports from host devices: SDL game controllers, the key snapshot for port
 * index 0, and the pointer as an MSX mouse. The constructor starts SDL's controller subsystem and
 * a first poll. Each poll drains plug and unplug events into controllers_, reads each
 * controller-driven port through the button map of that controller's name, and stores the results
 * in host_joystick_pins and held_matrix_keys, then rearms its own timer. set_source,
 * apply_keyboard, move_mouse and set_mouse_buttons write the same shared atomics from other paths,
 * and keyboard_pins_ orders a source change against the keyboard's store of port 0's pins.
 */
#include "shell/game_controllers.h"

#include <SDL.h>

#include <algorithm>

#include "keyboard/keyboard.h"
#include "sound/sound.h"

namespace kelvo {

namespace {

// Half-way across the stick's (or trigger's) travel counts as held.
constexpr int stick_threshold = 16384;

// Falls back to a generic label when SDL gives no name. The result also keys the button maps, so
// controllers without a name share one map.
QString name_of(SDL_GameController* c) {
    const char* name = SDL_GameControllerName(c);
    return name ? QString::fromUtf8(name) : QString("Controller");
}

// What the controller's held controls do through `map`: pins, and MSX keys into `rows`.
uint8_t controller_pins(SDL_GameController* c, const pad_map& map, uint8_t rows[16]) {
    // Pairs each pad control with the SDL button that drives it; the stick and trigger axes are
    // tested separately below.
    static constexpr struct {
        int control;
        SDL_GameControllerButton button;
    } buttons[] = {
        {pad_a, SDL_CONTROLLER_BUTTON_A},
        {pad_b, SDL_CONTROLLER_BUTTON_B},
        {pad_x, SDL_CONTROLLER_BUTTON_X},
        {pad_y, SDL_CONTROLLER_BUTTON_Y},
        {pad_back, SDL_CONTROLLER_BUTTON_BACK},
        {pad_guide, SDL_CONTROLLER_BUTTON_GUIDE},
        {pad_start, SDL_CONTROLLER_BUTTON_START},
        {pad_left_stick_press, SDL_CONTROLLER_BUTTON_LEFTSTICK},
        {pad_right_stick_press, SDL_CONTROLLER_BUTTON_RIGHTSTICK},
        {pad_left_shoulder, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
        {pad_right_shoulder, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
        {pad_up, SDL_CONTROLLER_BUTTON_DPAD_UP},
        {pad_down, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
        {pad_left, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
        {pad_right, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    };
    // The pins start clear for this controller, but rows is the one array that poll passes for
    // both ports.
    uint8_t pins = 0;
    auto press = [&](int control) { press_pad_control(map, control, pins, rows); };
    for (const auto& b : buttons)
        if (SDL_GameControllerGetButton(c, b.button)) press(b.control);
    const int x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    const int y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    // SDL's stick axes run from negative (up or left) to positive (down or right). For example, y
    // = -20000 is past -16384 and presses pad_stick_up, while y = -10000 presses nothing.
    if (y < -stick_threshold) press(pad_stick_up);
    if (y > stick_threshold) press(pad_stick_down);
    if (x < -stick_threshold) press(pad_stick_left);
    if (x > stick_threshold) press(pad_stick_right);
    // Triggers rest at 0 and only go positive, so each needs one comparison against the same
    // threshold as the sticks.
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > stick_threshold)
        press(pad_left_trigger);
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > stick_threshold)
        press(pad_right_trigger);
    return pins;
}

}  // namespace

GameControllers::GameControllers(QObject* parent) : QObject(parent) {
    // Both ports start on controller, so by controller_for the first controller drives port 0 and
    // the second port 1.
    sources_[0] = static_cast<int>(joystick_source::controller);
    sources_[1] = static_cast<int>(joystick_source::controller);
    // Keeps SDL from installing its own interrupt and termination signal handlers inside the Qt
    // application.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Controllers are read while the window is in the background too.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // SDL_InitSubSystem returns 0 on success. On failure every poll returns at once and the timer
    // never starts, since only poll schedules it.
    available_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    connect(&timer_, &QTimer::timeout, this, &GameControllers::poll);
    if (available_) {
        // Controllers plugged in before the start come as "added" events with the first poll.
        poll();
    }
}

GameControllers::~GameControllers() {
    // The timer is stopped before the controllers are closed, so no poll runs on closed handles.
    // The shared pins, keys and mouse port are then cleared, so the machine sees nothing held
    // afterwards.
    timer_.stop();
    for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
    if (available_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    for (auto& pins : host_joystick_pins) pins.store(0);
    for (auto& row : held_matrix_keys) row.store(0);
    host_mouse_port.store(0);
}

void GameControllers::set_source(int port, joystick_source source) {
    // Only the low bit counts, so any int names port 0 or 1.
    port &= 1;
    if (port == 1 && source == joystick_source::keyboard) source = joystick_source::none;
    {
        std::lock_guard lock(keyboard_pins_);
        // The mouse is on one port at a time: taking it here drops the other port to none and
        // clears that port's pins.
        if (source == joystick_source::mouse && this->source(1 - port) == joystick_source::mouse) {
            sources_[1 - port].store(static_cast<int>(joystick_source::none));
            host_joystick_pins[1 - port].store(0);
        }
        sources_[port].store(static_cast<int>(source));
        host_joystick_pins[port].store(0);
        // host_mouse_port holds the port plus one, so 0 means no mouse. For example, a mouse on
        // port 1 stores 2.
        const int mouse_on = mouse_port();
        host_mouse_port.store(static_cast<uint8_t>(mouse_on + 1));
        // With no port on the mouse, any motion still summed is dropped, so it is not applied when
        // the mouse is chosen again.
        if (mouse_on < 0)
            for (auto& motion : host_mouse_motion) motion.store(0);
    }
    // Polls at once, so a port just set to controller gets its pins now rather than on the next
    // timer tick.
    if (available_) poll();
    emit controllers_changed();
}

int GameControllers::mouse_port() const {
    for (int port = 0; port < 2; ++port)
        if (source(port) == joystick_source::mouse) return port;
    return -1;
}

void GameControllers::move_mouse(int dx, int dy) {
    // Motion is summed into the two counters only while some port has the mouse.
    if (mouse_port() < 0) return;
    host_mouse_motion[0].fetch_add(dx);
    host_mouse_motion[1].fetch_add(dy);
}

void GameControllers::set_mouse_buttons(uint8_t pins) {
    const int port = mouse_port();
    // Only the two trigger bits are kept, so extra bits in pins can never set a direction.
    if (port >= 0) host_joystick_pins[port].store(pins & (joy_trigger_a | joy_trigger_b));
}

// Hands out controllers in plug order only to ports whose source is controller. If port 0 is on
// the keyboard and port 1 on controller, port 1 gets the first controller; if both are on
// controller, port 1 gets the second. Returns null when there are fewer controllers than such
// ports.
SDL_GameController* GameControllers::controller_for(int port) const {
    size_t next = 0;
    for (int p = 0; p <= port; ++p) {
        if (source(p) != joystick_source::controller) continue;
        if (next >= controllers_.size()) return nullptr;
        if (p == port) return controllers_[next];
        ++next;
    }
    return nullptr;
}

QString GameControllers::source_name(int port) const {
    switch (source(port)) {
        case joystick_source::keyboard: return "Keyboard";
        case joystick_source::mouse: return "Mouse";
        case joystick_source::controller:
            if (SDL_GameController* c = controller_for(port)) return name_of(c);
            return "None (no controller plugged in)";
        case joystick_source::none: break;
    }
    return "None";
}

std::vector<QString> GameControllers::controller_names() const {
    std::vector<QString> names;
    for (SDL_GameController* c : controllers_) names.push_back(name_of(c));
    return names;
}

QString GameControllers::controller_name(int port) const {
    if (source(port) != joystick_source::controller) return {};
    SDL_GameController* c = controller_for(port);
    return c ? name_of(c) : QString();
}

pad_map GameControllers::button_map(const QString& name) const {
    const auto found = maps_.find(name);
    // An unknown name gets the default map without it being stored, so maps_ holds only maps that
    // were set.
    return found == maps_.end() ? default_pad_map() : found->second;
}

void GameControllers::set_button_map(const QString& name, const pad_map& map) {
    maps_[name] = map;
    // Polls so that the new map reaches the pins and keys at once.
    if (available_) poll();
}

void GameControllers::open_controller(int device_index) {
    // Only devices SDL recognises as game controllers are opened; other joysticks are skipped.
    if (!SDL_IsGameController(device_index)) return;
    SDL_GameController* c = SDL_GameControllerOpen(device_index);
    if (!c) return;
    // A device seen twice (present at the start and announced again) is kept once.
    if (std::find(controllers_.begin(), controllers_.end(), c) != controllers_.end()) return;
    controllers_.push_back(c);
}

// SDL reports a removal by instance id, not by the device index a controller was opened with, so
// the match goes through each controller's joystick.
void GameControllers::close_controller(int32_t instance_id) {
    for (auto it = controllers_.begin(); it != controllers_.end(); ++it) {
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(*it);
        if (joystick && SDL_JoystickInstanceID(joystick) == instance_id) {
            SDL_GameControllerClose(*it);
            // Returns right after erase, since the iterator is no longer valid.
            controllers_.erase(it);
            return;
        }
    }
}

void GameControllers::poll() {
    if (!available_) return;
    bool changed = false;
    SDL_Event event;
    // Pumps first so that new plug events are queued, then takes only the added and removed event
    // types.
    SDL_PumpEvents();
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED,
                          SDL_CONTROLLERDEVICEREMOVED) > 0) {
        if (event.type == SDL_CONTROLLERDEVICEADDED) {
            open_controller(event.cdevice.which);
            changed = true;
        } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
            close_controller(event.cdevice.which);
            changed = true;
        }
    }
    // The rest of SDL's queue (joystick and controller motion) is not needed: state is read
    // directly below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // rows starts clear on each poll, so an MSX key counts as held only while a control pressing
    // it is still held.
    uint8_t rows[16] = {};
    for (int port = 0; port < 2; ++port) {
        const joystick_source s = source(port);
        // Keyboard and mouse ports keep the pins their own writers set. A port on none, or a
        // controller port with no controller, is stored as 0.
        if (s == joystick_source::keyboard || s == joystick_source::mouse) continue;
        SDL_GameController* c = s == joystick_source::controller ? controller_for(port) : nullptr;
        host_joystick_pins[port].store(c ? controller_pins(c, button_map(name_of(c)), rows) : 0);
    }
    for (int row = 0; row < 16; ++row) held_matrix_keys[row].store(rows[row]);
    if (changed) emit controllers_changed();
    // Rearms the timer on every poll, so its rate follows whether any controller is plugged in.
    schedule();
}

void GameControllers::schedule() {
    // Every 500 ms while none is plugged in, to notice a plug-in, and every 16 ms (about 60 times
    // a second) while one is.
    const int interval = controllers_.empty() ? 500 : 16;
    // The timer is restarted only when it is stopped or its interval changes, so extra polls from
    // set_source or set_button_map do not keep pushing the next tick back.
    if (!timer_.isActive() || timer_.interval() != interval) timer_.start(interval);
}

void GameControllers::apply_keyboard(const uint8_t* keys) {
    // The lock spans both the source check and the store, so a set_source on the main thread
    // cannot land between them.
    std::lock_guard lock(keyboard_pins_);
    if (source(0) != joystick_source::keyboard) return;
    uint8_t pins = 0;
    if (keys) {
        // A key counts as down when the top bit of its snapshot byte is set.
        auto down = [keys](uint8_t code) { return (keys[code] & 0x80) != 0; };
        if (down(DIK_UP)) pins |= joy_up;
        if (down(DIK_DOWN)) pins |= joy_down;
        if (down(DIK_LEFT)) pins |= joy_left;
        if (down(DIK_RIGHT)) pins |= joy_right;
        if (down(DIK_SPACE)) pins |= joy_trigger_a;
        if (down(DIK_M)) pins |= joy_trigger_b;
    }
    // When keys is null, every pin is stored clear.
    host_joystick_pins[0].store(pins);
}

}  // namespace kelvo
