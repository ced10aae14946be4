// The registration model: its edge cases, run against every registry
// kind of the build (the in-memory registry natively; the in-memory one and
// the real registry of the Wine prefix in the Windows build).
#include "memory_registry.h"
#include "registration.h"
#include "setup_strings.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace setup;
using namespace setup_test;

namespace {

// Running these paths through quote_path gives the two emulator paths of the tests: this one
// contains a space, so it is expected quoted in every command and icon.
const std::string spaced_path = "C:\\Program Files\\Durno\\MSX.EXE";
// This path has no space, so it is expected unquoted everywhere it is written.
const std::string plain_path = "C:\\Durno\\MSX.EXE";
// This prefix holds the machine-wide class keys; read through hkey_classes_root, the same keys
// must also appear in the merged view.
const std::string classes = "SOFTWARE\\Classes\\";
// The folder template key lies outside the classes tree, and both layouts use the same key.
const std::string tmpl = "Software\\MSX\\Folder Templates\\Durno";

// Every type box and both extra boxes are checked, but remove_global is left clear.
type_choice all_types() {
    type_choice c;
    c.disk = c.disk_extra = c.rom = c.rom_extra = c.tape = c.memory = true;
    return c;
}

// Parameterised by registry kind, so each test runs once against every registry that
// registry_kinds lists for this build.
class model_test : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Both models are built over the same registry and the same host, so what one layout
        // writes the other can read, and the host's message list collects from both.
        reg = make_registry(GetParam());
        modern = std::make_unique<registration>(*reg, host, true);
        classic = std::make_unique<registration>(*reg, host, false);
    }
    // TearDown first checks that the in-memory registry was left with no open handle, which makes
    // a leaked key handle fail the test. It then wipes the registry so the next test starts empty.
    void TearDown() override {
        if (auto* m = dynamic_cast<memory_registry*>(reg.get())) {
            EXPECT_EQ(m->open_handles(), 0u);
        }
        clean(*reg);
    }
    // This is true only for the in-memory registry, and is used to skip a test the other registry
    // cannot show.
    bool memory() const { return GetParam() == "memory"; }
    // Returns the value as text. A missing value comes back as "<absent>" and a missing key as
    // "<no key>", as the expectations below rely on.
    std::string hklm(const std::string& path, const std::string& name,
                     std::uint32_t* type = nullptr, std::uint32_t* size = nullptr) {
        return read_value(*reg, hkey_local_machine, path, name, type, size);
    }
    bool hklm_key(const std::string& path) { return key_exists(*reg, hkey_local_machine, path); }
    bool hkcr_key(const std::string& path) { return key_exists(*reg, hkey_classes_root, path); }

    // reg owns the registry under test, and both registration objects hold references into it.
    std::unique_ptr<registry> reg;
    // host records every message, icon and change notification, so tests can count what the user
    // would be told.
    recording_host host;
    // modern is built with true and classic with false; the ProgIDs and verb key names they expect
    // tell the two layouts apart.
    std::unique_ptr<registration> modern, classic;
};

TEST(quote_path, quotes_only_paths_with_spaces) {
    // Only a path that contains a space gets quotes, and the empty string stays empty.
    EXPECT_EQ(quote_path(spaced_path), "\"C:\\Program Files\\Durno\\MSX.EXE\"");
    EXPECT_EQ(quote_path(plain_path), plain_path);
    EXPECT_EQ(quote_path(""), "");
}

TEST_P(model_test, layouts_name_prog_ids_and_verbs) {
    // Modern ProgIDs carry a dotted prefix, while classic ones are bare names. The verb key is the
    // standard open in the modern layout and a named verb in the classic one.
    EXPECT_EQ(modern->prog_id(file_type::disk), "Tarnwick.Durno.DiskImage");
    EXPECT_EQ(modern->prog_id(file_type::rom), "Tarnwick.Durno.RomImage");
    EXPECT_EQ(modern->prog_id(file_type::tape), "Tarnwick.Durno.TapeImage");
    EXPECT_EQ(modern->prog_id(file_type::memory), "Tarnwick.Durno.Durnoimage");
    EXPECT_EQ(modern->verb_key(), "\\shell\\open");
    EXPECT_EQ(classic->prog_id(file_type::disk), "DiskImage");
    EXPECT_EQ(classic->prog_id(file_type::rom), "RomImage");
    EXPECT_EQ(classic->prog_id(file_type::tape), "TapeImage");
    EXPECT_EQ(classic->prog_id(file_type::memory), "Durnoimage");
    EXPECT_EQ(classic->verb_key(), "\\shell\\OpenWithDurno");
}

