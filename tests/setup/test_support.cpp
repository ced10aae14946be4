/*
 * Gives the setup tests their shared helpers: the registry back ends a run covers, a fresh
 * registry of a given kind, and small read, write and count wrappers over the registry interface.
 * make_registry runs clean on each registry before handing it out, so every test starts without
 * the keys the setup program and the tests write. Each wrapper opens its key into a key_holder for
 * the length of one call, and read_value turns a missing key or value into a marker string that
 * tests can compare.
 */
#include "test_support.h"

#include "memory_registry.h"

#include <cstdlib>
#include "string_texts.h"

#ifdef _WIN32
#include "registry_win32.h"
#endif

using namespace setup;

namespace setup_test {

std::vector<std::string> registry_kinds() {
#ifdef _WIN32
    // The real registry only where the test run asks for it: these tests
    // delete .dsk, .rom and the other keys the setup program writes, which
    // is right in the Wine prefix of the test run and wrong on a user's PC.
    const char* allow = std::getenv("KELVO_SETUP_REAL_REGISTRY");
    // Only the exact value "1" adds the real registry; an unset variable or any other value keeps
    // the run on the in-memory registry alone.
    if (allow != nullptr && std::string(allow) == "1") return {"memory", "win32"};
    return {"memory"};
#else
    return {"memory"};
#endif
}

std::unique_ptr<registry> make_registry(const std::string& kind) {
    std::unique_ptr<registry> r;
    (void)kind;
#ifdef _WIN32
    if (kind == "win32") r = std::make_unique<registry_win32>();
#endif
    // Any kind other than "win32", and "win32" itself on a non-Windows build, falls back to the
    // in-memory registry.
    if (!r) r = std::make_unique<memory_registry>();
    // The real registry keeps keys between runs, so leftovers from an earlier test are cleared
    // here before use.
    clean(*r);
    return r;
}

std::string recording_host::load_string(int id) { return string_text(id); }

bool key_exists(registry& reg, reg_key root, const std::string& path) {
    key_holder k(reg);
    return reg.open_key(root, path.c_str(), key_read, k.out()) == error_success;
}

std::string read_value(registry& reg, reg_key root, const std::string& path,
                       const std::string& name, std::uint32_t* type, std::uint32_t* size) {
    key_holder k(reg);
    if (reg.open_key(root, path.c_str(), key_read, k.out())) return "<no key>";
    std::uint32_t t = 0, s = 0;
    // The first query passes no buffer and only learns the type and size; the second call fills a
    // buffer of that size.
    if (reg.query_value(k.get(), name.c_str(), &t, nullptr, &s)) return "<absent>";
    std::vector<char> buffer(s + 1);
    if (reg.query_value(k.get(), name.c_str(), &t, buffer.data(), &s)) return "<absent>";
    if (type) *type = t;
    if (size) *size = s;
    if (t == reg_sz || t == reg_expand_sz) {
        if (s == 0) return "";
        // For example, "abc" is stored with size 4 and comes back as "abc"; a size of 0 returns an
        // empty string.
        return std::string(buffer.data(), s - 1);  // stored with its terminating zero
    }
    // Other types come back as raw bytes, so a 4-byte number becomes a 4-character string.
    return std::string(buffer.data(), s);
}

long write_value(registry& reg, reg_key root, const std::string& path, const std::string& name,
                 std::uint32_t type, const void* data, std::uint32_t size) {
    key_holder k(reg);
    long e = reg.create_key(root, path.c_str(), key_write, k.out());
    if (e) return e;
    return reg.set_value(k.get(), name.c_str(), type, data, size);
}

long write_string(registry& reg, reg_key root, const std::string& path, const std::string& name,
                  const std::string& text) {
    // The size counts the terminating zero, which read_value drops again for string types.
    return write_value(reg, root, path, name, reg_sz, text.c_str(),
                       static_cast<std::uint32_t>(text.size() + 1));
}

std::uint32_t value_count(registry& reg, reg_key root, const std::string& path) {
    key_holder k(reg);
    // A missing key counts as zero values; if count_values fails, n stays 0.
    if (reg.open_key(root, path.c_str(), key_read, k.out())) return 0;
    std::uint32_t n = 0;
    reg.count_values(k.get(), &n);
    return n;
}

void clean(registry& reg) {
    recording_host host;
    // The model is built with the same third argument setup_cli passes when --classic is absent.
    registration model(reg, host, true);
    const char* classes[] = {".dsk",
                             ".ddi",
                             ".ds1",
                             ".ds2",
                             ".rom",
                             ".ri",
                             ".cas",
                             ".Durno",
                             ".Dur",
                             "DiskImage",
                             "RomImage",
                             "TapeImage",
                             "Durnoimage",
                             "Tarnwick.Durno.DiskImage",
                             "Tarnwick.Durno.RomImage",
                             "Tarnwick.Durno.TapeImage",
                             "Tarnwick.Durno.Durnoimage",
                             "KelvoTest.OtherProgram",
                             "KelvoTest.Conformance",
                             "OtherEmu.Rom",
                             "OtherEmu.Disk",
                             "Third.Rom"};
    key_holder k(reg);
    // If the machine classes key cannot be opened, the whole list is skipped.
    if (reg.open_key(hkey_local_machine, machine_classes_path, key_all_access, k.out()) ==
        error_success)
        for (const char* c : classes) model.delete_key(k.get(), c, true);
    // The same holder is reused to open Software, so the MSX key is removed independently of the
    // class list.
    if (reg.open_key(hkey_local_machine, "Software", key_all_access, k.out()) == error_success)
        model.delete_key(k.get(), "MSX", true);
}

}  // namespace setup_test
