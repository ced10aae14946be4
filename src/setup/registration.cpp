/*
 * Writes and removes the emulator's file associations through the registry interface. Each file
 * type has a ProgID (classic or modern name, chosen by modern_layout_), and each extension key
 * names it as default value and lists it under OpenWithProgIds; the ProgID gets a description, a
 * DefaultIcon and a verb whose command runs the executable with the type's arguments. register_all
 * writes below HKLM\SOFTWARE\Classes and stops at the first error. unregister_all works through
 * HKEY_CLASSES_ROOT, gives an extension back to its earlier ProgID and deletes only what was
 * marked as its own or left empty. Both record the error in last_error_ and report it through
 * host_.
 */
#include "registration.h"

#include "setup_strings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace setup {

const char* const machine_classes_path = "SOFTWARE\\Classes";
const char* const folder_templates_path = "Software\\MSX\\Folder Templates";
const char* const folder_template_path = "Software\\MSX\\Folder Templates\\Durno";
const char* const msx_path = "Software\\MSX";
const char* const previous_default_name = "Tarnwick.Durno.Previous";
const char* const created_mark_name = "Tarnwick.Durno.Created";

namespace {

struct type_info {
    const char* classic_prog_id;
    const char* modern_prog_id;
    int description_id;
    int icon_index;
    const char* arguments;
};

// Indexed by the enum's value in the order disk, rom, tape, memory, so t must be one of these
// four.
const type_info& info(file_type t) {
    // clang-format off
    static const type_info table[] = {
        {"DiskImage", "Tarnwick.Durno.DiskImage", IDS_DISK_IMAGE, 3, "-diskA \"%1\""},
        {"RomImage", "Tarnwick.Durno.RomImage", IDS_ROM_IMAGE, 4, "-rom0 \"%1\""},
        {"TapeImage", "Tarnwick.Durno.TapeImage", IDS_TAPE_IMAGE, 2, "-tape \"%1\""},
        {"Durnoimage", "Tarnwick.Durno.Durnoimage", IDS_MEMORY_IMAGE, 9, "-image \"%1\""},
    };
    // clang-format on
    return table[static_cast<int>(t)];
}

// Appended to a ProgID's path, so it begins with a separator.
const char* const preview_verb = "\\shell\\Preview";
const char* const preview_arguments = "-preview -image \"%1\"";

// Both codes count as "absent", which removal treats as already done.
bool not_found(long e) { return e == error_file_not_found || e == error_path_not_found; }

bool is_string(std::uint32_t type) { return type == reg_sz || type == reg_expand_sz; }

// Registry names ignore case.
bool same_name(const std::string& a, const std::string& b) { return equal_no_case(a, b); }

}  // namespace

bool equal_no_case(const std::string& a, const std::string& b) {
    // Strings of different lengths never match; after that each byte is compared through tolower.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string quote_path(const std::string& emulator_path) {
    // Only a path containing a space is quoted: "a.exe" stays as it is, "a b.exe" becomes "\"a
    // b.exe\"".
    if (emulator_path.find(' ') == std::string::npos) return emulator_path;
    return "\"" + emulator_path + "\"";
}

std::string registration::prog_id(file_type t) const {
    return modern_layout_ ? info(t).modern_prog_id : info(t).classic_prog_id;
}

std::string registration::verb_key() const {
    return modern_layout_ ? "\\shell\\open" : "\\shell\\OpenWithDurno";
}

long registration::set_string(reg_key key, const char* name, const std::string& text) {
    // The size counts the terminating NUL, as REG_SZ data carries it.
    return reg_.set_value(key, name, reg_sz, text.c_str(),
                          static_cast<std::uint32_t>(text.size() + 1));
}

bool registration::has_value(reg_key key, const char* name) {
    std::uint32_t size = 0;
    // Null data with a size probes only for existence, so a value of any type counts.
    return reg_.query_value(key, name, nullptr, nullptr, &size) == error_success;
}

