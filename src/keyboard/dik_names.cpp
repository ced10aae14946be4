// DirectInput key names, so that tools and tests can name host keys as DirectInput does.
#include <cctype>

#include "keyboard/keyboard.h"

namespace kelvo {

namespace {

// Pairs a name, given without its DIK_ prefix, with its scan code. The same code may appear under
// several names.
struct named_code {
    std::string_view name;
    uint8_t code;
};

// Canonical names first: `dik_name` returns the first name of a code.
constexpr named_code names[] = {
    {"ESCAPE", DIK_ESCAPE},
    {"1", DIK_1},
    {"2", DIK_2},
    {"3", DIK_3},
    {"4", DIK_4},
    {"5", DIK_5},
    {"6", DIK_6},
    {"7", DIK_7},
    {"8", DIK_8},
    {"9", DIK_9},
    {"0", DIK_0},
    {"MINUS", DIK_MINUS},
    {"EQUALS", DIK_EQUALS},
    {"BACK", DIK_BACK},
    {"TAB", DIK_TAB},
    {"Q", DIK_Q},
    {"W", DIK_W},
    {"E", DIK_E},
    {"R", DIK_R},
    {"T", DIK_T},
    {"Y", DIK_Y},
    {"U", DIK_U},
    {"I", DIK_I},
    {"O", DIK_O},
    {"P", DIK_P},
    {"LBRACKET", DIK_LBRACKET},
    {"RBRACKET", DIK_RBRACKET},
    {"RETURN", DIK_RETURN},
    {"LCONTROL", DIK_LCONTROL},
    {"A", DIK_A},
    {"S", DIK_S},
    {"D", DIK_D},
    {"F", DIK_F},
    {"G", DIK_G},
    {"H", DIK_H},
    {"J", DIK_J},
    {"K", DIK_K},
    {"L", DIK_L},
    {"SEMICOLON", DIK_SEMICOLON},
    {"APOSTROPHE", DIK_APOSTROPHE},
    {"GRAVE", DIK_GRAVE},
    {"LSHIFT", DIK_LSHIFT},
    {"BACKSLASH", DIK_BACKSLASH},
    {"Z", DIK_Z},
    {"X", DIK_X},
    {"C", DIK_C},
    {"V", DIK_V},
    {"B", DIK_B},
    {"N", DIK_N},
    {"M", DIK_M},
    {"COMMA", DIK_COMMA},
    {"PERIOD", DIK_PERIOD},
    {"SLASH", DIK_SLASH},
    {"RSHIFT", DIK_RSHIFT},
    {"MULTIPLY", DIK_MULTIPLY},
    {"LMENU", DIK_LMENU},
    {"SPACE", DIK_SPACE},
    {"CAPITAL", DIK_CAPITAL},
    {"F1", DIK_F1},
    {"F2", DIK_F2},
    {"F3", DIK_F3},
    {"F4", DIK_F4},
    {"F5", DIK_F5},
    {"F6", DIK_F6},
    {"F7", DIK_F7},
    {"F8", DIK_F8},
    {"F9", DIK_F9},
    {"F10", DIK_F10},
    {"NUMLOCK", DIK_NUMLOCK},
    {"SCROLL", DIK_SCROLL},
    {"NUMPAD7", DIK_NUMPAD7},
    {"NUMPAD8", DIK_NUMPAD8},
    {"NUMPAD9", DIK_NUMPAD9},
    {"SUBTRACT", DIK_SUBTRACT},
    {"NUMPAD4", DIK_NUMPAD4},
    {"NUMPAD5", DIK_NUMPAD5},
    {"NUMPAD6", DIK_NUMPAD6},
    {"ADD", DIK_ADD},
    {"NUMPAD1", DIK_NUMPAD1},
    {"NUMPAD2", DIK_NUMPAD2},
    {"NUMPAD3", DIK_NUMPAD3},
    {"NUMPAD0", DIK_NUMPAD0},
    {"DECIMAL", DIK_DECIMAL},
    {"OEM_102", DIK_OEM_102},
    {"F11", DIK_F11},
    {"F12", DIK_F12},
    {"NUMPADENTER", DIK_NUMPADENTER},
    {"RCONTROL", DIK_RCONTROL},
    {"DIVIDE", DIK_DIVIDE},
    {"SYSRQ", DIK_SYSRQ},
    {"RMENU", DIK_RMENU},
    {"PAUSE", DIK_PAUSE},
    {"HOME", DIK_HOME},
    {"UP", DIK_UP},
    {"PRIOR", DIK_PRIOR},
    {"LEFT", DIK_LEFT},
    {"RIGHT", DIK_RIGHT},
    {"END", DIK_END},
    {"DOWN", DIK_DOWN},
    {"NEXT", DIK_NEXT},
    {"INSERT", DIK_INSERT},
    {"DELETE", DIK_DELETE},
    {"LWIN", DIK_LWIN},
    {"RWIN", DIK_RWIN},
    {"APPS", DIK_APPS},
    // DirectInput's alternative names.
    {"BACKSPACE", DIK_BACK},
    {"NUMPADSTAR", DIK_MULTIPLY},
    {"LALT", DIK_LMENU},
    {"CAPSLOCK", DIK_CAPITAL},
    {"NUMPADMINUS", DIK_SUBTRACT},
    {"NUMPADPLUS", DIK_ADD},
    {"NUMPADPERIOD", DIK_DECIMAL},
    {"NUMPADSLASH", DIK_DIVIDE},
    {"RALT", DIK_RMENU},
    {"UPARROW", DIK_UP},
    {"PGUP", DIK_PRIOR},
    {"LEFTARROW", DIK_LEFT},
    {"RIGHTARROW", DIK_RIGHT},
    {"DOWNARROW", DIK_DOWN},
    {"PGDN", DIK_NEXT},
};

// The comparison is case-insensitive in one direction only. Each byte of `a` is upper-cased, then
// compared with `b` unchanged, so `b` must be upper case, as every table name is. The cast to
// unsigned char keeps bytes above 0x7F from reaching std::toupper as negative values. Example:
// "pgup" matches "PGUP".
bool same_name(std::string_view a, std::string_view b) {
    // The size check comes first, so a shorter name never matches a longer one that starts with
    // it: "F1" never matches "F10".
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

}  // namespace

// Scans the table in order and returns the first name match. The result is an int so that -1 can
// stand for an unknown name, apart from every code 0-255. An empty name matches nothing, because
// no table name is empty.
int dik_code_by_name(std::string_view name) {
    for (const named_code& entry : names)
        if (same_name(name, entry.name)) return entry.code;
    return -1;
}

// Canonical names come before the aliases, so dik_name(DIK_BACK) gives "BACK", not "BACKSPACE". As
// a result, dik_code_by_name(dik_name(c)) returns c for each code in the table. The returned view
// refers to a string literal, so it stays valid.
std::string_view dik_name(uint8_t code) {
    for (const named_code& entry : names)
        if (entry.code == code) return entry.name;
    // Codes with no entry, such as 0 or 0x54, give an empty view, which callers can test with
    // empty().
    return {};
}

}  // namespace kelvo
