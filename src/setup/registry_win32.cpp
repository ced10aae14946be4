/*
 * Implements the registry interface over the Windows registry's W functions, converting UTF-8
 * names and string data to UTF-16 on the way in and back to UTF-8 on the way out. Handles travel
 * as integers; the three predefined roots are mapped to the real HKEY constants and are never
 * closed. Each method returns the Windows error code of the call it makes. create_key and open_key
 * set the result to 0 on failure, so a key_holder given that slot closes nothing.
 */
#include "registry_win32.h"

#include "win32_text.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace setup {

// The registry keeps names and strings in UTF-16; the program works in
// UTF-8.  Everything goes through the W functions so that a path outside the
// ANSI code page is stored as it is.
namespace {
// Any other value is a handle returned earlier by create_key or open_key, cast back unchanged.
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
// REG_MULTI_SZ also counts as text here, so set_value and query_value convert its data between
// UTF-8 and UTF-16 like the single-string types.
bool is_text(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A name for the W functions; null stays null.
class wide_name {
public:
    // Remembers whether the name was null, so that get() passes null through instead of a pointer
    // to an empty string.
    explicit wide_name(const char* name)
        : null_(name == nullptr), text_(name ? widen(name) : std::wstring()) {}
    const wchar_t* get() const { return null_ ? nullptr : text_.c_str(); }

private:
    bool null_;
    std::wstring text_;
};
}  // namespace

long registry_win32::create_key(reg_key parent, const char* subkey, std::uint32_t access,
                                reg_key* result) {
    HKEY out = nullptr;
    const LONG e = RegCreateKeyExW(h(parent), wide_name(subkey).get(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, access, nullptr, &out, nullptr);
    *result = e == ERROR_SUCCESS ? reinterpret_cast<reg_key>(out) : 0;
    return e;
}

long registry_win32::open_key(reg_key parent, const char* subkey, std::uint32_t access,
                              reg_key* result) {
    HKEY out = nullptr;
    const LONG e = RegOpenKeyExW(h(parent), wide_name(subkey).get(), 0, access, &out);
    *result = e == ERROR_SUCCESS ? reinterpret_cast<reg_key>(out) : 0;
    return e;
}

long registry_win32::close_key(reg_key key) {
    if (predefined(key)) return ERROR_SUCCESS;
    return RegCloseKey(h(key));
}

long registry_win32::set_value(reg_key key, const char* name, std::uint32_t type, const void* data,
                               std::uint32_t size) {
    const wide_name n(name);
    // Non-text types, and text without data, are stored as raw bytes. For text, size counts the
    // caller's UTF-8 bytes, and the stored size is the converted text's length in UTF-16 units
    // times sizeof(wchar_t).
    if (!is_text(type) || data == nullptr)
        return RegSetValueExW(h(key), n.get(), 0, type, static_cast<const BYTE*>(data), size);
    const std::wstring text = widen(std::string(static_cast<const char*>(data), size));
    return RegSetValueExW(h(key), n.get(), 0, type, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(wchar_t)));
}

long registry_win32::query_value(reg_key key, const char* name, std::uint32_t* type, void* data,
                                 std::uint32_t* size) {
    const wide_name n(name);
    DWORD t = 0, bytes = 0;
    // This first call only asks for the size in bytes; a missing value ends here with its error
    // code.
    LONG e = RegQueryValueExW(h(key), n.get(), nullptr, &t, nullptr, &bytes);
    if (e != ERROR_SUCCESS) return e;
    // One spare wide character beyond the reported size, here and on each retry.
    std::vector<BYTE> raw(bytes + sizeof(wchar_t));
    // The value may change between the two calls.
    for (int round = 0;; ++round) {
        DWORD got = static_cast<DWORD>(raw.size());
        e = RegQueryValueExW(h(key), n.get(), nullptr, &t, raw.data(), &got);
        // Up to eight resizes if the value grew between calls; after that, ERROR_MORE_DATA is
        // returned as it is.
        if (e == ERROR_MORE_DATA && round < 8) {
            raw.resize(got + sizeof(wchar_t));
            continue;
        }
        if (e != ERROR_SUCCESS) return e;
        // Trimmed to the bytes actually read, so the conversion below sees exactly the stored
        // data.
        raw.resize(got);
        break;
    }
    std::string value;
    if (is_text(t)) {
        // The division drops an odd trailing byte of text data.
        std::wstring text(raw.size() / sizeof(wchar_t), L'\0');
        if (!text.empty()) std::memcpy(&text[0], raw.data(), text.size() * sizeof(wchar_t));
        value = narrow(text);  // terminating zeros included, as stored
    } else {
        value.assign(raw.begin(), raw.end());
    }
    if (type) *type = t;
    // The size pointer selects the mode. A null size returns after reporting the type. A null data
    // pointer reports the needed UTF-8 byte count. Otherwise *size must be at least that count, or
    // ERROR_MORE_DATA comes back with the count in *size.
    if (size == nullptr) return ERROR_SUCCESS;
    const auto needed = static_cast<std::uint32_t>(value.size());
    if (data != nullptr) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (needed) std::memcpy(data, value.data(), needed);
    }
    *size = needed;
    return ERROR_SUCCESS;
}

long registry_win32::delete_value(reg_key key, const char* name) {
    return RegDeleteValueW(h(key), wide_name(name).get());
}

long registry_win32::enum_key(reg_key key, std::uint32_t index, char* name,
                              std::uint32_t* name_size) {
    wchar_t buffer[256];  // key names have at most 255 characters
    DWORD s = 256;
    const LONG e = RegEnumKeyExW(h(key), index, buffer, &s, nullptr, nullptr, nullptr, nullptr);
    if (e != ERROR_SUCCESS) return e;
    const std::string n = narrow(buffer, s);
    // The buffer must hold the UTF-8 name plus its zero, which can exceed 256 bytes for non-ASCII
    // names. On ERROR_MORE_DATA, *name_size is left as given.
    if (n.size() + 1 > *name_size) return ERROR_MORE_DATA;
    std::memcpy(name, n.c_str(), n.size() + 1);
    *name_size = static_cast<std::uint32_t>(n.size());
    return ERROR_SUCCESS;
}

long registry_win32::count_values(reg_key key, std::uint32_t* count) {
    DWORD n = 0;
    // Only the value count is requested. *count is assigned even when the call fails, so callers
    // must check the returned code.
    const LONG e = RegQueryInfoKeyW(h(key), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    &n, nullptr, nullptr, nullptr, nullptr);
    *count = n;
    return e;
}

long registry_win32::delete_subkey(reg_key parent, const char* subkey) {
    return RegDeleteKeyW(h(parent), wide_name(subkey).get());
}

}  // namespace setup
