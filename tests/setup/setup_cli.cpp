// A console front end to the registration model over the real registry,
// for the tests under Wine (reg-query-test):
//   setup_cli register [--classic] PATH     all types, the extras included
//   setup_cli unregister [--classic] [--global]
//   setup_cli exists [--classic]            prints the page-3 check boxes
// Exit code 0 on success.  Messages are printed, not shown.
#include "registration.h"
#include "registry_win32.h"
#include "setup_logic.h"
#include "string_texts.h"
#include "win32_text.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

class console_host : public setup::setup_host {
public:
    std::string load_string(int id) override { return setup_test::string_text(id); }
    void notify_association_changed() override { std::printf("shell notified\n"); }
    void show_message(int id, setup::message_icon) override {
        std::printf("message: %s\n", load_string(id).c_str());
    }
};

}  // namespace

int main() {
    // The wide command line: a path outside the ANSI code page arrives whole.
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    bool classic = false, global = false;
    std::string command, path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = setup::narrow(wide[i]);
        if (arg == "--classic") classic = true;
        else if (arg == "--global") global = true;
        else if (command.empty()) command = arg;
        else path = arg;
    }
    LocalFree(wide);
    setup::registry_win32 reg;
    console_host host;
    setup::registration model(reg, host, !classic);
    setup::type_choice all;
    all.disk = all.disk_extra = all.rom = all.rom_extra = all.tape = all.memory = true;
    if (command == "register" && !path.empty()) {
        const bool ok = model.register_all(setup::quote_path(path), all);
        std::printf("error code %ld\n", model.last_error());
        return ok ? 0 : 1;
    }
    if (command == "unregister") {
        all.remove_global = global;
        const bool ok = model.unregister_all(all);
        std::printf("error code %ld\n", model.last_error());
        return ok ? 0 : 1;
    }
    if (command == "exists") {
        const setup::type_choice c = model.read_registered_types();
        std::printf("disk=%d disk_extra=%d rom=%d rom_extra=%d tape=%d memory=%d folder=%d\n",
                    c.disk, c.disk_extra, c.rom, c.rom_extra, c.tape, c.memory, c.remove_global);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: setup_cli register [--classic] PATH | unregister [--classic] [--global] | "
                 "exists\n");
    return 2;
}
