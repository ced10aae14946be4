/*
 * Keeps keys as a tree of shared nodes under two roots, with handles mapping numbers to a target
 * node plus access rights, a merged-view path and a machine flag. open_or_create resolves the
 * parent handle, walks or creates each path part, applies the protection and standard-user rules,
 * then issues a new handle. The value and enumeration calls each resolve the handle again and
 * check the deleted flag and rights before touching the node. The three predefined roots resolve
 * without entries in handles_, and closing them does nothing.
 */
#include "memory_registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace setup {

namespace {
// The Windows DELETE access bit, counted with the other write bits so that opening with it faces
// the same protection and standard-user checks.
constexpr std::uint32_t delete_right = 0x10000;
constexpr std::uint32_t write_rights =
    key_set_value | key_create_sub_key | key_create_link | delete_right;
}  // namespace

memory_registry::memory_registry()
    : machine_(std::make_shared<node>()), user_(std::make_shared<node>()) {
    machine_->name = "HKEY_LOCAL_MACHINE";
    user_->name = "HKEY_CURRENT_USER";
    // The keys every Windows installation has.
    reg_key k = 0;
    // machine_classes and user_classes walk to these keys and return null without them, which
    // would leave the merged view empty; both handles are closed again so open_handles starts at
    // zero.
    create_key(hkey_local_machine, "SOFTWARE\\Classes", key_read, &k);
    close_key(k);
    create_key(hkey_current_user, "Software\\Classes", key_read, &k);
    close_key(k);
}