bool registration::key_exists(reg_key root, const std::string& path) {
    key_holder key(reg_);
    // Read rights only, so a protected key still counts as existing.
    return reg_.open_key(root, path.c_str(), key_read, key.out()) == error_success;
}

long registration::read_text(reg_key key, const char* name, std::string& text,
                             std::uint32_t* type) {
    std::vector<char> buffer(260);
    // The value may grow between the calls; a few rounds settle it.
    for (int round = 0; round < 8; ++round) {
        std::uint32_t t = 0;
        auto size = static_cast<std::uint32_t>(buffer.size());
        const long err = reg_.query_value(key, name, &t, buffer.data(), &size);
        if (err == error_more_data) {
            // Grows to the reported size plus 2, leaving room to end a string that was stored
            // without its terminator.
            buffer.resize(std::max<std::size_t>(size, buffer.size()) + 2);
            continue;
        }
        if (err) return err;
        if (type) *type = t;
        std::size_t length = size;
        // String types are cut at the first NUL; any other type keeps all size bytes.
        if (is_string(t))
            for (length = 0; length < size && buffer[length] != '\0'; ++length) {
            }
        text.assign(buffer.data(), length);
        return error_success;
    }
    // Eight rounds that each found the buffer too small give up with error_more_data.
    return error_more_data;
}

long registration::register_extension(const std::string& extension, const std::string& prog_id,
                                      bool full, int description_id, int icon_index,
                                      const std::string& e, const std::string& arguments) {
    // Registration writes straight into the machine Classes key rather than through the merged
    // view.
    const std::string classes = std::string(machine_classes_path) + "\\";
    key_holder key(reg_);
    // 1. The extension's default value names the ProgID (its write error is
    //    not checked; creating the key is).  Another program's ProgID that
    //    was the default is kept in a value of our own, so that removing our
    //    association gives the extension back to it.
    long err = reg_.create_key(hkey_local_machine, (classes + extension).c_str(),
                               key_read | key_write, key.out());
    if (err) return err;
    std::string current;
    std::uint32_t type = reg_none;
    // Only a non-empty string that names another ProgID is saved, so registering twice never
    // records our own ProgID as the previous one.
    if (read_text(key.get(), "", current, &type) == error_success && is_string(type) &&
        !current.empty() && !same_name(current, prog_id)) {
        if ((err = set_string(key.get(), previous_default_name, current))) return err;
    }
    set_string(key.get(), "", prog_id);
    // 2. OpenWithProgIds lists the ProgID with an empty REG_NONE value.
    err = reg_.create_key(hkey_local_machine, (classes + extension + "\\OpenWithProgIds").c_str(),
                          key_write, key.out());
    if (err) return err;
    err = reg_.set_value(key.get(), prog_id.c_str(), reg_none, nullptr, 0);
    if (err) return err;
    // 3. An extension that only points at the ProgID ends here.
    if (!full) return error_success;
    // 4. The ProgID with its description.  A ProgID that another vendor
    //    created (a classic name such as "DiskImage") keeps its description
    //    and icon; we add our verb, and an icon only where it has none.
    const std::string prog_path = classes + prog_id;
    bool ours = true;
    err = reg_.open_key(hkey_local_machine, prog_path.c_str(), key_read, key.out());
    // If the ProgID is absent, ours stays true since we create it; an existing one is ours under
    // the modern layout or when it carries our mark.
    if (err == error_success) ours = modern_layout_ || has_value(key.get(), created_mark_name);
    err = reg_.create_key(hkey_local_machine, prog_path.c_str(), key_read | key_write, key.out());
    if (err) return err;
    // The executable path, a comma and the icon's index inside it, such as "...,3" for disk
    // images.
    const std::string icon = e + "," + std::to_string(icon_index);
    if (ours) {
        if ((err = reg_.set_value(key.get(), created_mark_name, reg_none, nullptr, 0))) return err;
        std::string description = host_.load_string(description_id);
        // The description is cut to 79 bytes.
        if (description.size() > 79) description.resize(79);
        if ((err = set_string(key.get(), "", description))) return err;
        // 5. The icon inside the emulator executable.
        err = reg_.create_key(hkey_local_machine, (prog_path + "\\DefaultIcon").c_str(), key_write,
                              key.out());
        if (err) return err;
        if ((err = set_string(key.get(), "", icon))) return err;
    } else if (!key_exists(hkey_local_machine, prog_path + "\\DefaultIcon")) {
        err = reg_.create_key(hkey_local_machine, (prog_path + "\\DefaultIcon").c_str(), key_write,
                              key.out());
        if (err) return err;
        if ((err = reg_.set_value(key.get(), created_mark_name, reg_none, nullptr, 0))) return err;
        if ((err = set_string(key.get(), "", icon))) return err;
    }
    // Released before add_verb opens keys of its own.
    key.reset();
    // 6. The verb.
    std::string display_name;
    if (!modern_layout_) display_name = host_.load_string(IDS_OPEN_WITH);
    // The modern layout uses the plain "open" verb without a display name; the classic one adds
    // its own verb with the IDS_OPEN_WITH text.
    return add_verb(prog_id, verb_key(), modern_layout_ ? nullptr : display_name.c_str(), e,
                    arguments);
}