TEST_P(model_test, modern_path_with_spaces_is_quoted) {
    type_choice c;
    c.disk = true;
    ASSERT_TRUE(modern->register_all(quote_path(spaced_path), c));
    // Both outputs start at 99, so the checks below show that read_value really filled them in.
    std::uint32_t type = 99, size = 99;
    EXPECT_EQ(hklm(classes + ".dsk", "", &type), "Tarnwick.Durno.DiskImage");
    EXPECT_EQ(type, reg_sz);
    // The extension's OpenWithProgIds entry is a value named after the ProgID, of type REG_NONE
    // with no data.
    EXPECT_EQ(hklm(classes + ".dsk\\OpenWithProgIds", "Tarnwick.Durno.DiskImage", &type, &size),
              "");
    EXPECT_EQ(type, reg_none);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.DiskImage", ""), "Disk image");
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.DiskImage\\DefaultIcon", ""),
              "\"C:\\Program Files\\Durno\\MSX.EXE\",3");
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.DiskImage\\shell\\open\\command", "", &type, &size),
              "\"C:\\Program Files\\Durno\\MSX.EXE\" -diskA \"%1\"");
    EXPECT_EQ(type, reg_sz);
    // The stored size counts the terminating NUL, so it is the command's length plus one.
    EXPECT_EQ(size, std::string("\"C:\\Program Files\\Durno\\MSX.EXE\" -diskA \"%1\"").size() + 1);
    // The modern verb key has no default value.
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.DiskImage\\shell\\open", ""), "<absent>");
    // .ddi only points at the ProgID.
    EXPECT_EQ(hklm(classes + ".ddi", ""), "Tarnwick.Durno.DiskImage");
    EXPECT_TRUE(hklm_key(classes + ".ddi\\OpenWithProgIds"));
    EXPECT_FALSE(hklm_key(classes + ".ds1"));
    EXPECT_FALSE(hklm_key(classes + ".rom"));
    // Folder template record.
    EXPECT_EQ(hklm(tmpl, ""), "Durno");
    EXPECT_EQ(hklm(tmpl, "DefaultIcon"), "\"C:\\Program Files\\Durno\\MSX.EXE\",0");
    EXPECT_EQ(hklm(tmpl, "MyMsxMachines"), "Durno configurations");
    EXPECT_EQ(hklm(tmpl, "MyMsxSaveState"), "Durno save state");
    EXPECT_EQ(hklm(tmpl, "MyMsxData"), "Durno SRAM");
    EXPECT_EQ(host.messages, std::vector<int>{IDS_REGISTER_OK});
    EXPECT_EQ(host.icons, std::vector<message_icon>{message_icon::information});
    EXPECT_EQ(host.notifications, 1);
    // Visible through the merged view.
    EXPECT_TRUE(modern->association_exists(".dsk", "Tarnwick.Durno.DiskImage"));
    EXPECT_TRUE(hkcr_key("Tarnwick.Durno.DiskImage\\shell\\open\\command"));
}

TEST_P(model_test, path_without_spaces_is_not_quoted) {
    type_choice c;
    c.rom = true;
    ASSERT_TRUE(modern->register_all(quote_path(plain_path), c));
    // The path has no space, so the icon reference is the bare path followed by a comma and an
    // index.
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.RomImage\\DefaultIcon", ""), "C:\\Durno\\MSX.EXE,4");
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.RomImage\\shell\\open\\command", ""),
              "C:\\Durno\\MSX.EXE -rom0 \"%1\"");
    EXPECT_EQ(hklm(tmpl, "DefaultIcon"), "C:\\Durno\\MSX.EXE,0");
    EXPECT_FALSE(hklm_key(classes + ".ri"));
}

// Registering every type writes four disk extensions, two ROM ones, .cas and two memory-image
// ones. The memory ProgID also gets a Preview verb that has a command but no default value of its
// own.
TEST_P(model_test, all_types_modern) {
    ASSERT_TRUE(modern->register_all(quote_path(plain_path), all_types()));
    for (const char* ext : {".dsk", ".ddi", ".ds1", ".ds2"})
        EXPECT_EQ(hklm(classes + ext, ""), "Tarnwick.Durno.DiskImage") << ext;
    for (const char* ext : {".rom", ".ri"})
        EXPECT_EQ(hklm(classes + ext, ""), "Tarnwick.Durno.RomImage") << ext;
    EXPECT_EQ(hklm(classes + ".cas", ""), "Tarnwick.Durno.TapeImage");
    for (const char* ext : {".Durno", ".Dur"})
        EXPECT_EQ(hklm(classes + ext, ""), "Tarnwick.Durno.Durnoimage") << ext;
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.TapeImage", ""), "Tape image");
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.TapeImage\\DefaultIcon", ""), "C:\\Durno\\MSX.EXE,2");
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.TapeImage\\shell\\open\\command", ""),
              "C:\\Durno\\MSX.EXE -tape \"%1\"");
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.Durnoimage", ""), "Durno memory image");
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.Durnoimage\\DefaultIcon", ""), "C:\\Durno\\MSX.EXE,9");
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.Durnoimage\\shell\\open\\command", ""),
              "C:\\Durno\\MSX.EXE -image \"%1\"");
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.Durnoimage\\shell\\Preview\\command", ""),
              "C:\\Durno\\MSX.EXE -preview -image \"%1\"");
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.Durnoimage\\shell\\Preview", ""), "<absent>");
    // Pointer extensions get no ProgID of their own.
    EXPECT_FALSE(hklm_key(classes + "Tarnwick.Durno.DiskImage\\shell\\OpenWithDurno"));
    // Reading back after a full registration finds every box, and also remove_global, because the
    // folder template now exists.
    type_choice seen = modern->read_registered_types();
    EXPECT_TRUE(seen.disk && seen.disk_extra && seen.rom && seen.rom_extra && seen.tape &&
                seen.memory && seen.remove_global);
    // The other layout sees nothing of it.
    type_choice other = classic->read_registered_types();
    EXPECT_FALSE(other.disk || other.disk_extra || other.rom || other.rom_extra || other.tape ||
                 other.memory);
    EXPECT_TRUE(other.remove_global);  // the folder template is shared by both layouts
}

// The classic layout names its verb OpenWithDurno and gives it a display text. No open verb is
// added, and unregister_all with the same choice removes both extensions and both ProgIDs.
TEST_P(model_test, classic_layout_has_named_verb) {
    type_choice c;
    c.disk = c.memory = true;
    ASSERT_TRUE(classic->register_all(quote_path(spaced_path), c));
    EXPECT_EQ(hklm(classes + ".dsk", ""), "DiskImage");
    EXPECT_EQ(hklm(classes + ".dsk\\OpenWithProgIds", "DiskImage"), "");
    EXPECT_EQ(hklm(classes + "DiskImage\\shell\\OpenWithDurno", ""), "&Open with Durno");
    EXPECT_EQ(hklm(classes + "DiskImage\\shell\\OpenWithDurno\\command", ""),
              "\"C:\\Program Files\\Durno\\MSX.EXE\" -diskA \"%1\"");
    EXPECT_FALSE(hklm_key(classes + "DiskImage\\shell\\open"));
    EXPECT_EQ(hklm(classes + "Durnoimage\\shell\\Preview\\command", ""),
              "\"C:\\Program Files\\Durno\\MSX.EXE\" -preview -image \"%1\"");
    EXPECT_TRUE(classic->association_exists(".dsk", "DiskImage"));
    EXPECT_FALSE(modern->association_exists(".dsk", "Tarnwick.Durno.DiskImage"));
    // Removal in the classic layout removes it again.
    type_choice r = c;
    ASSERT_TRUE(classic->unregister_all(r));
    EXPECT_FALSE(hklm_key(classes + ".dsk"));
    EXPECT_FALSE(hklm_key(classes + "DiskImage"));
    EXPECT_FALSE(hklm_key(classes + "Durnoimage"));
    EXPECT_FALSE(hklm_key(classes + ".Durno"));
    EXPECT_FALSE(hklm_key(classes + ".Dur"));
}

