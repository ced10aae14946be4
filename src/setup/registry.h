// Kelvo setup: the small registry interface that the
// registration model works through.  Two implementations:
// registry_win32 (the real Windows registry; names and strings in UTF-8) and
// memory_registry (an in-memory registry for native tests).
//
// Every operation returns a Windows error code, 0 = success.  The
// constants below carry the Windows values so that the Win32
// implementation can pass them straight through.
#ifndef KELVO_SETUP_REGISTRY_H
#define KELVO_SETUP_REGISTRY_H

#include <cstdint>

namespace setup {

// Opaque key handle; the predefined roots have the Windows values.
using reg_key = std::uintptr_t;
constexpr reg_key hkey_classes_root = 0x80000000u;
constexpr reg_key hkey_current_user = 0x80000001u;
constexpr reg_key hkey_local_machine = 0x80000002u;

// Windows error codes used by the model and its registries.
constexpr long error_success = 0;
constexpr long error_file_not_found = 2;
constexpr long error_path_not_found = 3;
constexpr long error_access_denied = 5;
constexpr long error_invalid_handle = 6;
constexpr long error_invalid_parameter = 87;
constexpr long error_invalid_name = 123;
constexpr long error_more_data = 234;
constexpr long error_no_more_items = 259;
constexpr long error_key_deleted = 1018;

// Access rights (winnt.h values).
constexpr std::uint32_t key_query_value = 0x0001;
constexpr std::uint32_t key_set_value = 0x0002;
constexpr std::uint32_t key_create_sub_key = 0x0004;
constexpr std::uint32_t key_enumerate_sub_keys = 0x0008;
constexpr std::uint32_t key_notify = 0x0010;
constexpr std::uint32_t key_create_link = 0x0020;
constexpr std::uint32_t key_read = 0x20019;
constexpr std::uint32_t key_write = 0x20006;
constexpr std::uint32_t key_all_access = 0xF003F;

// Value types (winnt.h values).
constexpr std::uint32_t reg_none = 0;
constexpr std::uint32_t reg_sz = 1;
constexpr std::uint32_t reg_expand_sz = 2;
constexpr std::uint32_t reg_binary = 3;
constexpr std::uint32_t reg_dword = 4;

class registry {
public:
    virtual ~registry() = default;
    // RegCreateKeyEx: creates the key (and missing parents) or opens it.
    virtual long create_key(reg_key parent, const char* subkey, std::uint32_t access,
                            reg_key* result) = 0;
    // RegOpenKeyEx.
    virtual long open_key(reg_key parent, const char* subkey, std::uint32_t access,
                          reg_key* result) = 0;
    // RegCloseKey.
    virtual long close_key(reg_key key) = 0;
    // RegSetValueEx; name null or "" is the default value.
    virtual long set_value(reg_key key, const char* name, std::uint32_t type, const void* data,
                           std::uint32_t size) = 0;
    // RegQueryValueEx; type, data may be null; *size in: buffer size, out: data size
    // (strings in UTF-8 bytes with their terminating zero).
    virtual long query_value(reg_key key, const char* name, std::uint32_t* type, void* data,
                             std::uint32_t* size) = 0;
    // RegDeleteValue.
    virtual long delete_value(reg_key key, const char* name) = 0;
    // RegEnumKeyEx: name of subkey number index; *name_size in: buffer size
    // in characters incl. the zero, out: length without the zero.
    virtual long enum_key(reg_key key, std::uint32_t index, char* name,
                          std::uint32_t* name_size) = 0;
    // RegQueryInfoKey, the number of values only.
    virtual long count_values(reg_key key, std::uint32_t* count) = 0;
    // RegDeleteKey: deletes a key that has no subkeys.
    virtual long delete_subkey(reg_key parent, const char* subkey) = 0;
};

// Closes a key when it goes out of scope (handles of the predefined roots
// and 0 are left alone).
class key_holder {
public:
    explicit key_holder(registry& reg) : reg_(reg) {}
    ~key_holder() { reset(); }
    key_holder(const key_holder&) = delete;
    key_holder& operator=(const key_holder&) = delete;
    reg_key* out() {
        reset();
        return &key_;
    }
    reg_key get() const { return key_; }
    void reset() {
        if (key_ != 0) reg_.close_key(key_);
        key_ = 0;
    }

private:
    registry& reg_;
    reg_key key_ = 0;
};

}  // namespace setup

#endif
