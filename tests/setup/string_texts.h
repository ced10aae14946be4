// The setup program's string table as the test hosts load it: the texts the registration model
// asks for, and a stand-in naming the id for any other.
#ifndef KELVO_SETUP_STRING_TEXTS_H
#define KELVO_SETUP_STRING_TEXTS_H

#include "setup_strings.h"

#include <string>

namespace setup_test {

inline std::string string_text(int id) {
    switch (id) {
        case IDS_DISK_IMAGE: return TEXT_DISK_IMAGE;
        case IDS_ROM_IMAGE: return TEXT_ROM_IMAGE;
        case IDS_TAPE_IMAGE: return TEXT_TAPE_IMAGE;
        case IDS_OPEN_WITH: return TEXT_OPEN_WITH;
        case IDS_MEMORY_IMAGE: return TEXT_MEMORY_IMAGE;
        case IDS_REGISTER_FAILED: return TEXT_REGISTER_FAILED;
        case IDS_REGISTER_OK: return TEXT_REGISTER_OK;
        case IDS_UNREGISTER_FAILED: return TEXT_UNREGISTER_FAILED;
        case IDS_UNREGISTER_OK: return TEXT_UNREGISTER_OK;
        default: return "string " + std::to_string(id);
    }
}

}  // namespace setup_test

#endif
