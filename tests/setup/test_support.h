// Kelvo setup tests: the registries the model tests run against, a recording
// host, and small helpers that read the registry through the interface.
#ifndef KELVO_SETUP_TEST_SUPPORT_H
#define KELVO_SETUP_TEST_SUPPORT_H

#include "registration.h"
#include "registry.h"

#include <memory>
#include <string>
#include <vector>

namespace setup_test {

// "memory" everywhere; "win32" too in the Windows build.
std::vector<std::string> registry_kinds();
// A registry of that kind, emptied of everything the setup program writes.
std::unique_ptr<setup::registry> make_registry(const std::string& kind);

class recording_host : public setup::setup_host {
public:
    std::string load_string(int id) override;
    void notify_association_changed() override { ++notifications; }
    void show_message(int id, setup::message_icon icon) override {
        messages.push_back(id);
        icons.push_back(icon);
    }
    int notifications = 0;
    std::vector<int> messages;
    std::vector<setup::message_icon> icons;
};

bool key_exists(setup::registry& reg, setup::reg_key root, const std::string& path);
// The value as text; "<absent>" when it does not exist; type stored in *type.
std::string read_value(setup::registry& reg, setup::reg_key root, const std::string& path,
                       const std::string& name, std::uint32_t* type = nullptr,
                       std::uint32_t* size = nullptr);
long write_string(setup::registry& reg, setup::reg_key root, const std::string& path,
                  const std::string& name, const std::string& text);
long write_value(setup::registry& reg, setup::reg_key root, const std::string& path,
                 const std::string& name, std::uint32_t type, const void* data, std::uint32_t size);
std::uint32_t value_count(setup::registry& reg, setup::reg_key root, const std::string& path);
// Removes every key the setup program may write (both layouts), and the
// test keys of the conformance tests.
void clean(setup::registry& reg);

}  // namespace setup_test

#endif
