// Kelvo setup: an in-memory registry that behaves like the Windows registry
// as far as the registration model can tell: case-insensitive
// names that keep their case, access rights checked per handle, keys made of
// several path parts, RegDeleteKey refusing keys with subkeys, handles to
// deleted keys, ERROR_MORE_DATA for short buffers.  HKEY_CLASSES_ROOT is the
// merged view: reads look in HKEY_CURRENT_USER\Software\Classes first and in
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes after it, writes and deletions reach
// the user key where the key exists there and the machine key otherwise.
#ifndef KELVO_SETUP_MEMORY_REGISTRY_H
#define KELVO_SETUP_MEMORY_REGISTRY_H

#include "registry.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace setup {

class memory_registry : public registry {
public:
    memory_registry();

    long create_key(reg_key parent, const char* subkey, std::uint32_t access,
                    reg_key* result) override;
    long open_key(reg_key parent, const char* subkey, std::uint32_t access,
                  reg_key* result) override;
    long close_key(reg_key key) override;
    long set_value(reg_key key, const char* name, std::uint32_t type, const void* data,
                   std::uint32_t size) override;
    long query_value(reg_key key, const char* name, std::uint32_t* type, void* data,
                     std::uint32_t* size) override;
    long delete_value(reg_key key, const char* name) override;
    long enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t* name_size) override;
    long count_values(reg_key key, std::uint32_t* count) override;
    long delete_subkey(reg_key parent, const char* subkey) override;

    // Test helpers.
    // Marks a key (full path below a root, e.g. "SOFTWARE\\Classes\\.dsk"
    // under hkey_local_machine) so that every change of it or below it
    // fails with ERROR_ACCESS_DENIED, as for a key an administrator locked.
    void protect(reg_key root, const std::string& path);
    // Makes opening or creating a key with write rights below
    // HKEY_LOCAL_MACHINE fail with ERROR_ACCESS_DENIED (a standard user).
    void set_standard_user(bool on) { standard_user_ = on; }
    // Number of handles still open (the model must close what it opens).
    std::size_t open_handles() const { return handles_.size(); }

private:
    struct node;
    using node_ptr = std::shared_ptr<node>;
    struct value {
        std::uint32_t type = reg_none;
        std::vector<unsigned char> data;
    };
    struct node {
        std::string name;                                             // case as created
        std::map<std::string, node_ptr> subkeys;                      // by upper-case name
        std::map<std::string, std::pair<std::string, value>> values;  // upper-case -> (name, value)
        std::weak_ptr<node> parent;
        bool deleted = false;
        bool protected_key = false;
    };
    struct handle {
        node_ptr target;  // null for the merged root view
        bool classes_root = false;
        std::string view_path;  // path below HKCR for merged handles
        std::uint32_t access = 0;
        bool machine = false;  // below HKEY_LOCAL_MACHINE
    };

    static std::string upper(const std::string& s);
    static std::vector<std::string> split(const char* path);
    bool resolve_handle(reg_key key, handle& out) const;
    node_ptr walk(node_ptr from, const std::vector<std::string>& parts) const;
    node_ptr machine_classes() const;
    node_ptr user_classes() const;
    // Resolves a merged HKCR path for reading: user key first.
    node_ptr classes_lookup(const std::vector<std::string>& parts) const;
    long open_or_create(reg_key parent, const char* subkey, std::uint32_t access, reg_key* result,
                        bool create);
    static bool is_protected(node_ptr n);
    // A new key `name` (case kept) below `parent`.
    static node_ptr add_subkey(const node_ptr& parent, const std::string& name);
    reg_key new_handle(const handle& h);

    node_ptr machine_;
    node_ptr user_;
    std::map<reg_key, handle> handles_;
    reg_key next_handle_ = 0x1000;
    bool standard_user_ = false;
};

}  // namespace setup

#endif
