#include "registry_win32.h"

#include <windows.h>

namespace setup {


namespace {
HKEY h(reg_key k) {
    // The predefined roots are sign-extended 32-bit values in a 64-bit HKEY.
    if (k == hkey_classes_root) return HKEY_CLASSES_ROOT;
    if (k == hkey_current_user) return HKEY_CURRENT_USER;
    if (k == hkey_local_machine) return HKEY_LOCAL_MACHINE;
    return reinterpret_cast<HKEY>(k);
}
bool predefined(reg_key k) {
    return k == hkey_classes_root || k == hkey_current_user || k == hkey_local_machine;
}
}  // namespace

long registry_win32::create_key(reg_key parent, const char* subkey, std::uint32_t access, reg_key* result) {
    HKEY out = nullptr;
    const LONG e = RegCreateKeyExA(h(parent), subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &out,
                                   nullptr);
    *result = e == ERROR_SUCCESS ? reinterpret_cast<reg_key>(out) : 0;
    return e;
}

long registry_win32::open_key(reg_key parent, const char* subkey, std::uint32_t access, reg_key* result) {
    HKEY out = nullptr;
    const LONG e = RegOpenKeyExA(h(parent), subkey, 0, access, &out);
    *result = e == ERROR_SUCCESS ? reinterpret_cast<reg_key>(out) : 0;
    return e;
}

long registry_win32::close_key(reg_key key) {
    if (predefined(key)) return ERROR_SUCCESS;
    return RegCloseKey(h(key));
}

long registry_win32::set_value(reg_key key, const char* name, std::uint32_t type, const void* data,
                               std::uint32_t size) {
    return RegSetValueExA(h(key), name, 0, type, static_cast<const BYTE*>(data), size);
}

long registry_win32::query_value(reg_key key, const char* name, std::uint32_t* type, void* data,
                                 std::uint32_t* size) {
    DWORD t = 0;
    DWORD s = size ? *size : 0;
    const LONG e = RegQueryValueExA(h(key), name, nullptr, &t, static_cast<BYTE*>(data), size ? &s : nullptr);
    if (type) *type = t;
    if (size) *size = s;
    return e;
}

long registry_win32::delete_value(reg_key key, const char* name) { return RegDeleteValueA(h(key), name); }

long registry_win32::enum_key(reg_key key, std::uint32_t index, char* name, std::uint32_t* name_size) {
    DWORD s = *name_size;
    const LONG e = RegEnumKeyExA(h(key), index, name, &s, nullptr, nullptr, nullptr, nullptr);
    *name_size = s;
    return e;
}

long registry_win32::count_values(reg_key key, std::uint32_t* count) {
    DWORD n = 0;
    const LONG e = RegQueryInfoKeyA(h(key), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n, nullptr,
                                    nullptr, nullptr, nullptr);
    *count = n;
    return e;
}

long registry_win32::delete_subkey(reg_key parent, const char* subkey) { return RegDeleteKeyA(h(parent), subkey); }

}  // namespace setup