long registration::add_verb(const std::string& prog_id, const std::string& verb,
                            const char* display_name, const std::string& e,
                            const std::string& arguments) {
    const std::string path = std::string(machine_classes_path) + "\\" + prog_id + verb;
    key_holder key(reg_);
    long err = reg_.create_key(hkey_local_machine, path.c_str(), key_write, key.out());
    if (err) return err;
    if (display_name != nullptr) {
        err = set_string(key.get(), "", display_name);
        if (err) return err;
    }
    err = reg_.create_key(hkey_local_machine, (path + "\\command").c_str(), key_write, key.out());
    if (err) return err;
    // The command is the executable, a space and the type's arguments, such as -diskA "%1".
    return set_string(key.get(), "", e + " " + arguments);
}

long registration::set_value_if_unset(reg_key key, const char* name, const std::string& text) {
    std::string current;
    std::uint32_t type = reg_none;
    const long err = read_text(key, name, current, &type);
    // A missing value is written; an existing non-empty string is kept, while an empty or
    // non-string value is overwritten.
    if (err == error_file_not_found) return set_string(key, name, text);
    if (err != error_success) return err;
    if (is_string(type) && !current.empty())
        return error_success;  // the user's or another program's name
    return set_string(key, name, text);
}

long registration::write_folder_template(const std::string& e) {
    key_holder key(reg_);
    long err =
        reg_.create_key(hkey_local_machine, folder_template_path, key_read | key_write, key.out());
    if (err) return err;
    if ((err = set_string(key.get(), "", "Durno"))) return err;
    // DefaultIcon here is a value of the template key, not a subkey.
    if ((err = set_string(key.get(), "DefaultIcon", e + ",0"))) return err;
    if ((err = set_value_if_unset(key.get(), "MyMsxMachines", "Durno configurations"))) return err;
    if ((err = set_value_if_unset(key.get(), "MyMsxSaveState", "Durno save state"))) return err;
    return set_value_if_unset(key.get(), "MyMsxData", "Durno SRAM");
}