// Registering with nothing checked still writes the folder template and still reports success, but
// writes no extension.
TEST_P(model_test, no_type_checked_still_writes_folder_template) {
    ASSERT_TRUE(modern->register_all(quote_path(plain_path), type_choice{}));
    EXPECT_EQ(hklm(tmpl, ""), "Durno");
    EXPECT_FALSE(hklm_key(classes + ".dsk"));
    EXPECT_EQ(host.messages, std::vector<int>{IDS_REGISTER_OK});
}

// A second registration keeps folder names the user changed and refills one that was emptied. It
// rewrites the icon and commands for the new path, and leaves just one OpenWithProgIds value for
// .dsk instead of a duplicate.
TEST_P(model_test, registering_twice_keeps_folder_names) {
    ASSERT_TRUE(modern->register_all(quote_path(plain_path), all_types()));
    // The user renamed two folders; a third was emptied; DefaultIcon changed.
    ASSERT_EQ(write_string(*reg, hkey_local_machine, tmpl, "MyMsxMachines", "My machines"), 0);
    // 7 bytes are "States" plus its NUL. A REG_EXPAND_SZ value counts as already set, so it is
    // kept as it is.
    ASSERT_EQ(
        write_value(*reg, hkey_local_machine, tmpl, "MyMsxSaveState", reg_expand_sz, "States\0", 7),
        0);
    // An empty string counts as unset, so the second registration puts the default folder name
    // back.
    ASSERT_EQ(write_string(*reg, hkey_local_machine, tmpl, "MyMsxData", ""), 0);
    ASSERT_TRUE(modern->register_all(quote_path(spaced_path), all_types()));
    EXPECT_EQ(hklm(tmpl, "MyMsxMachines"), "My machines");
    EXPECT_EQ(hklm(tmpl, "MyMsxSaveState"), "States");
    EXPECT_EQ(hklm(tmpl, "MyMsxData"), "Durno SRAM");
    EXPECT_EQ(hklm(tmpl, "DefaultIcon"), "\"C:\\Program Files\\Durno\\MSX.EXE\",0");
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.DiskImage\\shell\\open\\command", ""),
              "\"C:\\Program Files\\Durno\\MSX.EXE\" -diskA \"%1\"");
    EXPECT_EQ(value_count(*reg, hkey_local_machine, classes + ".dsk\\OpenWithProgIds"), 1u);
    EXPECT_EQ(host.messages, (std::vector<int>{IDS_REGISTER_OK, IDS_REGISTER_OK}));
}

// set_value_if_unset overwrites a value that is not a string, writes a missing one, and keeps a
// string that is already set.
TEST_P(model_test, set_value_if_unset_rules) {
    key_holder k(*reg);
    ASSERT_EQ(reg->create_key(hkey_local_machine, tmpl.c_str(), key_read | key_write, k.out()), 0);
    const std::uint32_t number = 7;
    ASSERT_EQ(reg->set_value(k.get(), "Dword", reg_dword, &number, 4), 0);
    // A DWORD already stored under the name is not a string, so it is replaced with the text.
    EXPECT_EQ(modern->set_value_if_unset(k.get(), "Dword", "text"), 0);
    EXPECT_EQ(hklm(tmpl, "Dword"), "text");
    EXPECT_EQ(modern->set_value_if_unset(k.get(), "Missing", "new"), 0);
    EXPECT_EQ(hklm(tmpl, "Missing"), "new");
    // The value written just before stays: a string already set wins over the new text.
    EXPECT_EQ(modern->set_value_if_unset(k.get(), "Missing", "newer"), 0);
    EXPECT_EQ(hklm(tmpl, "Missing"), "new");
    // Values of any length are read: a long name is kept, a long run of
    // zeros is an empty string.
    const std::string long_text(3000, 'x');
    // 3001 bytes are the 3000 x's plus the terminator. The value must be read at its full length
    // to be seen as set, and so kept.
    ASSERT_EQ(reg->set_value(k.get(), "Long", reg_sz, long_text.c_str(), 3001), 0);
    EXPECT_EQ(modern->set_value_if_unset(k.get(), "Long", "short"), 0);
    EXPECT_EQ(hklm(tmpl, "Long"), long_text);
    // 600 NUL bytes read as an empty string, so they count as unset and are filled.
    const std::string zeros(600, '\0');
    ASSERT_EQ(reg->set_value(k.get(), "Zeros", reg_sz, zeros.data(), 600), 0);
    EXPECT_EQ(modern->set_value_if_unset(k.get(), "Zeros", "filled"), 0);
    EXPECT_EQ(hklm(tmpl, "Zeros"), "filled");
}

