// Kelvo setup: the registration model.  Writes, recognises and
// removes the file associations of the four MSX file types and the folder
// template record, through the registry interface of registry.h.
#ifndef KELVO_SETUP_REGISTRATION_H
#define KELVO_SETUP_REGISTRATION_H

#include "registry.h"

#include <string>
#include <vector>

namespace setup {

// What the model needs from the program around it: the string
// table, the shell notification and the message boxes.
enum class message_icon { information, error };

class setup_host {
public:
    virtual ~setup_host() = default;
    virtual std::string load_string(int id) = 0;
    // SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, none, none).
    virtual void notify_association_changed() = 0;
    virtual void show_message(int id, message_icon icon) = 0;
};

// The check boxes of page 3.
struct type_choice {
    bool disk = false;           // 1003
    bool disk_extra = false;     // 1010: .ds1, .ds2
    bool rom = false;            // 1004
    bool rom_extra = false;      // 1011: .ri
    bool tape = false;           // 1005
    bool memory = false;         // 1012
    bool remove_global = false;  // 1009 (unregister only)
};

// The four types.
enum class file_type { disk, rom, tape, memory };

// Path of the machine-wide classes key, and of the folder template record
// (both below HKEY_LOCAL_MACHINE).
extern const char* const machine_classes_path;   // "SOFTWARE\\Classes"
extern const char* const folder_templates_path;  // "Software\\MSX\\Folder Templates"
extern const char* const folder_template_path;   // "...\\Durno"
extern const char* const msx_path;               // "Software\\MSX"

// Values of our own: on an extension key, the default it had before we took
// it over; on a key we created (a ProgID, or an icon key we added to another
// vendor's ProgID), the mark that says so.
extern const char* const previous_default_name;  // "Tarnwick.Durno.Previous"
extern const char* const created_mark_name;      // "Tarnwick.Durno.Created"

// ASCII letters compared without regard to case (registry names, switches).
bool equal_no_case(const std::string& a, const std::string& b);

// The path as it is written into the registry: between double quotation
// marks when it contains a space character, unchanged otherwise.
std::string quote_path(const std::string& emulator_path);

class registration {
public:
    registration(registry& reg, setup_host& host, bool modern_layout)
        : reg_(reg), host_(host), modern_layout_(modern_layout) {}

    bool modern_layout() const { return modern_layout_; }
    // ProgID of a type in the layout in use.
    std::string prog_id(file_type t) const;
    // "\\shell\\open" (modern) or "\\shell\\OpenWithDurno" (classic).
    std::string verb_key() const;

    long register_extension(const std::string& extension, const std::string& prog_id, bool full,
                            int description_id, int icon_index, const std::string& e,
                            const std::string& arguments);
    // display_name null: the verb key gets no default value.
    long add_verb(const std::string& prog_id, const std::string& verb, const char* display_name,
                  const std::string& e, const std::string& arguments);
    long write_folder_template(const std::string& e);
    // Writes value name under the open key only if it is not already a
    // non-empty string (REG_SZ or REG_EXPAND_SZ) of any length.
    long set_value_if_unset(reg_key key, const char* name, const std::string& text);
    bool register_all(const std::string& e, const type_choice& choice);
    // Error code of the last register_all or unregister_all (0 on success).
    long last_error() const { return last_error_; }

    long delete_key(reg_key parent, const std::string& name, bool recursive,
                    bool* subkeys_found = nullptr);
    long unregister_extension(const std::string& extension, const std::string& prog_id,
                              const std::vector<std::string>& extra_verbs);
    long remove_folder_template(bool remove_global);
    bool unregister_all(const type_choice& choice);

    bool association_exists(const std::string& extension, const std::string& prog_id);
    bool folder_template_exists();

    // Page 3 in unregister mode: the check boxes from the registry.
    type_choice read_registered_types();

    // A value of any length; for string types the text up to its first zero.
    long read_text(reg_key key, const char* name, std::string& text, std::uint32_t* type = nullptr);

private:
    long set_string(reg_key key, const char* name, const std::string& text);
    bool has_value(reg_key key, const char* name);
    bool key_exists(reg_key root, const std::string& path);
    // Deletes parent\name when it holds neither values nor subkeys.
    long delete_if_empty(reg_key parent, const std::string& name);
    // Our parts of an extension key: its default when it names us (the
    // previous owner's put back), our own value, our OpenWithProgIds entry.
    long remove_extension(const std::string& extension, const std::string& prog_id);
    long remove_prog_id(const std::string& prog_id, const std::vector<std::string>& extra_verbs);
    registry& reg_;
    setup_host& host_;
    bool modern_layout_;
    long last_error_ = 0;
};

}  // namespace setup

#endif