bool registration::register_all(const std::string& e, const type_choice& c) {
    long err = error_success;
    // err is shared: once a step fails, every later full, pointer and add_verb call is skipped.
    auto full = [&](const char* ext, file_type t) {
        if (!err)
            err = register_extension(ext, prog_id(t), true, info(t).description_id,
                                     info(t).icon_index, e, info(t).arguments);
    };
    auto pointer = [&](const char* ext, file_type t) {
        if (!err) err = register_extension(ext, prog_id(t), false, 0, 0, e, "");
    };
    if (c.disk) {
        full(".dsk", file_type::disk);
        // Pointer extensions reuse the ProgID that the preceding full registration of the same
        // type wrote.
        pointer(".ddi", file_type::disk);
        if (c.disk_extra) {
            pointer(".ds1", file_type::disk);
            pointer(".ds2", file_type::disk);
        }
    }
    if (c.rom) {
        full(".rom", file_type::rom);
        if (c.rom_extra) pointer(".ri", file_type::rom);
    }
    if (c.tape) full(".cas", file_type::tape);
    if (c.memory) {
        full(".Durno", file_type::memory);
        if (!err)
            err = add_verb(prog_id(file_type::memory), preview_verb, nullptr, e, preview_arguments);
        pointer(".Dur", file_type::memory);
    }
    if (!err) err = write_folder_template(e);
    last_error_ = err;
    if (err) {
        host_.show_message(IDS_REGISTER_FAILED, message_icon::error);
        return false;
    }
    // The shell is told of the change only after every step succeeded.
    host_.notify_association_changed();
    host_.show_message(IDS_REGISTER_OK, message_icon::information);
    return true;
}

// Recursive deletion always enumerates index 0, since each deleted child moves the next to the
// front; non-recursive mode reports whether subkeys exist and deletes the key only if there are
// none.
long registration::delete_key(reg_key parent, const std::string& name, bool recursive,
                              bool* subkeys_found) {
    bool found = false;
    if (subkeys_found) *subkeys_found = false;
    key_holder key(reg_);
    long err =
        reg_.open_key(parent, name.c_str(), key_enumerate_sub_keys | key_set_value, key.out());
    if (not_found(err)) return error_success;  // nothing to delete
    if (err) return err;
    // Guards against a registry that keeps listing a subkey it reports as
    // deleted; far above any real key's subkey count.
    for (int rounds = 0; rounds < 100000; ++rounds) {
        char sub[256];
        std::uint32_t size = sizeof sub;
        long e = reg_.enum_key(key.get(), 0, sub, &size);
        if (e == error_no_more_items) break;
        if (e) {
            err = e;
            break;
        }
        found = true;
        if (!recursive) break;
        // The child's path is relative to the open handle, so the recursion follows the tree
        // without building full paths.
        e = delete_key(key.get(), sub, true);
        if (e) {
            err = e;
            break;
        }
    }
    // The handle is released before the key itself is deleted.
    key.reset();
    if (subkeys_found) *subkeys_found = found;
    // Non-recursive with subkeys found: the key stays and the call still succeeds, leaving
    // *subkeys_found true.
    if (!err && (recursive || !found)) {
        err = reg_.delete_subkey(parent, name.c_str());
        if (not_found(err)) err = error_success;
    }
    return err;
}

long registration::delete_if_empty(reg_key parent, const std::string& name) {
    key_holder key(reg_);
    long err =
        reg_.open_key(parent, name.c_str(), key_query_value | key_enumerate_sub_keys, key.out());
    if (not_found(err)) return error_success;
    if (err) return err;
    std::uint32_t values = 0;
    if ((err = reg_.count_values(key.get(), &values))) return err;
    char sub[256];
    std::uint32_t size = sizeof sub;
    err = reg_.enum_key(key.get(), 0, sub, &size);
    // error_more_data means a subkey whose name did not fit, so it still counts as a subkey.
    const bool subkeys = err != error_no_more_items;
    if (subkeys && err != error_success && err != error_more_data) return err;
    key.reset();
    // Values or subkeys that are not ours keep the key, and that counts as success.
    if (values != 0 || subkeys) return error_success;  // someone else's content stays
    err = reg_.delete_subkey(parent, name.c_str());
    return not_found(err) ? error_success : err;
}