// With remove_global set, every extension and ProgID goes, and so does Software\MSX itself. The
// host gets one notification for the registration and one for the removal, and reading back finds
// nothing at all.
TEST_P(model_test, unregister_removes_everything) {
    ASSERT_TRUE(modern->register_all(quote_path(spaced_path), all_types()));
    type_choice r = all_types();
    r.remove_global = true;
    ASSERT_TRUE(modern->unregister_all(r));
    for (const char* k : {".dsk", ".ddi", ".ds1", ".ds2", ".rom", ".ri", ".cas", ".Durno", ".Dur",
                          "Tarnwick.Durno.DiskImage", "Tarnwick.Durno.RomImage",
                          "Tarnwick.Durno.TapeImage", "Tarnwick.Durno.Durnoimage"})
        EXPECT_FALSE(hklm_key(classes + k)) << k;
    EXPECT_FALSE(hklm_key("Software\\MSX"));
    EXPECT_EQ(host.messages, (std::vector<int>{IDS_REGISTER_OK, IDS_UNREGISTER_OK}));
    EXPECT_EQ(host.notifications, 2);
    type_choice seen = modern->read_registered_types();
    EXPECT_FALSE(seen.disk || seen.disk_extra || seen.rom || seen.rom_extra || seen.tape ||
                 seen.memory || seen.remove_global);
}

// Without remove_global the template key stays and keeps its folder names, but loses its default
// value and its DefaultIcon.
TEST_P(model_test, unregister_without_global_keeps_folder_names) {
    ASSERT_TRUE(modern->register_all(quote_path(plain_path), all_types()));
    ASSERT_TRUE(modern->unregister_all(all_types()));
    EXPECT_TRUE(hklm_key(tmpl));
    EXPECT_EQ(hklm(tmpl, ""), "<absent>");
    EXPECT_EQ(hklm(tmpl, "DefaultIcon"), "<absent>");
    EXPECT_EQ(hklm(tmpl, "MyMsxMachines"), "Durno configurations");
    EXPECT_EQ(hklm(tmpl, "MyMsxSaveState"), "Durno save state");
    EXPECT_EQ(hklm(tmpl, "MyMsxData"), "Durno SRAM");
    EXPECT_FALSE(hklm_key(classes + ".dsk"));
}

// Only the checked types are removed. Disk without its extra box removes .dsk and .ddi together
// with the ProgID, but keeps .ds1 and .ds2.
TEST_P(model_test, unregister_only_checked_types) {
    ASSERT_TRUE(modern->register_all(quote_path(plain_path), all_types()));
    type_choice r;
    r.disk = true;  // disk_extra clear: .ds1 and .ds2 stay
    r.memory = true;
    ASSERT_TRUE(modern->unregister_all(r));
    EXPECT_FALSE(hklm_key(classes + ".dsk"));
    EXPECT_FALSE(hklm_key(classes + ".ddi"));
    EXPECT_TRUE(hklm_key(classes + ".ds1"));
    EXPECT_TRUE(hklm_key(classes + ".ds2"));
    EXPECT_FALSE(hklm_key(classes + "Tarnwick.Durno.DiskImage"));
    EXPECT_FALSE(hklm_key(classes + "Tarnwick.Durno.Durnoimage"));
    EXPECT_TRUE(hklm_key(classes + ".rom"));
    EXPECT_TRUE(hklm_key(classes + "Tarnwick.Durno.RomImage\\shell\\open\\command"));
    EXPECT_TRUE(hklm_key(classes + ".cas"));
}

// Another program's entry under OpenWithProgIds is kept. The .dsk key survives the removal with no
// default value and only that entry left, while .ddi, which held nothing foreign, goes entirely.
TEST_P(model_test, other_program_sharing_dsk_keeps_its_entry) {
    ASSERT_EQ(write_value(*reg, hkey_local_machine, classes + ".dsk\\OpenWithProgIds",
                          "KelvoTest.OtherProgram", reg_none, nullptr, 0),
              0);
    type_choice c;
    c.disk = true;
    ASSERT_TRUE(modern->register_all(quote_path(plain_path), c));
    EXPECT_EQ(value_count(*reg, hkey_local_machine, classes + ".dsk\\OpenWithProgIds"), 2u);
    ASSERT_TRUE(modern->unregister_all(c));
    EXPECT_TRUE(hklm_key(classes + ".dsk"));
    EXPECT_EQ(hklm(classes + ".dsk", ""), "<absent>");
    EXPECT_EQ(hklm(classes + ".dsk\\OpenWithProgIds", "KelvoTest.OtherProgram"), "");
    EXPECT_EQ(hklm(classes + ".dsk\\OpenWithProgIds", "Tarnwick.Durno.DiskImage"), "<absent>");
    EXPECT_FALSE(hklm_key(classes + "Tarnwick.Durno.DiskImage"));
    EXPECT_FALSE(hklm_key(classes + ".ddi"));
}

// Removing types that were never registered succeeds and reports success, in both layouts. With
// remove_global and no template key it also succeeds, and remove_folder_template returns 0 for
// both arguments.
TEST_P(model_test, removing_when_nothing_registered) {
    ASSERT_TRUE(modern->unregister_all(all_types()));
    EXPECT_EQ(host.messages, std::vector<int>{IDS_UNREGISTER_OK});
    ASSERT_TRUE(classic->unregister_all(all_types()));
    type_choice g = all_types();
    g.remove_global = true;
    EXPECT_TRUE(modern->unregister_all(g));  // no Folder Templates key: nothing to remove
    EXPECT_EQ(host.messages.back(), IDS_UNREGISTER_OK);
    EXPECT_EQ(modern->remove_folder_template(false), 0);
    EXPECT_EQ(modern->remove_folder_template(true), 0);
    EXPECT_FALSE(hklm_key("Software\\MSX"));
}

// The model's ProgID stays because another program added an edit verb under it. Only the model's
// own open verb and DefaultIcon are removed, and the association no longer counts as existing.
TEST_P(model_test, prog_id_with_another_programs_verb_stays) {
    type_choice c;
    c.tape = true;
    ASSERT_TRUE(modern->register_all(quote_path(plain_path), c));
    ASSERT_EQ(write_string(*reg, hkey_local_machine,
                           classes + "Tarnwick.Durno.TapeImage\\shell\\edit\\command", "",
                           "other.exe \"%1\""),
              0);
    ASSERT_TRUE(modern->unregister_all(c));
    EXPECT_FALSE(hklm_key(classes + ".cas"));
    EXPECT_FALSE(hklm_key(classes + "Tarnwick.Durno.TapeImage\\shell\\open"));
    EXPECT_FALSE(hklm_key(classes + "Tarnwick.Durno.TapeImage\\DefaultIcon"));
    EXPECT_EQ(hklm(classes + "Tarnwick.Durno.TapeImage\\shell\\edit\\command", ""),
              "other.exe \"%1\"");
    EXPECT_FALSE(modern->association_exists(".cas", "Tarnwick.Durno.TapeImage"));
}

