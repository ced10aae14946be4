// Every device keeps its state in one record, and the machine's reset puts each record back to a
// freshly value-initialised one. Save states and tests rely on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "disk/disk.h"
#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/chunk_file.h"
#include "machine/machine.h"
#include "machine/save_state.h"
#include "memory/memory.h"
#include "sound/sound.h"
#include "video/video.h"
#include "z80/z80.h"

using namespace kelvo;

namespace {

// Drives every device away from its power-on state through the ports the processor uses.
void dirty_every_device() {
    static const std::vector<uint8_t> megarom(65536, 0);
    ASSERT_TRUE(load_cartridge_bytes(megarom.data(), megarom.size(), mapper_type::konami_scc).ok);
    port_out_table[0xA8](0x55);  // the cartridge everywhere
    write_byte(0x5000, 7);       // a bank register
    write_byte(0x9000, 0x3F);    // the SCC shown ...
    write_byte(0x988F, 0x1F);    // ... and its channels on
    write_byte(0x98E0, 0x23);    // its deformation register
    port_out_table[0xA8](0xF3);  // slot selection
    port_out_table[0x99](0x12);  // VDP register 1 = 0x12 ...
    port_out_table[0x99](0x81);
    port_out_table[0x99](0x34);        // ... then a half-written address
    port_out_table[0xAA](0x07);        // keyboard row 7
    keyboard.key_rows[3] = 0x7F;       // a key held down
    port_out_table[0xD4](0x10);        // floppy side select
    port_out_table[0xD2](0x05);        // floppy sector
    port_out_table[0xD3](0x21);        // floppy data
    mouse_frame_input = {2, 300, -5};  // a mouse on port 2, moved ...
    start_mouse_frame(59520);
    port_out_table[0xA0](15);  // ... and read: its pin 8 changed
    port_out_table[0xA1](0x20);
    port_out_table[0xA0](0x08);  // PSG channel A level ...
    port_out_table[0xA1](0x0F);  // ... at full
    cpu_state.pc = 0x1234;
    cpu_state.interrupt_mode = 2;
    cpu_state.breakpoint = 0x4000;
    cpu_state.instruction_count = 99;
    cpu_state.io_byte = 0x21;
    cpu_state.ld_a_ir_end = 98;      // an LD A,I just before
    frame_state.current_line = 100;  // mid-frame
}

// Every state record of the machine, in one list: the reset test and the save-state test below
// both walk it, so a record added here is checked by both.
auto every_record() {
    return std::tie(slot_state, cartridge, vdp, keyboard, fdc, cpu_state, psg, mouse, frame_state);
}

template <class Record>
void expect_fresh(const Record& record, bool fresh) {
    EXPECT_EQ(record == Record{}, fresh) << typeid(Record).name();
}

TEST(StateRecords, ResetMakesEveryRecordFresh) {
    reset_machine_state();
    dirty_every_device();
    // The dirtying really reached each record, so the comparisons below can fail.
    std::apply([](auto&... record) { (expect_fresh(record, false), ...); }, every_record());
    if (::testing::Test::HasFailure()) return;

    reset_machine_state();
    std::apply([](auto&... record) { (expect_fresh(record, true), ...); }, every_record());
}

TEST(StateRecords, ASaveStateBringsEveryRecordBack) {
    HeadlessHost screen(32);
    set_host(&screen);
    reset_machine_state();
    power_on();
    dirty_every_device();
    // The breakpoint is the debugger's and stays with the running program, not with the state.
    cpu_state.breakpoint = no_breakpoint;
    const auto saved =
        std::apply([](auto&... record) { return std::make_tuple(record...); }, every_record());
    const std::vector<uint8_t> state = save_machine_state();

    // The same cartridge in a machine otherwise fresh.
    const std::vector<uint8_t> image(cartridge_bytes().begin(),
                                     cartridge_bytes().begin() + cartridge_size());
    const mapper_type type = cartridge.type;
    reset_machine_state();
    power_on();
    ASSERT_TRUE(load_cartridge_bytes(image.data(), image.size(), type).ok);
    const state_result loaded = load_machine_state(state, "records.kst");
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_TRUE(every_record() == saved);
}

// A state carries its timing, and loading it selects that timing; a timing no machine has is
// refused and changes nothing.
TEST(StateRecords, AStateCarriesItsTiming) {
    HeadlessHost screen(32);
    set_host(&screen);
    reset_machine_state();
    power_on();
    const struct {
        uint8_t saved_as;
        bool loads;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {0xFF, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.saved_as});
        select_timing(Timing::pal);
        emulation_running = 1;
        timer_tick();  // the PSG's step clock at PAL's phase
        std::vector<uint8_t> state = save_machine_state();
        chunk_file file;
        std::string error;
        ASSERT_TRUE(read_chunk_file(state, "KELVOSTA", state_format_major, file, error)) << error;
        psg_step_timing steps = psg_step_timing_now();
        for (chunk& part : file.chunks) {
            if (std::string(part.name.data(), 4) == "TIME") part.data = {c.saved_as};
            // The step clock of a tick at the saved timing, so that only the timing can fail.
            if (std::string(part.name.data(), 4) == "PSG " && c.saved_as <= 2) {
                const int64_t x1000 = psg_steps_x1000_for(
                    int64_t{lines_per_frame(static_cast<Timing>(c.saved_as))} * line_tstates);
                steps = {static_cast<int32_t>(x1000 / 1000), static_cast<int32_t>(x1000 % 1000)};
                chunk_writer w;
                w.put(steps.frame_steps);
                w.put(steps.phase_x1000);
                std::copy(w.data.begin(), w.data.end(), part.data.end() - 8);
            }
        }
        state = write_chunk_file("KELVOSTA", file);
        select_timing(Timing::ntsc);
        const state_result loaded = load_machine_state(state, "timing.kst");
        EXPECT_EQ(loaded.ok, c.loads) << loaded.message;
        EXPECT_EQ(machine_timing(), c.loads ? static_cast<Timing>(c.saved_as) : Timing::ntsc);
        if (c.loads) {
            EXPECT_EQ(psg_step_timing_now().frame_steps, steps.frame_steps);
        } else {
            EXPECT_NE(loaded.message.find("timing"), std::string::npos) << loaded.message;
        }
    }
}

