// Kelvo setup: the decisions of start-up and of the wizard that
// need no window, kept apart so that they are tested natively.
#ifndef KELVO_SETUP_LOGIC_H
#define KELVO_SETUP_LOGIC_H

#include "registration.h"

#include <string>

namespace setup {

// Step 1 of start-up: the modern layout applies except for major version 4
// or lower, for 5.0, and for 5.1 and 5.2 with the switch OldREG.
bool choose_modern_layout(unsigned major, unsigned minor, bool old_reg_switch);

// Start-up step 3: the result of creating HKEY_LOCAL_MACHINE\SOFTWARE\Classes
// with full access decides whether to restart through "runas": only for
// ERROR_ACCESS_DENIED on Windows 6.0 or later; other failures are ignored.
bool needs_elevation(long access_test_error, unsigned major_version);

// A word after the program name that begins with "-" or "/" and whose rest
// equals name, without regard to case.  command_line is the whole line as
// GetCommandLine gives it (program name first, possibly quoted).
bool has_switch(const std::string& command_line, const std::string& name);

// Page 1, On Next: own path with everything after the last "\" or ":"
// replaced by "MSX.EXE" (a path with neither becomes "MSX.EXE").  In the
// program's UTF-16 or in UTF-8; at most 259 characters.
template <class String>
String default_emulator_path(const String& own_path) {
    using C = typename String::value_type;
    const C separators[] = {C('\\'), C(':'), C(0)};
    const C name[] = {C('M'), C('S'), C('X'), C('.'), C('E'), C('X'), C('E'), C(0)};
    const std::size_t cut = own_path.find_last_of(separators);
    String result = cut == String::npos ? String() : own_path.substr(0, cut + 1);
    result += name;
    if (result.size() > 259) result = name;  // would not fit the 260-character buffer
    return result;
}

// String 16 with each "|" turned into a string end, and the final extra
// zero that GetOpenFileName wants.
std::string browse_filter(const std::string& text);

// Message 7: %s replaced by the error code in decimal.
std::string path_message(const std::string& format, long error_code);

// Page 3, On Finish, step 1 and 2: true when nothing is selected
// (1003, 1004, 1005, 1012 and 1009 all clear; in register mode 1009 counts
// as checked, so register mode never has nothing selected).
bool nothing_selected(const type_choice& c, bool register_mode);

// A path the search may find although it names no single file: "*" or "?"
// in it (FindFirstFile treats them as wildcards).  Such a path is refused
// before registering (see README: deviations).
bool has_wildcards(const std::string& path);

// Enable rules of page 3: 1010 follows 1003, 1011 follows 1004.
struct enable_state {
    bool disk_extra_enabled;
    bool rom_extra_enabled;
};
enable_state extra_boxes_enabled(bool disk_checked, bool rom_checked);

// The check boxes of page 3 when it is shown.
type_choice page3_defaults(bool register_mode, registration& model);

// Page 3 takes its defaults when it is first shown and when the mode has
// changed since; otherwise (Back and Next again) the user's choices stay.
class page3_state {
public:
    // Called each time the page is shown; true when the boxes are to be set.
    bool take_defaults(bool register_mode) {
        const bool take = !shown_ || register_mode != mode_;
        shown_ = true;
        mode_ = register_mode;
        return take;
    }

private:
    bool shown_ = false;
    bool mode_ = false;
};

}  // namespace setup

#endif