// What register and unregister leave behind when other programs own parts of
// the same keys.  Paths are below HKLM\SOFTWARE\Classes unless they start
// with "Software\"; the ProgIDs named "OtherEmu.*" and "Third.*" stand for
// other programs.
struct entry {  // registry content written by someone else
    std::string path;
    const char* name;  // nullptr: the key itself
    std::string text;  // "<none>": an empty REG_NONE value; "<delete>": remove the value or key
};
struct expect {
    std::string path;
    const char* name;   // nullptr: does the key exist ("key" / "<no key>")
    std::string value;  // as read_value gives it: text, "<absent>", "<no key>"
};
// One scenario: registry content written before registering, values expected after registering
// twice, changes made in between, and values expected after unregistering.
struct leftover_case {
    const char* title;
    bool modern;
    // Each letter sets one field of type_choice; the extra boxes are never set by this string.
    const char* types;  // d disk, r ROM, t tape, m memory image, g remove global folder definitions
    std::string path;   // the emulator
    std::vector<entry> before;
    std::vector<expect> after_register;
    std::vector<entry> between;  // what other programs or the user change before the removal
    std::vector<expect> after_unregister;
};

// The value name under which registering keeps an extension's earlier default; it must be gone
// again after every removal.
const std::string prev = previous_default_name;
// The value name that marks a classic ProgID the model created itself, as opposed to one that
// another vendor owns.
const std::string mark = created_mark_name;
// A 300-byte folder name, longer than 260 bytes, used to show that long values are read whole and
// kept.
const std::string long_name(300, 'n');
// "Durno" and "emulator" in Japanese: outside every ANSI code page but one.
const std::string unicode_path = "C:\\Durno \xe3\x82\xa8\xe3\x83\x9f\xe3\x83\xa5\\MSX.EXE";

// clang-format off
const leftover_case leftover_cases[] = {
    {"another program's default is kept and given back",
     true, "r", plain_path,
     {{".rom", "", "OtherEmu.Rom"}, {"OtherEmu.Rom", "", "Other ROM"}},
     {{".rom", "", "Tarnwick.Durno.RomImage"}, {".rom", prev.c_str(), "OtherEmu.Rom"},
      {".rom\\OpenWithProgIds", "Tarnwick.Durno.RomImage", ""}},
     {},
     {{".rom", "", "OtherEmu.Rom"}, {".rom", prev.c_str(), "<absent>"}, {".rom\\OpenWithProgIds", nullptr, "<no key>"},
      {"OtherEmu.Rom", "", "Other ROM"}, {"Tarnwick.Durno.RomImage", nullptr, "<no key>"}}},
    {"a program that took the extension back keeps it",
     true, "r", plain_path,
     {{".rom", "", "OtherEmu.Rom"}, {"OtherEmu.Rom", "", "Other ROM"}},
     {},
     {{".rom", "", "Third.Rom"}},
     {{".rom", "", "Third.Rom"}, {".rom", prev.c_str(), "<absent>"}}},
    {"a previous owner that is gone is not put back",
     true, "r", plain_path,
     {{".rom", "", "OtherEmu.Rom"}, {"OtherEmu.Rom", "", "Other ROM"}},
     {},
     {{"OtherEmu.Rom", nullptr, "<delete>"}},
     {{".rom", nullptr, "<no key>"}}},
    {"other programs' values keep the extension",
     true, "t", plain_path,
     {{".cas", "Content Type", "application/x-msx-cassette"}, {".cas", "PerceivedType", "audio"}},
     {{".cas", "", "Tarnwick.Durno.TapeImage"}},
     {},
     {{".cas", "", "<absent>"}, {".cas", "Content Type", "application/x-msx-cassette"},
      {".cas", "PerceivedType", "audio"}, {".cas\\OpenWithProgIds", nullptr, "<no key>"},
      {"Tarnwick.Durno.TapeImage", nullptr, "<no key>"}}},
    {"a kept extension does not name the removed ProgID",
     true, "d", plain_path,
     {{".dsk\\ShellNew", "NullFile", ""}},
     {{".dsk", "", "Tarnwick.Durno.DiskImage"}},
     {},
     {{".dsk", "", "<absent>"}, {".dsk\\ShellNew", "NullFile", ""}, {".ddi", nullptr, "<no key>"}}},
    {"a kept extension gets its previous default back",
     true, "d", plain_path,
     {{".dsk", "", "OtherEmu.Disk"}, {"OtherEmu.Disk", "", "Other disk"}, {".dsk\\ShellNew", "NullFile", ""}},
     {},
     {},
     {{".dsk", "", "OtherEmu.Disk"}, {".dsk", prev.c_str(), "<absent>"}, {".dsk\\ShellNew", "NullFile", ""}}},
    {"a shared extension without a default is removed from",
     true, "d", plain_path,
     {},
     {},
     {{".dsk\\OpenWithProgIds", "OtherEmu.Disk", "<none>"}, {".dsk", "", "<delete>"}},
     {{".dsk\\OpenWithProgIds", "OtherEmu.Disk", ""}, {".dsk\\OpenWithProgIds", "Tarnwick.Durno.DiskImage", "<absent>"},
      {"Tarnwick.Durno.DiskImage", nullptr, "<no key>"}}},
    {"another vendor's classic ProgID keeps its description and icon",
     false, "d", spaced_path,
     {{"DiskImage", "", "Vendor disk"}, {"DiskImage\\DefaultIcon", "", "vendor.dll,7"},
      {"DiskImage\\shell\\open\\command", "", "vendor.exe \"%1\""}},
     {{"DiskImage", "", "Vendor disk"}, {"DiskImage", mark.c_str(), "<absent>"},
      {"DiskImage\\DefaultIcon", "", "vendor.dll,7"},
      {"DiskImage\\shell\\OpenWithDurno\\command", "", "\"" + spaced_path + "\" -diskA \"%1\""}},
     {},
     {{"DiskImage", "", "Vendor disk"}, {"DiskImage\\DefaultIcon", "", "vendor.dll,7"},
      {"DiskImage\\shell\\open\\command", "", "vendor.exe \"%1\""},
      {"DiskImage\\shell\\OpenWithDurno", nullptr, "<no key>"},
      {".dsk", nullptr, "<no key>"}}},
    {"an icon added to another vendor's classic ProgID is removed again",
     false, "d", plain_path,
     {{"DiskImage", "", "Vendor disk"}},
     {{"DiskImage", "", "Vendor disk"}, {"DiskImage\\DefaultIcon", "", plain_path + ",3"}},
     {},
     {{"DiskImage", "", "Vendor disk"}, {"DiskImage\\DefaultIcon", nullptr, "<no key>"},
      {"DiskImage\\shell", nullptr, "<no key>"}}},
    {"a classic ProgID we created goes completely",
     false, "d", plain_path,
     {},
     {{"DiskImage", "", "Disk image"}, {"DiskImage", mark.c_str(), ""},
      {"DiskImage\\DefaultIcon", "", plain_path + ",3"}},
     {},
     {{"DiskImage", nullptr, "<no key>"}, {".dsk", nullptr, "<no key>"}}},
    {"removing the global definitions leaves no empty keys",
     true, "tg", plain_path,
     {},
     {{"Software\\MSX\\Folder Templates\\Durno", "", "Durno"}},
     {},
     {{"Software\\MSX", nullptr, "<no key>"}}},
    {"other emulators' folder templates stay",
     true, "g", plain_path,
     {{"Software\\MSX\\Folder Templates\\OtherEmu", "", "OtherEmu"}},
     {},
     {},
     {{"Software\\MSX\\Folder Templates\\Durno", nullptr, "<no key>"},
      {"Software\\MSX\\Folder Templates\\OtherEmu", "", "OtherEmu"}}},
    {"folder templates removed by hand are no failure",
     true, "g", plain_path,
     {},
     {},
     {{"Software\\MSX", nullptr, "<delete>"}},
     {{"Software\\MSX", nullptr, "<no key>"}}},
    {"a folder name longer than 260 bytes is kept",
     true, "t", plain_path,
     {{"Software\\MSX\\Folder Templates\\Durno", "MyMsxData", long_name}},
     {{"Software\\MSX\\Folder Templates\\Durno", "MyMsxData", long_name},
      {"Software\\MSX\\Folder Templates\\Durno", "MyMsxSaveState", "Durno save state"}},
     {},
     {{"Software\\MSX\\Folder Templates\\Durno", "MyMsxData", long_name}}},
    {"a path outside the ANSI code page is written as it is",
     true, "d", unicode_path,
     {},
     {{"Tarnwick.Durno.DiskImage\\shell\\open\\command", "", "\"" + unicode_path + "\" -diskA \"%1\""},
      {"Tarnwick.Durno.DiskImage\\DefaultIcon", "", "\"" + unicode_path + "\",3"},
      {"Software\\MSX\\Folder Templates\\Durno", "DefaultIcon", "\"" + unicode_path + "\",0"}},
     {},
     {{".dsk", nullptr, "<no key>"}}},
};
// clang-format on

