// Power-on, the program-start state of the whole machine, and the port wiring.
#include <algorithm>
#include <cstring>

#include "disk/disk.h"
#include "keyboard/keyboard.h"
#include "machine/debug_port.h"
#include "machine/machine.h"
#include "machine/save_state.h"
#include "memory/memory.h"
#include "sound/sound.h"
#include "video/video.h"
#include "z80/z80.h"

namespace kelvo {

FirmwareState installed_firmware;

namespace {

// A full SCC channel (volume 15, full-scale wave, about 1905 at the chip's output) sounds like
// 0.6 of a PSG channel at full volume, so that all eight channels together keep some headroom.
constexpr float scc_gain = 0.6f / (3.0f * 1905.0f);

// The SCC's samples of the running tick, made up to `scc_samples_done` as its registers are
// written, so that each write is heard from its place in the tick on. A tick whose sound nobody
// keeps moves the chip on without making samples.
int16_t scc_samples[max_samples_per_frame];
int scc_samples_done = 0;

void scc_up_to(int sample) {
    sample = std::min(sample, frame_sample_count());
    if (sample <= scc_samples_done) return;
    if (sound_output) scc_render(scc_samples + scc_samples_done, sample - scc_samples_done);
    else scc_skip(sample - scc_samples_done);
    scc_samples_done = sample;
}

void catch_up_scc() { scc_up_to(static_cast<int>(sound_frame_position() * frame_sample_count())); }

// The SCC of a Konami SCC cartridge plays through the mixer; without one it adds silence.
void mix_scc(float* mix, int count, void*) {
    scc_up_to(count);
    if (sound_output)
        for (int i = 0; i < std::min(count, scc_samples_done); ++i)
            mix[i] += scc_samples[i] * scc_gain;
    scc_samples_done = 0;
}

}  // namespace

void wire_ports() {
    reset_port_tables();
    port_out_table[0x98] = vdp_data_write;
    port_in_table[0x98] = vdp_data_read;
    port_out_table[0x99] = vdp_control_write;
    port_in_table[0x99] = vdp_status_read;
    port_out_table[0xA8] = select_slots;
    port_in_table[0xA8] = read_slot_register;
    port_in_table[0xA9] = ppi_row_read;
    // Port C: the low four bits select the keyboard row, bit 7 is the key click; port 0xAB sets
    // or resets one of its bits.
    port_out_table[0xAA] = [](uint8_t value) {
        ppi_row_select_write(value);
        set_key_click(keyboard.ppi_port_c & 0x80);
    };
    port_in_table[0xAA] = ppi_port_c_read;
    port_out_table[0xAB] = [](uint8_t value) {
        ppi_control_write(value);
        set_key_click(keyboard.ppi_port_c & 0x80);
    };
    port_out_table[0xA0] = psg_select;
    port_out_table[0xA1] = psg_write;
    port_in_table[0xA2] = psg_read;
    port_out_table[0xD0] = fdc_command_write;
    port_in_table[0xD0] = fdc_status_read;
    port_out_table[0xD1] = fdc_track_write;
    port_in_table[0xD1] = fdc_track_read;
    port_out_table[0xD2] = fdc_sector_write;
    port_in_table[0xD2] = fdc_sector_read;
    port_out_table[0xD3] = fdc_data_write;
    port_in_table[0xD3] = fdc_data_read;
    port_out_table[0xD4] = fdc_control_write;
    port_in_table[0xD4] = fdc_control_read;
    wire_debug_port();
    interrupt_line = frame_interrupt_line;
    cartridge_reset = reset_processor_and_slots;
    // The processor notes its slice's T-states left before every OUT handler runs.
    sound_slice_left = [] { return cpu_state.io_budget; };
    sound_sink = [](const int16_t* samples, int count) { host().play_sound(samples, count); };
    scc_before_write = catch_up_scc;
}

void install_main_rom(std::span<const uint8_t, sizeof(main_rom)> image) {
    std::memcpy(main_rom, image.data(), sizeof(main_rom));
    installed_firmware.main_rom_digest = sha256_of(image);
    const std::optional<size_t> tables = find_character_tables(main_rom);
    installed_firmware.character_tables =
        tables ? static_cast<uint32_t>(*tables) : FirmwareState::no_character_tables;
    if (tables)
        std::memcpy(installed_firmware.installed_tables, main_rom + *tables, character_tables_size);
}

void install_disk_rom(std::span<const uint8_t, sizeof(disk_rom)> image) {
    std::memcpy(disk_rom, image.data(), sizeof(disk_rom));
    installed_firmware.disk_rom_present = true;
    installed_firmware.disk_rom_digest = sha256_of(image);
}

bool disk_rom_present() { return installed_firmware.disk_rom_present; }

void reset_disk_rom() {
    installed_firmware.disk_rom_present = false;
    installed_firmware.disk_rom_digest = {};
    std::memset(disk_rom, 0, sizeof(disk_rom));
}

std::optional<size_t> character_tables_offset() {
    if (installed_firmware.character_tables == FirmwareState::no_character_tables)
        return std::nullopt;
    return installed_firmware.character_tables;
}

void power_on() {
    // RAM content at power-on is not defined; a fixed pattern keeps runs reproducible.
    for (size_t i = 0; i < sizeof(ram); ++i) ram[i] = (i & 2) ? 0xFF : 0x00;
    std::memset(vdp.vram, 0, sizeof(vdp.vram));
    for (int p = 0; p < 4; ++p) slot_table[0][p].data = main_rom + p * 8192;
    if (disk_rom_present()) {
        slot_table[3][2].data = disk_rom;
        slot_table[3][3].data = disk_rom + 8192;
    }
    for (int p = 0; p < 8; ++p) slot_table[2][p] = {ram + p * 8192, 0};
    reset_processor_and_slots();
}

void reset_processor_and_slots() {
    reset_cpu();
    reset_slots();
}

void press_reset() {
    // The reset line reaches the video processor, the PPI and the sound chip as well as the
    // processor and the cartridge; memory keeps what it holds, and the key rows stay as the
    // host's keys are.
    reset_vdp_registers();
    const KeyboardState held = keyboard;
    keyboard = KeyboardState{};
    std::memcpy(keyboard.key_rows, held.key_rows, sizeof(keyboard.key_rows));
    psg = PsgState{};
    reset_processor_and_slots();
}

void power_cycle() {
    press_reset();
    // The drive keeps its disk; the controller forgets where its head stood.
    fdc = FdcState{};
    power_on();
}

bool make_machine_edit(const machine_edit& edit, std::string* message) {
    switch (edit.kind) {
        case machine_edit_kind::reset: press_reset(); break;
        case machine_edit_kind::power_cycle: power_cycle(); break;
        case machine_edit_kind::processor_reset: reset_processor_and_slots(); break;
        case machine_edit_kind::ram:
        case machine_edit_kind::vram: {
            const bool video = edit.kind == machine_edit_kind::vram;
            uint8_t* memory = video ? vdp.vram : ram;
            const size_t mask = (video ? sizeof(vdp.vram) : sizeof(ram)) - 1;
            for (size_t i = 0; i < edit.bytes.size(); ++i)
                memory[(edit.address + i) & mask] = edit.bytes[i];
            break;
        }
        case machine_edit_kind::state: {
            const state_result loaded = load_machine_state(edit.bytes, "state");
            if (!loaded.ok) {
                if (message) *message = loaded.message;
                return false;
            }
            break;
        }
    }
    if (frame_input_tap) frame_input_tap->machine_edited(edit);
    return true;
}

void note_off_frame_run(const char* what, bool within_frame) {
    if (frame_input_tap) frame_input_tap->left_frame_rhythm(what, within_frame);
}

void reset_machine_state() {
    reset_pause_state();
    tick_busy = 0;
    reset_disk_rom();
    reset_surface_watch();
    reset_debug_port_state();
    reset_slot_state();
    reset_cartridge_state();
    reset_cpu_state();
    reset_vdp_state();
    reset_keyboard_state();
    reset_fdc_state();
    reset_sound_state();
    add_sound_source(mix_scc, nullptr);
    scc_samples_done = 0;
    reset_frame_state();
    rewind_ring = nullptr;
    run_ahead_frames = 0;
    wire_ports();
    publish_media_status();
}

}  // namespace kelvo
