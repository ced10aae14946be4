// The decisions of start-up and of the wizard that need no window.
#include "memory_registry.h"
#include "setup_logic.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace setup;

namespace {

// One row of the layout table: a platform major and minor version, whether the OldREG switch was
// given, and the layout expected from those inputs.
struct version_case {
    unsigned major, minor;
    bool old_reg;
    bool modern;
};

// Read off the table, every version below 5.1 gets the classic layout. At 5.1 and 5.2 old_reg
// turns the modern layout off, while 5.3 and later stay modern even with old_reg. For example, {5,
// 1, true} expects false, but {5, 3, true} expects true.
TEST(choose_modern_layout, version_table) {
    // clang-format off
    const version_case table[] = {
        {3, 51, false, false}, {4, 0, false, false}, {4, 10, false, false}, {4, 90, true, false},
        {5, 0, false, false},  {5, 0, true, false},  {5, 1, false, true},   {5, 1, true, false},
        {5, 2, false, true},   {5, 2, true, false},  {6, 0, false, true},   {6, 0, true, true},
        {6, 1, false, true},   {6, 1, true, true},   {6, 2, false, true},   {6, 3, true, true},
        {10, 0, false, true},  {10, 0, true, true},  {5, 3, true, true},
    };
    // clang-format on
    for (const auto& c : table)
        EXPECT_EQ(choose_modern_layout(c.major, c.minor, c.old_reg), c.modern)
            << c.major << "." << c.minor << (c.old_reg ? " OldREG" : "");
}

// Elevation is asked for only when the error is access denied and the major version is 6 or more.
// Access denied at 5, and other errors at 10, both answer false.
TEST(needs_elevation, only_access_denied_on_vista_and_later) {
    EXPECT_TRUE(needs_elevation(error_access_denied, 6));
    EXPECT_TRUE(needs_elevation(error_access_denied, 10));
    EXPECT_FALSE(needs_elevation(error_access_denied, 5));
    EXPECT_FALSE(needs_elevation(error_success, 10));
    EXPECT_FALSE(needs_elevation(error_file_not_found, 10));
}

// A switch is a later word starting with exactly one '/' or '-', matched whole and ignoring case.
// Spaces and tabs before it are skipped. The bare word, "/elevatedx", "//elevated", a lone '/' or
// '-', and a slash inside the quoted program path all fail.
TEST(has_switch, forms_and_positions) {
    EXPECT_TRUE(has_switch("setup.exe /elevated", "elevated"));
    EXPECT_TRUE(has_switch("setup.exe -ELEVATED", "elevated"));
    EXPECT_TRUE(has_switch("\"C:\\Program Files\\setup.exe\" x /oldreg -noadvancedui", "OldREG"));
    EXPECT_TRUE(
        has_switch("\"C:\\Program Files\\setup.exe\" x /oldreg -noadvancedui", "NoAdvancedUI"));
    EXPECT_TRUE(has_switch("setup   \t/OldReg", "OldREG"));
    EXPECT_FALSE(has_switch("setup.exe elevated", "elevated"));
    EXPECT_FALSE(has_switch("setup.exe /elevatedx", "elevated"));
    EXPECT_FALSE(has_switch("setup.exe //elevated", "elevated"));
    EXPECT_FALSE(has_switch("/elevated", "elevated"));  // the program name is not a switch
    EXPECT_FALSE(has_switch("\"C:\\dir /elevated\\setup.exe\"", "elevated"));
    EXPECT_FALSE(has_switch("setup.exe", "elevated"));
    EXPECT_FALSE(has_switch("", "elevated"));
    EXPECT_FALSE(has_switch("setup.exe / -", "elevated"));
}

// Only the part after the last backslash is replaced, or the part after the drive colon when there
// is no backslash. A bare file name becomes just MSX.EXE, and a UNC share keeps its server and
// share.
TEST(default_emulator_path, replaces_file_name) {
    EXPECT_EQ(default_emulator_path(std::string("C:\\Program Files\\Durno\\setup.exe")),
              "C:\\Program Files\\Durno\\MSX.EXE");
    EXPECT_EQ(default_emulator_path(std::string("C:setup.exe")), "C:MSX.EXE");
    EXPECT_EQ(default_emulator_path(std::string("setup.exe")), "MSX.EXE");
    EXPECT_EQ(default_emulator_path(std::string("\\\\server\\share\\setup.exe")),
              "\\\\server\\share\\MSX.EXE");
    // The input here is 255 + 10 = 265 characters, yet the result must stay at most 259 characters
    // long.
    EXPECT_LE(default_emulator_path(std::string(255, 'a') + "\\setup.exe").size(), 259u);
    // The program's own UTF-16 form: a folder outside the ANSI code page.
    EXPECT_EQ(default_emulator_path(std::wstring(L"C:\\\u30a8\u30df\u30e5\\setup.exe")),
              L"C:\\\u30a8\u30df\u30e5\\MSX.EXE");
}

TEST(browse_filter, bars_become_string_ends) {
    // Each '|' becomes a NUL, and one more NUL ends the list. That gives 12+1 + 8+1 + 9+1 + 3+1 +
    // 1 = 37 characters.
    const std::string f = browse_filter("MSX-Emulator|MSX*.exe|All files|*.*|");
    // The explicit length of 37 is needed, because building a std::string from a plain literal
    // would stop at its first NUL.
    EXPECT_EQ(f, std::string("MSX-Emulator\0MSX*.exe\0All files\0*.*\0\0", 37));
}

TEST(path_message, error_code_in_decimal) {
    // The %s in the pattern takes the error code written in decimal, whatever its number of
    // digits.
    EXPECT_EQ(path_message("Path and/or filename invalid (%s)!", 2),
              "Path and/or filename invalid (2)!");
    EXPECT_EQ(path_message("Path and/or filename invalid (%s)!", 123),
              "Path and/or filename invalid (123)!");
}

// The extra boxes alone do not count as a choice, while remove_global counts, and so does each of
// the four main boxes on its own.
TEST(nothing_selected, rules) {
    type_choice none;
    EXPECT_FALSE(nothing_selected(none, true));  // 1009 counts as checked in register mode
    EXPECT_TRUE(nothing_selected(none, false));
    type_choice extras_only;
    extras_only.disk_extra = extras_only.rom_extra = true;  // count only with 1003/1004
    EXPECT_TRUE(nothing_selected(extras_only, false));
    type_choice global;
    global.remove_global = true;
    EXPECT_FALSE(nothing_selected(global, false));
    for (int i = 0; i < 4; ++i) {
        // The chained conditional picks which one of the four main fields the loop index sets, so
        // each pass has exactly one main box checked.
        type_choice one;
        (i == 0 ? one.disk : i == 1 ? one.rom : i == 2 ? one.tape : one.memory) = true;
        EXPECT_FALSE(nothing_selected(one, false)) << i;
    }
}

TEST(has_wildcards, finds_them) {
    EXPECT_TRUE(has_wildcards("C:\\*.exe"));
    EXPECT_TRUE(has_wildcards("C:\\MSX?.EXE"));
    EXPECT_FALSE(has_wildcards("C:\\Program Files\\MSX.EXE"));
}

TEST(extra_boxes_enabled, follow_their_main_box) {
    EXPECT_TRUE(extra_boxes_enabled(true, false).disk_extra_enabled);
    EXPECT_FALSE(extra_boxes_enabled(true, false).rom_extra_enabled);
    EXPECT_FALSE(extra_boxes_enabled(false, true).disk_extra_enabled);
    EXPECT_TRUE(extra_boxes_enabled(false, true).rom_extra_enabled);
}

// take_defaults answers true on its first call, and again whenever the mode differs from the one
// given in the previous call. Otherwise it answers false, so boxes the user already set are not
// overwritten.
TEST(page3_state, defaults_only_first_and_after_a_mode_change) {
    page3_state page;
    EXPECT_TRUE(page.take_defaults(true));   // first shown
    EXPECT_FALSE(page.take_defaults(true));  // Back and Next: the user's boxes stay
    EXPECT_TRUE(page.take_defaults(false));  // unregister chosen on page 1
    EXPECT_FALSE(page.take_defaults(false));
    EXPECT_TRUE(page.take_defaults(true));
}

TEST(page3_defaults, register_and_unregister_mode) {
    // An empty in-memory registry with a recording host, so nothing is registered until
    // register_all is called below.
    memory_registry reg;
    setup_test::recording_host host;
    registration model(reg, host, true);
    // In register mode the defaults are fixed: all four main boxes are checked and both extra
    // boxes are cleared.
    type_choice r = page3_defaults(true, model);
    EXPECT_TRUE(r.disk && !r.disk_extra && r.rom && !r.rom_extra && r.tape && r.memory);
    // In unregister mode the defaults follow the registry, so with nothing registered every box is
    // clear, remove_global included.
    type_choice u = page3_defaults(false, model);
    EXPECT_FALSE(u.disk || u.disk_extra || u.rom || u.rom_extra || u.tape || u.memory ||
                 u.remove_global);
    type_choice some;
    some.rom = some.rom_extra = some.tape = true;
    // After ROM with its extra and tape are registered, exactly those boxes come back checked.
    // remove_global is checked too, because registering also writes the folder template.
    ASSERT_TRUE(model.register_all("C:\\MSX.EXE", some));
    u = page3_defaults(false, model);
    EXPECT_FALSE(u.disk);
    EXPECT_FALSE(u.disk_extra);
    EXPECT_TRUE(u.rom);
    EXPECT_TRUE(u.rom_extra);
    EXPECT_TRUE(u.tape);
    EXPECT_FALSE(u.memory);
    EXPECT_TRUE(u.remove_global);
    // Only .ds2 registered still checks 1010.
    type_choice d;
    d.disk = d.disk_extra = true;
    ASSERT_TRUE(model.register_all("C:\\MSX.EXE", d));
    // Removing .ds1 by hand leaves .ds2 as the only extra disk extension that is still registered.
    ASSERT_EQ(model.delete_key(hkey_local_machine, "SOFTWARE\\Classes\\.ds1", true), 0);
    u = page3_defaults(false, model);
    EXPECT_TRUE(u.disk);
    EXPECT_TRUE(u.disk_extra);
}

}  // namespace