std::string full_path(const std::string& path) {
    // rfind with position 0 only matches at the start, so this is a prefix test. It is
    // case-sensitive, so the "SOFTWARE\\Classes" form would not match it.
    return path.rfind("Software\\", 0) == 0 ? path : classes + path;
}

// Writes each entry into HKLM in list order. A failed ASSERT here returns only from apply, so the
// calling test goes on and its later checks show the consequences.
void apply(registry& reg, const std::vector<entry>& entries) {
    for (const auto& e : entries) {
        const std::string path = full_path(e.path);
        if (e.text == "<delete>") {
            key_holder k(reg);
            // A whole key is removed through the model's recursive delete_key. It uses a throwaway
            // host, so the fixture's host records no extra message.
            if (e.name == nullptr) {
                recording_host h;
                ASSERT_EQ(registration(reg, h, true).delete_key(hkey_local_machine, path, true), 0)
                    << path;
            } else {
                ASSERT_EQ(reg.open_key(hkey_local_machine, path.c_str(), key_set_value, k.out()), 0)
                    << path;
                ASSERT_EQ(reg.delete_value(k.get(), e.name), 0) << path << " " << e.name;
            }
        } else if (e.name == nullptr) {
            key_holder k(reg);
            ASSERT_EQ(reg.create_key(hkey_local_machine, path.c_str(), key_write, k.out()), 0)
                << path;
        } else if (e.text == "<none>") {
            ASSERT_EQ(write_value(reg, hkey_local_machine, path, e.name, reg_none, nullptr, 0), 0)
                << path;
        } else {
            ASSERT_EQ(write_string(reg, hkey_local_machine, path, e.name, e.text), 0) << path;
        }
    }
}

// Each expectation is either a key's existence, read as "key" or "<no key>", or a value read
// through read_value. The when text tells apart failures after registering from failures after
// unregistering.
void check(registry& reg, const std::vector<expect>& expects, const std::string& when) {
    for (const auto& x : expects) {
        const std::string path = full_path(x.path);
        if (x.name == nullptr)
            EXPECT_EQ(key_exists(reg, hkey_local_machine, path) ? "key" : "<no key>", x.value)
                << when << ": " << path;
        else
            EXPECT_EQ(read_value(reg, hkey_local_machine, path, x.name), x.value)
                << when << ": " << path << " value " << (*x.name ? x.name : "(default)");
    }
}

