// A powered machine on C-BIOS with a headless host, run frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "video/video.h"
#include "z80/z80.h"

namespace kelvo_test {

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const kelvo::firmware_result fw =
            kelvo::boot_machine({.firmware = {"/usr/share/cbios/cbios_main_msx1.rom", ""},
                                 .host = &screen,
                                 .depth = 32});
        ASSERT_TRUE(fw.ok) << fw.error;
        kelvo::emulation_running = 1;
    }
    void run_frames(int n) {
        for (int i = 0; i < n; ++i) kelvo::timer_tick();
    }
    // Inserts one of the cartridges assembled with the tests.
    void insert(const std::string& name) {
        const kelvo::cartridge_load_result r =
            kelvo::load_cartridge_file(std::string(KELVO_Z80_DIR) + "/" + name);
        ASSERT_TRUE(r.ok) << r.message;
    }
    // The text the screen's name table holds (text modes: 40 or 32 columns x 24 rows).
    std::string name_table_text() const {
        const int base = (kelvo::vdp.vdp_register[2] & 0x0F) * 1024;
        std::string text;
        for (int i = 0; i < 960; ++i) {
            const uint8_t c = kelvo::vdp.vram[(base + i) & 0x3FFF];
            text += (c >= 32 && c < 127) ? static_cast<char>(c) : ' ';
        }
        return text;
    }
    // How many pixels of a surface row differ from its first pixel (the backdrop).
    int pixels_unlike_backdrop(int row) const {
        int n = 0;
        for (int x = 40; x < 552; ++x) n += screen.pixel_rgb(x, row) != screen.pixel_rgb(20, row);
        return n;
    }

    kelvo::HeadlessHost screen{32};
};

}  // namespace kelvo_test
