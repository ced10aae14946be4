// Kelvo setup: the registry interface over the real Windows registry
// (W functions, UTF-8 names and strings).  Windows builds only.
#ifndef KELVO_SETUP_REGISTRY_WIN32_H
#define KELVO_SETUP_REGISTRY_WIN32_H

#include "registry.h"

namespace setup {

class registry_win32 : public registry {
public:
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
};

}  // namespace setup

#endif