// For example, in the first case .rom starts out pointing at OtherEmu.Rom. Registering saves that
// name under the previous-default value and points .rom at the model's ProgID. Unregistering puts
// OtherEmu.Rom back, deletes the saved name and removes OpenWithProgIds and the ProgID.
TEST_P(model_test, what_register_and_unregister_leave_behind) {
    for (const auto& c : leftover_cases) {
        SCOPED_TRACE(c.title);
        // The cases share the fixture's registry within this one test, so each case starts from a
        // wiped registry.
        clean(*reg);
        apply(*reg, c.before);
        type_choice t;
        const std::string types = c.types;
        t.disk = types.find('d') != std::string::npos;
        t.rom = types.find('r') != std::string::npos;
        t.tape = types.find('t') != std::string::npos;
        t.memory = types.find('m') != std::string::npos;
        t.remove_global = types.find('g') != std::string::npos;
        // Both models write to the same registry; the case picks which layout to register and
        // remove with.
        registration& model = c.modern ? *modern : *classic;
        // Registering twice (the user runs setup again) must not lose the
        // previous owner.
        ASSERT_TRUE(model.register_all(quote_path(c.path), t)) << model.last_error();
        // The second call must see the model's own ProgID as the current default and not save it
        // as the previous one, or the removal would restore it.
        ASSERT_TRUE(model.register_all(quote_path(c.path), t)) << model.last_error();
        check(*reg, c.after_register, "after register");
        apply(*reg, c.between);
        ASSERT_TRUE(model.unregister_all(t)) << model.last_error();
        check(*reg, c.after_unregister, "after unregister");
        // Nothing of ours is left anywhere.
        for (const char* ext : {".dsk", ".ddi", ".rom", ".cas"}) {
            const std::string v = read_value(*reg, hkey_local_machine, classes + ext, prev);
            EXPECT_TRUE(v == "<absent>" || v == "<no key>") << ext << ": " << v;
        }
        // remove_global is left out of this check, because some cases keep the folder template
        // after removal.
        const type_choice seen = model.read_registered_types();
        EXPECT_FALSE(seen.disk || seen.rom || seen.tape || seen.memory);
    }
}

// Every call returns 0, even the last one on a key that is already gone. The non-recursive call
// leaves a key with subkeys in place, and found is expected true, false, true, false across the
// four calls.
TEST_P(model_test, delete_key_recursive_and_not) {
    ASSERT_EQ(
        write_string(*reg, hkey_local_machine, classes + "KelvoTest.Conformance\\a\\b\\c", "", "x"),
        0);
    ASSERT_EQ(write_string(*reg, hkey_local_machine, classes + "KelvoTest.Conformance\\d", "", "y"),
              0);
    bool found = false;
    // Without recursion the key with subkeys stays, so a\b\c is still there afterwards.
    EXPECT_EQ(modern->delete_key(hkey_classes_root, "KelvoTest.Conformance", false, &found), 0);
    EXPECT_TRUE(found);
    EXPECT_TRUE(hklm_key(classes + "KelvoTest.Conformance\\a\\b\\c"));
    EXPECT_EQ(modern->delete_key(hkey_classes_root, "KelvoTest.Conformance\\d", false, &found), 0);
    EXPECT_FALSE(found);
    EXPECT_FALSE(hklm_key(classes + "KelvoTest.Conformance\\d"));
    EXPECT_EQ(modern->delete_key(hkey_classes_root, "KelvoTest.Conformance", true, &found), 0);
    EXPECT_TRUE(found);
    EXPECT_FALSE(hklm_key(classes + "KelvoTest.Conformance"));
    EXPECT_EQ(modern->delete_key(hkey_classes_root, "KelvoTest.Conformance", true, &found), 0);
    EXPECT_FALSE(found);
}