// An interrupt accepted right after LD A,I clears the P/V the load copied; a state saved in
// between keeps that, whatever ran before it was loaded.
TEST(StateRecords, AStateKeepsTheEndOfTheLastLdAI) {
    reset_machine_state();
    power_on();
    port_out_table[0xA8](0xAA);                       // RAM everywhere
    const uint8_t code[] = {0xED, 0x57, 0xED, 0x57};  // LD A,I; LD A,I
    std::copy(std::begin(code), std::end(code), ram + 0x0100);
    cpu_state.pc = 0x0100;
    cpu_state.interrupts_enabled = 1;
    step_instruction();
    ASSERT_EQ(cpu_state.af & 0x04, 0x04) << "LD A,I copies the enable flag";
    const std::vector<uint8_t> state = save_machine_state();
    step_instruction();  // the second LD A,I, one fetch count later

    const state_result loaded = load_machine_state(state, "ld-a-i.kst");
    ASSERT_TRUE(loaded.ok) << loaded.message;
    raise_interrupt();
    EXPECT_EQ(cpu_state.af & 0x04, 0) << "the acceptance follows the saved LD A,I";
}

// The Keyboard dialog's Ok writes the character tables into the main ROM. A state saved before
// is still of this firmware, and each state brings back the tables it was saved with.
TEST(StateRecords, CharacterTablesTravelWithTheState) {
    std::vector<uint8_t> firmware(sizeof(main_rom), 0xC9);
    uint8_t* normal = firmware.data() + msx_bios_character_tables;
    uint8_t* shift = normal + character_table_size;
    for (int i = 0; i < 10; ++i) normal[i] = static_cast<uint8_t>('0' + i);
    for (int i = 0; i < 26; ++i) {
        normal[22 + i] = static_cast<uint8_t>('a' + i);
        shift[22 + i] = static_cast<uint8_t>('A' + i);
    }
    reset_machine_state();
    install_main_rom(std::span<const uint8_t, sizeof(main_rom)>(firmware.data(), sizeof(main_rom)));
    ASSERT_EQ(character_tables_offset(), msx_bios_character_tables);
    power_on();
    uint8_t* tables = main_rom + msx_bios_character_tables;
    const std::vector<uint8_t> as_installed = save_machine_state();

    tables[22] = 'q';  // the A key types q
    const std::vector<uint8_t> edited = save_machine_state();
    tables[23] = 'w';  // and the B key w

    const state_result earlier = load_machine_state(as_installed, "before-the-edit.kst");
    ASSERT_TRUE(earlier.ok) << earlier.message;
    EXPECT_EQ(tables[22], 'a');
    EXPECT_EQ(tables[23], 'b');
    const state_result later = load_machine_state(edited, "after-the-edit.kst");
    ASSERT_TRUE(later.ok) << later.message;
    EXPECT_EQ(tables[22], 'q');
    EXPECT_EQ(tables[23], 'b');
    std::vector<uint8_t> expected = firmware;
    expected[msx_bios_character_tables + 22] = 'q';
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), main_rom))
        << "the rest of the main ROM is the firmware's";
}

TEST(StateRecords, FreshRecordsAreThePowerOnValues) {
    // The values the machine's own documentation gives for power-on, not merely "zero".
    EXPECT_EQ(CpuState{}.slice_length, default_slice_length);
    EXPECT_EQ(CpuState{}.breakpoint, no_breakpoint);
    for (uint8_t row : KeyboardState{}.key_rows) EXPECT_EQ(row, 0xFF);  // no key down
    EXPECT_FALSE(VdpState{}.vdp_latch_full);
}

}  // namespace