long registration::remove_extension(const std::string& extension, const std::string& prog_id) {
    key_holder ext(reg_);
    // Through the merged view, so the user's own key is the one opened where it exists.
    long err = reg_.open_key(hkey_classes_root, extension.c_str(), key_query_value | key_set_value,
                             ext.out());
    if (not_found(err)) return error_success;
    if (err) return err;
    std::string current, previous;
    std::uint32_t type = reg_none, previous_type = reg_none;
    // Only an extension whose default still names our ProgID is changed.
    if (read_text(ext.get(), "", current, &type) == error_success && is_string(type) &&
        same_name(current, prog_id)) {
        // Still ours: give the extension back to the program that had it, if
        // that program is still there; otherwise leave it without a default.
        if (read_text(ext.get(), previous_default_name, previous, &previous_type) ==
                error_success &&
            is_string(previous_type) && !previous.empty() &&
            key_exists(hkey_classes_root, previous))
            err = set_string(ext.get(), "", previous);
        else err = reg_.delete_value(ext.get(), "");
        if (err && !not_found(err)) return err;
    }
    // Another program took the extension over since: our copy is stale.
    err = reg_.delete_value(ext.get(), previous_default_name);
    if (err && !not_found(err)) return err;
    ext.reset();

    const std::string list_path = extension + "\\OpenWithProgIds";
    key_holder list(reg_);
    err = reg_.open_key(hkey_classes_root, list_path.c_str(), key_query_value | key_set_value,
                        list.out());
    if (err == error_success) {
        err = reg_.delete_value(list.get(), prog_id.c_str());
        if (err && !not_found(err)) return err;
        list.reset();
        // An OpenWithProgIds key left empty goes before the extension itself is checked.
        if ((err = delete_if_empty(hkey_classes_root, list_path))) return err;
    } else if (!not_found(err)) {
        return err;
    }
    // Other programs' values (Content Type, PerceivedType) and subkeys
    // (ShellNew) keep the key.
    return delete_if_empty(hkey_classes_root, extension);
}

long registration::remove_prog_id(const std::string& prog_id,
                                  const std::vector<std::string>& extra_verbs) {
    long err;
    // Our verb goes first, so the shell key can turn out empty below.
    if ((err = delete_key(hkey_classes_root, prog_id + verb_key(), true))) return err;
    for (const auto& v : extra_verbs)
        if ((err = delete_key(hkey_classes_root, prog_id + v, true))) return err;
    key_holder prog(reg_);
    err = reg_.open_key(hkey_classes_root, prog_id.c_str(), key_query_value | key_set_value,
                        prog.out());
    if (not_found(err)) return error_success;
    if (err) return err;
    // The modern ProgIDs are ours by name; a classic one only when we
    // created it.  An icon key we added to another vendor's ProgID carries
    // its own mark.
    const bool ours = modern_layout_ || has_value(prog.get(), created_mark_name);
    const std::string icon_path = prog_id + "\\DefaultIcon";
    bool icon_ours = ours;
    if (!icon_ours) {
        key_holder icon(reg_);
        icon_ours = reg_.open_key(hkey_classes_root, icon_path.c_str(), key_query_value,
                                  icon.out()) == error_success &&
                    has_value(icon.get(), created_mark_name);
    }
    // The icon key is deleted only when it or its ProgID is ours.
    if (icon_ours && (err = delete_key(hkey_classes_root, icon_path, true))) return err;
    if ((err = delete_if_empty(hkey_classes_root, prog_id + "\\shell"))) return err;
    // A foreign ProgID keeps its description and key; only our verb and icon were taken.
    if (!ours) return error_success;
    // Our description and our mark are removed; values already gone are ignored.
    for (const char* name : {"", created_mark_name}) {
        err = reg_.delete_value(prog.get(), name);
        if (err && !not_found(err)) return err;
    }
    prog.reset();
    // Left with subkeys or values (another program's verbs) counts as success.
    return delete_if_empty(hkey_classes_root, prog_id);
}

long registration::unregister_extension(const std::string& extension, const std::string& prog_id,
                                        const std::vector<std::string>& extra_verbs) {
    const long err = remove_extension(extension, prog_id);
    // Extensions sharing a ProgID, such as .dsk and .ddi, remove it twice; the second pass finds
    // nothing and succeeds.
    return err ? err : remove_prog_id(prog_id, extra_verbs);
}