// Registry behaviour the model relies on, the same for both registries.
TEST_P(model_test, registry_conformance) {
    // These steps pin down the behaviour of both registry kinds: names that ignore case, buffer
    // size errors, refused deletes and handles to deleted keys.
    const std::string base = classes + "KelvoTest.Conformance";
    key_holder k(*reg);
    ASSERT_EQ(
        reg->create_key(hkey_local_machine, (base + "\\Sub\\Deeper").c_str(), key_read, k.out()),
        0);
    // Names ignore case and keep it.
    EXPECT_EQ(reg->open_key(hkey_classes_root, "kelvotest.conformance\\SUB", key_read, k.out()), 0);
    char name[64];
    std::uint32_t size = sizeof name;
    EXPECT_EQ(reg->enum_key(k.get(), 0, name, &size), 0);
    EXPECT_EQ(std::string(name), "Deeper");
    // The returned size is the name's length without its NUL: "Deeper" is 6.
    EXPECT_EQ(size, 6u);
    size = sizeof name;
    EXPECT_EQ(reg->enum_key(k.get(), 1, name, &size), error_no_more_items);
    // A 3-character buffer cannot hold "Deeper", so enumeration reports error_more_data.
    size = 3;
    EXPECT_EQ(reg->enum_key(k.get(), 0, name, &size), error_more_data);
    // A handle for reading cannot write.
    EXPECT_EQ(reg->set_value(k.get(), "x", reg_sz, "a", 2), error_access_denied);
    // RegDeleteKey refuses a key with subkeys, and a missing key is not found.
    EXPECT_EQ(reg->delete_subkey(hkey_classes_root, "KelvoTest.Conformance\\Sub"),
              error_access_denied);
    EXPECT_EQ(reg->delete_subkey(hkey_classes_root, "KelvoTest.Conformance\\Nothing"),
              error_file_not_found);
    EXPECT_EQ(reg->open_key(hkey_classes_root, "KelvoTest.Conformance\\Nothing", key_read, k.out()),
              error_file_not_found);
    // Values: case-insensitive names, short buffers, deletion.
    ASSERT_EQ(reg->create_key(hkey_local_machine, base.c_str(), key_read | key_write, k.out()), 0);
    ASSERT_EQ(reg->set_value(k.get(), "Name", reg_sz, "hello", 6), 0);
    char buf[8];
    std::uint32_t type = 0;
    // "hello" with its NUL needs 6 bytes. Asking with 3 gives error_more_data and reports the 6
    // needed.
    size = 3;
    EXPECT_EQ(reg->query_value(k.get(), "NAME", &type, buf, &size), error_more_data);
    EXPECT_EQ(size, 6u);
    size = sizeof buf;
    EXPECT_EQ(reg->query_value(k.get(), "name", &type, buf, &size), 0);
    EXPECT_EQ(std::string(buf), "hello");
    std::uint32_t count = 0;
    EXPECT_EQ(reg->count_values(k.get(), &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(reg->delete_value(k.get(), "NaMe"), 0);
    EXPECT_EQ(reg->delete_value(k.get(), "NaMe"), error_file_not_found);
    // The key's unnamed default value was never set, so querying it is not found.
    EXPECT_EQ(reg->query_value(k.get(), "", &type, buf, &size), error_file_not_found);
    // A handle to a deleted key.
    key_holder deeper(*reg);
    ASSERT_EQ(reg->open_key(hkey_local_machine, (base + "\\Sub\\Deeper").c_str(), key_all_access,
                            deeper.out()),
              0);
    // The key is deleted while the deeper handle is still open, so a later write through that
    // handle fails with error_key_deleted.
    EXPECT_EQ(reg->delete_subkey(hkey_local_machine, (base + "\\Sub\\Deeper").c_str()), 0);
    EXPECT_EQ(reg->set_value(deeper.get(), "x", reg_sz, "a", 2), error_key_deleted);
}

TEST_P(model_test, failing_registration_stops_at_first_error) {
    auto* m = dynamic_cast<memory_registry*>(reg.get());
    if (!m) GTEST_SKIP() << "locking a key needs the in-memory registry";
    // Writing under .rom is now refused. Disk keys come before it and are kept; .cas and the
    // folder template come after and are never written, and one failure message is shown.
    m->protect(hkey_local_machine, classes + ".rom");
    EXPECT_FALSE(modern->register_all(quote_path(plain_path), all_types()));
    EXPECT_EQ(modern->last_error(), error_access_denied);
    EXPECT_EQ(host.messages, std::vector<int>{IDS_REGISTER_FAILED});
    EXPECT_EQ(hklm(classes + ".ds2", ""), "Tarnwick.Durno.DiskImage");  // written before: kept
    EXPECT_FALSE(hklm_key(classes + ".cas"));                           // after: never written
    EXPECT_FALSE(hklm_key(tmpl));
}

TEST_P(model_test, failing_removal_stops_at_first_error) {
    auto* m = dynamic_cast<memory_registry*>(reg.get());
    if (!m) GTEST_SKIP() << "locking a key needs the in-memory registry";
    ASSERT_TRUE(modern->register_all(quote_path(plain_path), all_types()));
    // Protecting the ROM command key makes removal fail there. Disk keys and the .rom extension
    // are already gone by then; .cas and the folder template remain, and the last message reports
    // the failure.
    m->protect(hkey_local_machine, classes + "Tarnwick.Durno.RomImage\\shell\\open\\command");
    type_choice r = all_types();
    r.remove_global = true;
    EXPECT_FALSE(modern->unregister_all(r));
    EXPECT_EQ(modern->last_error(), error_access_denied);
    EXPECT_EQ(host.messages.back(), IDS_UNREGISTER_FAILED);
    EXPECT_FALSE(hklm_key(classes + ".dsk"));  // removed before the error
    EXPECT_FALSE(hklm_key(classes + ".rom"));  // its extension went first (step 1)
    EXPECT_TRUE(hklm_key(classes + "Tarnwick.Durno.RomImage\\shell\\open\\command"));
    EXPECT_TRUE(hklm_key(classes + ".cas"));  // never reached
    EXPECT_TRUE(hklm_key(tmpl));
}

TEST_P(model_test, standard_user_cannot_register) {
    auto* m = dynamic_cast<memory_registry*>(reg.get());
    if (!m) GTEST_SKIP() << "a standard user needs the in-memory registry";
    // As a standard user, opening the machine classes key for all access is refused, so
    // registering fails with access denied.
    m->set_standard_user(true);
    key_holder k(*reg);
    EXPECT_EQ(reg->create_key(hkey_local_machine, machine_classes_path, key_all_access, k.out()),
              error_access_denied);
    EXPECT_FALSE(modern->register_all(quote_path(plain_path), all_types()));
    EXPECT_EQ(modern->last_error(), error_access_denied);
}

TEST_P(model_test, merged_view_prefers_user_classes) {
    // HKEY_CLASSES_ROOT with a per-user part exists only in the in-memory registry here.
    if (!memory()) GTEST_SKIP() << "Wine's HKEY_CLASSES_ROOT has no per-user part";
    ASSERT_EQ(write_string(*reg, hkey_current_user, "Software\\Classes\\.dsk", "", "User.Program"),
              0);
    ASSERT_EQ(write_string(*reg, hkey_local_machine, classes + ".dsk", "", "Machine.Program"), 0);
    ASSERT_EQ(write_string(*reg, hkey_local_machine, classes + ".dsk\\MachineOnly", "", "m"), 0);
    // The per-user default wins over the machine's, while a subkey that only the machine has still
    // shows through, and enumeration lists it.
    EXPECT_EQ(read_value(*reg, hkey_classes_root, ".dsk", ""), "User.Program");
    EXPECT_EQ(read_value(*reg, hkey_classes_root, ".dsk\\MachineOnly", ""), "m");
    key_holder k(*reg);
    ASSERT_EQ(reg->open_key(hkey_classes_root, ".dsk", key_read, k.out()), 0);
    char name[64];
    std::uint32_t size = sizeof name;
    EXPECT_EQ(reg->enum_key(k.get(), 0, name, &size), 0);
    EXPECT_EQ(std::string(name), "MachineOnly");
}

// Each instance is named by its parameter string, which gtest requires to be made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(registries, model_test, ::testing::ValuesIn(registry_kinds()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
