/*
 * Small decisions for the setup dialog, kept free of window code: which registry layout a Windows
 * version gets, when to ask for elevation, whether a command-line switch is present, and the
 * states of the page 3 check boxes. The functions share no state. page3_defaults is the only one
 * that touches the registry, through the registration model, and only in unregister mode.
 */
#include "setup_logic.h"

#include <cctype>

namespace setup {

// Classic layout up to version 5.0, and on 5.1 or 5.2 when the old-registration switch is given;
// for example, 5.1 without the switch and 6.0 with it both get the modern layout.
bool choose_modern_layout(unsigned major, unsigned minor, bool old_reg_switch) {
    if (major <= 4) return false;
    if (major == 5 && minor == 0) return false;
    if (major == 5 && (minor == 1 || minor == 2) && old_reg_switch) return false;
    return true;
}

// Access denied matters only from major version 6 on; an earlier version returns false for the
// same error.
bool needs_elevation(long access_test_error, unsigned major_version) {
    return access_test_error == error_access_denied && major_version >= 6;
}

namespace {
bool is_space(char c) { return c == ' ' || c == '\t'; }
}  // namespace

// Skips the program name first, quoted or not, so it never counts as a switch. Each later word
// loses its quotes, then matches when it starts with '-' or '/' and the rest equals name without
// regard to case. For name "old", both /OLD and -"old" match, and a lone "/" never does.
bool has_switch(const std::string& command_line, const std::string& name) {
    std::size_t i = 0;
    const std::size_t n = command_line.size();
    while (i < n && is_space(command_line[i])) ++i;
    // The program name, quoted or not.
    if (i < n && command_line[i] == '"') {
        ++i;
        while (i < n && command_line[i] != '"') ++i;
        if (i < n) ++i;
    }
    while (i < n && !is_space(command_line[i])) ++i;
    // The words after it.
    while (i < n) {
        while (i < n && is_space(command_line[i])) ++i;
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || !is_space(command_line[i]))) {
            if (command_line[i] == '"') quoted = !quoted;
            else word += command_line[i];
            ++i;
        }
        if (word.size() > 1 && (word[0] == '-' || word[0] == '/') &&
            equal_no_case(word.substr(1), name))
            return true;
    }
    return false;
}

// Turns a |-separated list into the zero-separated form with one extra zero at the end: "A|*.dsk|"
// becomes "A\0*.dsk\0\0".
std::string browse_filter(const std::string& text) {
    std::string r = text;
    for (auto& c : r)
        if (c == '|') c = '\0';
    r.push_back('\0');
    return r;
}

// Only the first %s is replaced, by the decimal error code; a format without one comes back
// unchanged.
std::string path_message(const std::string& format, long error_code) {
    std::string r = format;
    const std::size_t at = r.find("%s");
    if (at != std::string::npos) r.replace(at, 2, std::to_string(error_code));
    return r;
}

// In register mode remove_global counts as selected, so the result there is always false.
bool nothing_selected(const type_choice& c, bool register_mode) {
    const bool remove_global = register_mode || c.remove_global;
    return !c.disk && !c.rom && !c.tape && !c.memory && !remove_global;
}

bool has_wildcards(const std::string& path) {
    return path.find_first_of("*?") != std::string::npos;
}

enable_state extra_boxes_enabled(bool disk_checked, bool rom_checked) {
    return {disk_checked, rom_checked};
}

// Register mode starts with the four main types checked and the extra-extension and remove boxes
// clear.
type_choice page3_defaults(bool register_mode, registration& model) {
    if (!register_mode) return model.read_registered_types();
    type_choice c;
    c.disk = true;
    c.disk_extra = false;
    c.rom = true;
    c.rom_extra = false;
    c.tape = true;
    c.memory = true;
    c.remove_global = false;
    return c;
}

}  // namespace setup