long registration::remove_folder_template(bool remove_global) {
    long err;
    {
        key_holder key(reg_);
        err = reg_.open_key(hkey_local_machine, folder_template_path, key_set_value, key.out());
        if (err == error_success) {
            std::vector<const char*> names = {"", "DefaultIcon"};
            if (remove_global)
                names.insert(names.end(), {"MyMsxMachines", "MyMsxSaveState", "MyMsxData"});
            for (const char* n : names) {
                err = reg_.delete_value(key.get(), n);
                if (not_found(err)) err = error_success;
                if (err) return err;
            }
        } else if (not_found(err)) {
            err = error_success;
        } else {
            return err;
        }
    }
    // Without a global removal the template key stays with whatever values remain.
    if (!remove_global) return err;
    {
        key_holder templates(reg_);
        err = reg_.open_key(hkey_local_machine, folder_templates_path, key_set_value,
                            templates.out());
        if (not_found(err)) return error_success;  // removed by hand: nothing left to do
        if (err) return err;
        // delete_key opens the record with enumerate rights itself.
        if ((err = delete_key(templates.get(), "Durno", true))) return err;
    }
    // Other emulators' templates keep these keys; empty ones go.
    if ((err = delete_if_empty(hkey_local_machine, folder_templates_path))) return err;
    // Each parent goes only if empty, working upward from the templates key to the MSX key.
    return delete_if_empty(hkey_local_machine, msx_path);
}

bool registration::unregister_all(const type_choice& c) {
    long err = error_success;
    auto remove = [&](const char* ext, file_type t, const std::vector<std::string>& extra) {
        if (!err) err = unregister_extension(ext, prog_id(t), extra);
    };
    if (c.disk) {
        remove(".dsk", file_type::disk, {});
        remove(".ddi", file_type::disk, {});
        if (c.disk_extra) {
            remove(".ds1", file_type::disk, {});
            remove(".ds2", file_type::disk, {});
        }
    }
    if (c.rom) {
        remove(".rom", file_type::rom, {});
        if (c.rom_extra) remove(".ri", file_type::rom, {});
    }
    if (c.tape) remove(".cas", file_type::tape, {});
    if (c.memory) {
        // The memory ProgID also loses its preview verb.
        remove(".Durno", file_type::memory, {preview_verb});
        remove(".Dur", file_type::memory, {});
    }
    if (!err) err = remove_folder_template(c.remove_global);
    last_error_ = err;
    if (err) {
        host_.show_message(IDS_UNREGISTER_FAILED, message_icon::error);
        return false;
    }
    host_.notify_association_changed();
    host_.show_message(IDS_UNREGISTER_OK, message_icon::information);
    return true;
}

bool registration::association_exists(const std::string& extension, const std::string& prog_id) {
    key_holder key(reg_);
    // Any failure to open the extension counts as not registered.
    if (reg_.open_key(hkey_classes_root, extension.c_str(), key_read, key.out())) return false;
    return reg_.open_key(hkey_classes_root, (prog_id + verb_key()).c_str(), key_read, key.out()) ==
           error_success;
}

bool registration::folder_template_exists() {
    key_holder key(reg_);
    return reg_.open_key(hkey_local_machine, folder_template_path, key_read, key.out()) ==
           error_success;
}

type_choice registration::read_registered_types() {
    type_choice c;
    const std::string disk = prog_id(file_type::disk), rom = prog_id(file_type::rom);
    // Disk images count as registered if either main extension is.
    c.disk = association_exists(".dsk", disk) || association_exists(".ddi", disk);
    c.disk_extra = association_exists(".ds1", disk) || association_exists(".ds2", disk);
    c.rom = association_exists(".rom", rom);
    c.rom_extra = association_exists(".ri", rom);
    c.tape = association_exists(".cas", prog_id(file_type::tape));
    c.memory = association_exists(".Durno", prog_id(file_type::memory));
    // A global removal is offered only when the folder template exists.
    c.remove_global = folder_template_exists();
    return c;
}

}  // namespace setup