std::string memory_registry::upper(const std::string& s) {
    std::string r(s);
    // Every map key is the upper-cased name, which makes lookups ignore case while node and value
    // names keep the case they were given.
    for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Empty parts are dropped, so "A\\\\B\\" gives {"A", "B"}; a null or empty path gives no parts,
// which walk treats as the starting key itself.
std::vector<std::string> memory_registry::split(const char* path) {
    std::vector<std::string> parts;
    if (path == nullptr) return parts;
    std::string cur;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

memory_registry::node_ptr memory_registry::walk(node_ptr from,
                                                const std::vector<std::string>& parts) const {
    node_ptr n = from;
    for (const auto& p : parts) {
        // A missing start, such as a Classes key that no longer exists, gives null rather than a
        // crash.
        if (!n) return nullptr;
        auto it = n->subkeys.find(upper(p));
        if (it == n->subkeys.end()) return nullptr;
        n = it->second;
    }
    return n;
}

memory_registry::node_ptr memory_registry::machine_classes() const {
    return walk(machine_, {"SOFTWARE", "Classes"});
}

memory_registry::node_ptr memory_registry::user_classes() const {
    return walk(user_, {"Software", "Classes"});
}

memory_registry::node_ptr memory_registry::classes_lookup(
    const std::vector<std::string>& parts) const {
    // The user side wins: the machine side is only searched when the user's Classes key lacks the
    // path.
    if (node_ptr u = walk(user_classes(), parts)) return u;
    return walk(machine_classes(), parts);
}

bool memory_registry::resolve_handle(reg_key key, handle& out) const {
    if (key == hkey_local_machine) {
        // The predefined roots get full access; HKLM and HKCR count as machine keys, HKCU does
        // not.
        out = handle{machine_, false, {}, key_all_access, true};
        return true;
    }
    if (key == hkey_current_user) {
        out = handle{user_, false, {}, key_all_access, false};
        return true;
    }
    if (key == hkey_classes_root) {
        // HKCR points at the machine classes node but is flagged as merged, so opens below it go
        // through the view-path logic in open_or_create.
        out = handle{machine_classes(), true, {}, key_all_access, true};
        return true;
    }
    auto it = handles_.find(key);
    // Any other number must have come from new_handle and not yet been closed.
    if (it == handles_.end()) return false;
    out = it->second;
    return true;
}

bool memory_registry::is_protected(node_ptr n) {
    // A protected ancestor covers every key below it; the walk ends at a root, whose parent
    // pointer is empty.
    for (; n; n = n->parent.lock())
        if (n->protected_key) return true;
    return false;
}

memory_registry::node_ptr memory_registry::add_subkey(const node_ptr& parent,
                                                      const std::string& name) {
    auto child = std::make_shared<node>();
    child->name = name;
    child->parent = parent;
    // A same-named child would be replaced, so callers only add a key after their lookup missed.
    parent->subkeys[upper(name)] = child;
    return child;
}

reg_key memory_registry::new_handle(const handle& h) {
    // Numbers start at 0x1000, step by 4 and are never reused after a close.
    reg_key k = next_handle_;
    next_handle_ += 4;
    handles_[k] = h;
    return k;
}

long memory_registry::open_or_create(reg_key parent, const char* subkey, std::uint32_t access,
                                     reg_key* result, bool create) {
    if (result == nullptr) return error_invalid_parameter;
    *result = 0;
    handle ph;
    if (!resolve_handle(parent, ph)) return error_invalid_handle;
    // A handle kept to a key deleted since cannot be used to open anything below it.
    if (ph.target && ph.target->deleted) return error_key_deleted;
    const std::vector<std::string> parts = split(subkey);

    handle h;
    h.access = access;
    h.machine = ph.machine;
    if (ph.classes_root) {
        // Merged view: the user's key wins where it exists.
        h.classes_root = true;
        // The path accumulates with trailing separators: parent view "A\\" and subkey "B\\C" give
        // "A\\B\\C\\", and split drops the empty last part.
        for (const auto& s : split(ph.view_path.c_str())) h.view_path += s + "\\";
        for (const auto& s : parts) h.view_path += s + "\\";
        const auto full = split(h.view_path.c_str());
        node_ptr user_node = walk(user_classes(), full);
        h.target = user_node ? user_node : walk(machine_classes(), full);
        // The machine flag follows whichever side served the key, so the standard-user rule
        // applies only to keys found on the machine side.
        h.machine = !user_node;
        if (!h.target && create) {
            // New keys of the merged view go to the machine classes key.
            node_ptr n = machine_classes();
            for (const auto& s : full) {
                auto it = n->subkeys.find(upper(s));
                if (it == n->subkeys.end()) {
                    if (is_protected(n) || standard_user_) return error_access_denied;
                    n = add_subkey(n, s);
                } else {
                    n = it->second;
                }
            }
            h.target = n;
            h.machine = true;
        }
    } else {
        node_ptr n = ph.target;
        for (const auto& s : parts) {
            auto it = n->subkeys.find(upper(s));
            if (it == n->subkeys.end()) {
                if (!create) return error_file_not_found;
                // Creating below HKLM as a standard user is denied even when only read access was
                // asked for.
                if (is_protected(n) || (standard_user_ && h.machine)) return error_access_denied;
                n = add_subkey(n, s);
            } else {
                n = it->second;
            }
        }
        h.target = n;
    }
    // Reached when a merged view finds neither side and creation was not asked for.
    if (!h.target) return error_file_not_found;
    if (access & write_rights) {
        // Opening an existing key with write rights faces the same checks as creating one.
        if (is_protected(h.target) || (standard_user_ && h.machine)) return error_access_denied;
    }
    *result = new_handle(h);
    return error_success;
}

long memory_registry::create_key(reg_key parent, const char* subkey, std::uint32_t access,
                                 reg_key* result) {
    return open_or_create(parent, subkey, access, result, true);
}

long memory_registry::open_key(reg_key parent, const char* subkey, std::uint32_t access,
                               reg_key* result) {
    return open_or_create(parent, subkey, access, result, false);
}

long memory_registry::close_key(reg_key key) {
    // The predefined roots have no entries in handles_, so closing them always succeeds.
    if (key == hkey_local_machine || key == hkey_current_user || key == hkey_classes_root)
        return error_success;
    return handles_.erase(key) ? error_success : error_invalid_handle;
}

long memory_registry::set_value(reg_key key, const char* name, std::uint32_t type, const void* data,
                                std::uint32_t size) {
    handle h;
    if (!resolve_handle(key, h) || !h.target) return error_invalid_handle;
    if (h.target->deleted) return error_key_deleted;
    if (!(h.access & key_set_value)) return error_access_denied;
    if (is_protected(h.target)) return error_access_denied;
    // A null name means the default value; null data with size 0 stores an empty value.
    if (data == nullptr && size != 0) return error_invalid_parameter;
    const std::string n = name ? name : "";
    value v;
    v.type = type;
    if (size)
        v.data.assign(static_cast<const unsigned char*>(data),
                      static_cast<const unsigned char*>(data) + size);
    // Setting a name that differs only in case replaces the old value and takes the new spelling.
    h.target->values[upper(n)] = {n, v};
    return error_success;
}

long memory_registry::query_value(reg_key key, const char* name, std::uint32_t* type, void* data,
                                  std::uint32_t* size) {
    handle h;
    if (!resolve_handle(key, h) || !h.target) return error_invalid_handle;
    if (h.target->deleted) return error_key_deleted;
    if (!(h.access & key_query_value)) return error_access_denied;
    // Data without a size is refused; a type or size without data just probes the value.
    if (data != nullptr && size == nullptr) return error_invalid_parameter;
    auto it = h.target->values.find(upper(name ? name : ""));
    if (it == h.target->values.end()) return error_file_not_found;
    const value& v = it->second.second;
    if (type) *type = v.type;
    if (size) {
        const auto needed = static_cast<std::uint32_t>(v.data.size());
        if (data != nullptr) {
            // A short buffer gets nothing copied: a 10-byte value with *size = 4 returns
            // error_more_data and sets *size to 10.
            if (*size < needed) {
                *size = needed;
                return error_more_data;
            }
            if (needed) std::memcpy(data, v.data.data(), needed);
        }
        *size = needed;
    }
    return error_success;
}

long memory_registry::delete_value(reg_key key, const char* name) {
    handle h;
    if (!resolve_handle(key, h) || !h.target) return error_invalid_handle;
    if (h.target->deleted) return error_key_deleted;
    if (!(h.access & key_set_value)) return error_access_denied;
    if (is_protected(h.target)) return error_access_denied;
    return h.target->values.erase(upper(name ? name : "")) ? error_success : error_file_not_found;
}

long memory_registry::enum_key(reg_key key, std::uint32_t index, char* name,
                               std::uint32_t* name_size) {
    handle h;
    if (!resolve_handle(key, h) || !h.target) return error_invalid_handle;
    if (h.target->deleted) return error_key_deleted;
    if (!(h.access & key_enumerate_sub_keys)) return error_access_denied;
    if (name == nullptr || name_size == nullptr) return error_invalid_parameter;
    // Sorted by upper-case name; the merged view lists both sides once.
    std::map<std::string, std::string> names;
    if (h.classes_root) {
        const auto full = split(h.view_path.c_str());
        for (node_ptr side : {walk(user_classes(), full), walk(machine_classes(), full)})
            if (side)
                for (const auto& s : side->subkeys) names.emplace(s.first, s.second->name);
    } else {
        for (const auto& s : h.target->subkeys) names.emplace(s.first, s.second->name);
    }
    // Callers count the index up from 0 until this error; the sorted map makes each index stable
    // while nothing changes.
    if (index >= names.size()) return error_no_more_items;
    auto it = names.begin();
    std::advance(it, index);
    const std::string& n = it->second;
    // The buffer size counts the terminator: "shell" needs 6; on success the returned length
    // leaves it out, on failure *name_size is left unchanged.
    if (n.size() + 1 > *name_size) return error_more_data;
    std::memcpy(name, n.c_str(), n.size() + 1);
    *name_size = static_cast<std::uint32_t>(n.size());
    return error_success;
}

long memory_registry::count_values(reg_key key, std::uint32_t* count) {
    handle h;
    if (!resolve_handle(key, h) || !h.target) return error_invalid_handle;
    if (h.target->deleted) return error_key_deleted;
    if (!(h.access & key_query_value)) return error_access_denied;
    if (count == nullptr) return error_invalid_parameter;
    *count = static_cast<std::uint32_t>(h.target->values.size());
    return error_success;
}

long memory_registry::delete_subkey(reg_key parent, const char* subkey) {
    // An empty path would name the parent itself, which may be a root.
    if (subkey == nullptr || *subkey == 0) return error_access_denied;  // a root or the key itself
    reg_key k = 0;
    // Opened for reading only, so the write checks in open_or_create do not apply; the checks
    // below take their place.
    long e = open_or_create(parent, subkey, key_read, &k, false);
    if (e != error_success) return e;
    // Copied before close_key erases the handle entry.
    handle h = handles_[k];
    close_key(k);
    node_ptr n = h.target;
    node_ptr p = n->parent.lock();
    if (!p) return error_access_denied;
    // As RegDeleteKey, a key with subkeys is refused.
    if (!n->subkeys.empty()) return error_access_denied;
    if (is_protected(n) || (standard_user_ && h.machine)) return error_access_denied;
    // The node stays alive while other handles hold it, and the flag makes their later calls fail
    // with error_key_deleted.
    n->deleted = true;
    p->subkeys.erase(upper(n->name));
    return error_success;
}

void memory_registry::protect(reg_key root, const std::string& path) {
    reg_key k = 0;
    if (create_key(root, path.c_str(), key_read, &k) == error_success) {
        // create_key makes the path if it is missing; if an ancestor is already protected,
        // creating a missing key fails and nothing is marked.
        handles_[k].target->protected_key = true;
        close_key(k);
    }
}

}  // namespace setup
