// What each control of a game controller does: a joystick pin or an MSX key.
#include <cctype>

#include "host/host.h"
#include "keyboard/keyboard.h"
#include "sound/sound.h"

namespace kelvo {

namespace {

// The controls' names, in `pad_control` order: the d-pad keeps the plain direction names, so
// "JOY1-UP" means what it always did.
constexpr const char* control_names[pad_control_count] = {
    "A",      "B",      "X",     "Y",        "BACK",       "GUIDE",      "START",
    "LSTICK", "RSTICK", "LB",    "RB",       "LT",         "RT",         "UP",
    "DOWN",   "LEFT",   "RIGHT", "STICK-UP", "STICK-DOWN", "STICK-LEFT", "STICK-RIGHT"};

// The joystick actions by name. pad_action_name and pad_action_by_name search them in this order,
// and pad_action_names lists them in this order right after NONE.
const struct {
    const char* name;
    uint8_t pins;
} pin_actions[] = {{"JOY-UP", joy_up},           {"JOY-DOWN", joy_down},
                   {"JOY-LEFT", joy_left},       {"JOY-RIGHT", joy_right},
                   {"TRIGGER-A", joy_trigger_a}, {"TRIGGER-B", joy_trigger_b}};

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Dereferences the key lookup without a check, so the name must be one msx_key_by_name knows; only
// fixed names from default_pad_map are passed.
pad_action key_action(const char* name) { return {0, *msx_key_by_name(name)}; }

}  // namespace

std::string_view pad_control_name(int control) {
    // A number outside the controls gives an empty name rather than an out-of-range read.
    return control >= 0 && control < pad_control_count ? control_names[control] : "";
}

int pad_control_by_name(std::string_view name) {
    // Names are compared after upper-casing, so "lb" and "Lb" both give pad_left_shoulder.
    const std::string wanted = upper(name);
    for (int c = 0; c < pad_control_count; ++c)
        if (wanted == control_names[c]) return c;
    return -1;
}

pad_map default_pad_map() {
    // Value-initialised entries are {0, no_pad_key}, so Guide and the stick presses do nothing
    // unless set.
    pad_map map{};
    map[pad_a] = {joy_trigger_a, no_pad_key};
    map[pad_b] = {joy_trigger_b, no_pad_key};
    map[pad_x] = key_action("SPACE");
    map[pad_y] = key_action("RETURN");
    map[pad_back] = key_action("STOP");
    map[pad_start] = key_action("F1");
    map[pad_left_shoulder] = key_action("F2");
    map[pad_right_shoulder] = key_action("F3");
    map[pad_left_trigger] = key_action("F4");
    map[pad_right_trigger] = key_action("F5");
    // The d-pad and the left stick give the same directions.
    map[pad_up] = map[pad_stick_up] = {joy_up, no_pad_key};
    map[pad_down] = map[pad_stick_down] = {joy_down, no_pad_key};
    map[pad_left] = map[pad_stick_left] = {joy_left, no_pad_key};
    map[pad_right] = map[pad_stick_right] = {joy_right, no_pad_key};
    return map;
}

std::string pad_action_name(const pad_action& action) {
    // A pin action matches only with exactly its pins and no key, so pins joined with other pins
    // or with a key end up as NONE.
    for (const auto& p : pin_actions)
        if (action.pins == p.pins && action.key == no_pad_key) return p.name;
    // A key code without a name also falls through to NONE.
    if (action.pins == 0 && action.key != no_pad_key) {
        const std::string_view key = msx_key_name(action.key);
        if (!key.empty()) return std::string(key);
    }
    return "NONE";
}

std::optional<pad_action> pad_action_by_name(std::string_view name) {
    const std::string wanted = upper(name);
    if (wanted == "NONE") return pad_action{0, no_pad_key};
    for (const auto& p : pin_actions)
        if (wanted == p.name) return pad_action{p.pins, no_pad_key};
    // The key lookup gets the already upper-cased text.
    if (const std::optional<uint8_t> key = msx_key_by_name(wanted)) return pad_action{0, *key};
    return std::nullopt;
}

std::vector<std::string> pad_action_names() {
    std::vector<std::string> names{"NONE"};
    for (const auto& p : pin_actions) names.emplace_back(p.name);
    for (uint8_t code : msx_key_codes()) names.emplace_back(msx_key_name(code));
    return names;
}

std::string pad_map_text(const pad_map& map) {
    std::string text;
    for (int c = 0; c < pad_control_count; ++c) {
        if (c) text += ' ';
        text += control_names[c];
        text += '=';
        text += pad_action_name(map[c]);
    }
    return text;
}

bool parse_pad_map(std::string_view text, pad_map& map, std::string& error) {
    // Parsing starts from the defaults, not from `map`, so controls left out get their defaults;
    // `map` is written only when every entry parses.
    pad_map parsed = default_pad_map();
    size_t start = 0;
    while (start < text.size()) {
        // Entries are split at single spaces; "A=SPACE  B=NONE" gives an empty entry between the
        // two, which is skipped.
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view entry = text.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        const size_t equals = entry.find('=');
        // An entry without '=' gets control -1 and is reported as an unknown control.
        const int control =
            equals == std::string_view::npos ? -1 : pad_control_by_name(entry.substr(0, equals));
        if (control < 0) {
            error = "unknown control in '" + std::string(entry) + "'";
            return false;
        }
        const std::optional<pad_action> action = pad_action_by_name(entry.substr(equals + 1));
        if (!action) {
            error = "unknown action in '" + std::string(entry) + "'";
            return false;
        }
        // A later entry for the same control wins: "A=SPACE A=F1" leaves A on F1.
        parsed[control] = *action;
    }
    map = parsed;
    return true;
}

void press_pad_control(const pad_map& map, int control, uint8_t& pins, uint8_t rows[16]) {
    // A control number outside the map adds nothing.
    if (control < 0 || control >= pad_control_count) return;
    const pad_action& action = map[control];
    pins |= action.pins;
    if (action.key != no_pad_key)
        rows[(action.key >> 4) & 0x0F] |= static_cast<uint8_t>(1u << (action.key & 7));
}

}  // namespace kelvo
