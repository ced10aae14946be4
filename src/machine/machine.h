// The one emulated MSX1 machine: memory, firmware, power-on and the 16 ms frame driver.
//
// The machine is global state, one per process, as the firmware and devices expect. It lives in
// a few named places (this header, `cpu_state`, the slot map, the VDP, the keyboard matrix, the
// floppy controller, the PSG) and `reset_machine_state` puts all of them back to program-start values,
// which is what tests call between cases.
// Not emulated: cassette, printer, secondary slots.
//
// Use: install the firmware (the host side finds and reads it), `power_on`, install a host
// (host.h), then call `timer_tick` every 16 ms (or `run_frame` directly), bracketing
// main-thread changes with pause/resume_emulation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "keyboard/keyboard.h"
#include "memory/memory.h"
#include "video/video.h"

// The machine's public face includes its parts: the host services, save states and their file
// container, the debug output ports and the tick thread (input recordings follow at the end).
#include "machine/chunk_file.h"
#include "machine/debug_port.h"
#include "machine/host.h"
#include "machine/save_state.h"
#include "machine/tick_thread.h"

namespace kelvo {

// ---- Memory and firmware ------------------------------------------------------------------

// RAM, the ROMs and the empty page are the memory's (memory.h), video memory the VDP's (video.h).

// What the machine knows of its firmware beyond the images themselves: the identity a save
// state names (the main ROM as installed, before any character table edit), where its keyboard
// character tables are, and whether a disk ROM is in.
struct FirmwareState {
    sha256_hash main_rom_digest{};
    // The offset of the main ROM's character tables (keyboard.h), found in the image as
    // installed; `no_character_tables` when its layout is unknown.
    uint32_t character_tables = no_character_tables;
    // The tables as installed: what a state from before table edits were kept had.
    uint8_t installed_tables[character_tables_size]{};
    bool disk_rom_present = false;
    sha256_hash disk_rom_digest{};

    static constexpr uint32_t no_character_tables = 0xFFFFFFFF;
    bool operator==(const FirmwareState&) const = default;
};
extern FirmwareState installed_firmware;

// Take the firmware images the host side read (the core does not look for files): the main
// ROM for slot 0, and a disk ROM for slot 3 (0x4000-0x7FFF) from the next power-on.
void install_main_rom(std::span<const uint8_t, sizeof(main_rom)> image);
void install_disk_rom(std::span<const uint8_t, sizeof(disk_rom)> image);
// True when a disk ROM was installed (slot 3 then shows it at 0x4000-0x7FFF).
bool disk_rom_present();
// Forgets the disk ROM: none present, its image all zeros.
void reset_disk_rom();

// The keyboard's character tables are an overlay on the main ROM: the Keyboard dialog and a
// kept key file write them into `main_rom`, where the firmware reads them, but the firmware's
// identity stays that of the file as installed, and a save state keeps the tables as they are.
// Where they are in `main_rom` (`character_tables_size` bytes); none when the installed
// firmware's layout is unknown (then they cannot be edited).
std::optional<size_t> character_tables_offset();

// Fills RAM and VRAM, enters the firmware into the slot table and resets the processor and
// the slots.
void power_on();
// The reset line of the processor's side: the processor's warm reset, the cartridge's mapper at
// its power-on banks and the slot register 0 (each device's own reset). Also what inserting a
// cartridge does, and the debugger's processor reset.
void reset_processor_and_slots();

// The reset button: the processor, the cartridge's mapper, the video processor's registers, the
// PPI and the sound chip go back to their power-on state; RAM, video memory, the cartridge and
// the disk stay. Call while the machine is paused.
void press_reset();
// Off and on again with the same cartridge and disk: `press_reset`, the floppy controller's
// registers, and RAM and video memory as at power-on. Call while the machine is paused.
void power_cycle();

// Puts the whole machine (every device, the slot map, the processor, the frame state, the run
// flags and pause holds, the disk ROM and the changed-rows watch) back to its program-start
// values, and wires the I/O ports. A front end with a debugger resets the debugger's own state
// beside it.
void reset_machine_state();

// Installs the port handlers of every device into the processor's port tables, the VDP's
// interrupt output as the processor's interrupt line, and the machine's side of the devices'
// hooks: the reset line for an inserted cartridge, the processor's place in its slice as
// the sound's clock, the host's sound output as the sound's sink.
void wire_ports();

// The VDP's interrupt output, a level: asserted while the frame flag (status bit 7) is set and
// R1 bit 5 enables it; reading the status or clearing R1 bit 5 takes it away.
bool frame_interrupt_line();

// ---- Media, as other threads see them -------------------------------------------------------

// What the drives hold, copied for threads that do not own the machine (a window title, a menu).
struct media_status {
    size_t cartridge_size = 0;          // 0: no cartridge
    std::string cartridge_name;         // the file name; empty when none or from bytes
    std::string cartridge_description;  // "game.rom (ASCII 8K, 128 KB)"; empty when none
    bool disk_in = false;
    std::string disk_path;  // the .dsk file or mounted folder; empty when none or from bytes
};
// Copies the media as they stand now. Only the machine's owner calls it: the tick after a frame's
// inputs changed a medium, or another thread while it holds a pause.
void publish_media_status();
// The copy published last (empty media before the first). Any thread.
media_status published_media_status();

// ---- Frame driver -------------------------------------------------------------------------

// The pause protocol: the tick sets `tick_busy` before it tests `emulation_running`.
// Pauses are counted: every `pause_emulation` is a hold on the machine, and `emulation_running`
// is set again only when the last hold is given back, so a window that pauses never resumes a
// pause another window still holds. Headless drivers that never pause may write
// `emulation_running` directly.
extern std::atomic<uint32_t> emulation_running;
extern std::atomic<uint32_t> tick_busy;

// Takes one hold: clears `emulation_running`, then waits until no tick is running.
void pause_emulation();
// Gives one hold back; the ticks run the machine again once nobody holds one.
void resume_emulation();
// How many holds are taken now (the breakpoint stop's included).
int pause_holds();
// The frame driver takes a hold of its own when it stops at the breakpoint (the machine then
// stays stopped whoever else resumes). The debugger adopts it: true, and the hold given back,
// when such a hold was outstanding.
bool release_breakpoint_hold();
// Back to no holds and no breakpoint hold, the machine stopped.
void reset_pause_state();

// The frame being built, `frame_state`, is shared with the renderers and the border overlay,
// so it is the VDP's (video.h).

// Video settings: words written by the settings dialog on the GUI thread and read by the tick
// without a lock; atomic so that the two threads never race (a change lands at the next
// half-line or frame, which is all the picture needs).
extern std::atomic<uint32_t> scanline_intensity;  // 0-128, 128 = odd rows as bright as even ones
extern std::atomic<uint32_t> bright;              // 0-199 percent
extern std::atomic<uint32_t> tv_border;
// What the frames do with the odd rows, in one word so that the dialog's writes and the frame
// driver's steps never mix: drawn; a blank requested (the next frame begins the blanking);
// pending (that frame draws them, black at intensity 0); skipped (later frames leave them).
// The dialog stores `drawn` or `blank_requested`; the frame driver steps a request on by one
// state per frame, at the frame's start, and only if the dialog has not written since.
enum class OddRows : uint32_t { drawn, blank_requested, blank_pending, skipped };
extern std::atomic<OddRows> odd_rows;

// Whether frames write the host surface (true at program start). Without drawing, a frame still
// runs every line's sprite pass for the VDP status (collision, fifth sprite, sprite number), so
// the program sees the same machine, but leaves the surface, the row colours and the TV border
// alone: the surface keeps the last picture drawn. For front ends that need no picture of a
// frame; written between ticks, on the tick's thread.
extern bool draw_frames;

// The picture by MSX pixels: 296 x 240 palette indices, 20 border pixels left and right of the
// 256 picture columns, 24 border lines above and below its 192 lines.
constexpr int shown_width = 296;
constexpr int shown_height = 240;
constexpr int shown_picture_left = 20;
constexpr int shown_picture_top = 24;
// When not null, every drawn frame also leaves its shown pixels here (shown_width x
// shown_height bytes, row 0 at the top of the border), each a palette index 1-15. Written
// between ticks, on the tick's thread.
extern uint8_t* shown_indices;

// ---- Machine timing -------------------------------------------------------------------------

// How the frame divides the processor's time. `spec`: 480 slices of `slice_length` T-states,
// each followed by a half-line, the frame flag after half-line 431, one frame per 16 ms tick.
// `ntsc` and `pal`: the real machines' frames of 262 and 313 lines of 228 T-states at
// 3,579,545 Hz, each line's slice followed by its drawing, the frame flag as line 192 starts.
// The frame driver reads the value once per frame.
enum class Timing : uint8_t { spec, ntsc, pal };
constexpr Timing last_timing = Timing::pal;

constexpr int64_t processor_clock_hz = 3'579'545;
constexpr int line_tstates = 228;
// The lines of a real machine's frame: 24 border lines, the 192 picture lines, 24 border lines
// (all drawn, each on two surface rows), then blanking lines the processor runs through.
constexpr int border_lines = 24;
constexpr int shown_lines = border_lines + 192 + border_lines;
// The frame line (counted from the first border line above the picture) at whose start the
// frame flag is set: picture line 192.
constexpr int frame_flag_line = border_lines + 192;
// `current_line` during a blanking line: past the border numbers.
constexpr int blanking_line = 216;

// Lines per frame of a real machine's timing (0 for `spec`, which has half-lines).
constexpr int lines_per_frame(Timing t) {
    return t == Timing::ntsc ? 262 : t == Timing::pal ? 313 : 0;
}

// "spec", "ntsc", "pal".
const char* timing_name(Timing t);
// "Spec", "NTSC", "PAL": for menus and status texts.
const char* timing_display_name(Timing t);
// The timing named `name` (as `timing_name` writes it, in any letter case); none for another word.
std::optional<Timing> timing_from_name(std::string_view name);

// The timing of the machine; any thread (the tick reads it once per frame).
Timing machine_timing();
// Applies a timing to the whole machine: the frame driver's line plan and the sound's frame
// length. Call while the machine is paused or between frames on the tick's thread.
void select_timing(Timing t);

// T-states a frame grants now: 480 x `slice_length` in `spec`; otherwise the lines of the
// frame, each `slice_length` x 228 / 124 (228 at the default slice length: the debugger's
// speed scales the line as it scales a spec slice).
int64_t frame_tstates();
// T-states of one line in a real machine's timing at the present `slice_length`.
int32_t line_tstates_now();
// How long a frame lasts in real time: 16 ms in `spec`, else the frame's T-states at the
// processor clock (16.688 ms NTSC, 19.937 ms PAL).
std::chrono::nanoseconds frame_period(Timing t);
double frame_seconds(Timing t);

// Puts `frame_state`, the video settings and the timing back to their program-start values.
void reset_frame_state();

// Applies the "slow" switch: intensity 0, no TV border, odd rows skipped from the second frame.
void apply_slow_setting();

// Time measurements of the tick, in counter cycles (64-bit so fast counters cannot wrap them).
struct frame_timing {
    uint32_t tick_count;
    uint32_t previous_tick_start;
    uint64_t period_time, z80_time, vdp_time, blit_time, border_time;
};
extern frame_timing timing;

// Changes the user makes to the machine between frames, outside its inputs: the reset button,
// a power cycle, the debugger's processor reset, bytes written into RAM or video memory, and a
// state loaded whole.
enum class machine_edit_kind : uint8_t { reset, power_cycle, processor_reset, ram, vram, state };
struct machine_edit {
    machine_edit_kind kind;
    uint16_t address = 0;              // ram, vram: where the bytes go (wrapping at the end)
    std::span<const uint8_t> bytes{};  // ram, vram: the bytes; state: a state file's bytes
};

// Sees the machine's inputs once per tick, after the host's keys are read and before the frame
// runs: a recorder notes them, a player replaces them. Installed and removed while paused.
class FrameInputTap {
public:
    virtual ~FrameInputTap() = default;
    virtual void frame_inputs() = 0;
    // An edit made between frames (main thread, the machine paused), before the next frame's
    // inputs; a recorder notes it at that frame.
    virtual void machine_edited(const machine_edit&) {}
    // The machine ran outside whole frames: a debugger step between frames, or a frame cut
    // short at a breakpoint (`within_frame`, on the tick's thread). What it did cannot be made
    // again frame by frame.
    virtual void left_frame_rhythm(const char* /*what*/, bool /*within_frame*/) {}
    // The machine went back `frames` whole frames (the rewind ring, on the tick's thread or
    // under a hold): the frames after that point did not happen.
    virtual void machine_rewound(int /*frames*/) {}
};
extern FrameInputTap* frame_input_tap;  // null: the host's inputs go to the machine as they are

// Makes `edit` (the machine paused between frames) and tells the tap. Returns false, changing
// nothing, for a state that does not load; `message` then says why.
bool make_machine_edit(const machine_edit& edit, std::string* message = nullptr);
// Tells the tap that the machine runs outside whole frames.
void note_off_frame_run(const char* what, bool within_frame);
// Refills the keyboard matrix from the host's key snapshot; on a failed read asks the host to
// acquire the keyboard and keeps the last rows. The tick does it first.
void scan_host_keyboard();
// Shows the finished surface through the host.
void present_frame();
// Draws the picture the video state shows now into the surface and presents it, without running
// the processor; the machine's state is left as it was. For a paused machine whose state changed
// (a loaded state); called by the machine's owner while no tick runs.
void draw_still_frame();

// The body of the 16 ms periodic callback; runs on the timer's thread.
void timer_tick();
// Builds one frame in the machine's timing: in `spec` 480 slices, each followed by one
// half-line, the frame flag set after half-line 431 (the processor takes the interrupt from
// slice 432 on); in `ntsc`/`pal` each line's slice followed by its drawing, the flag set as line
// 192 starts; then the TV border. Adds the cycles spent to the three sums.
void run_frame(uint64_t& z80_sum, uint64_t& vdp_sum, uint64_t& border_sum);

// Run-ahead: how many frames ahead of the machine the shown picture and sound are (0, 1 or
// `largest_run_ahead`), so that an input shows that many frames sooner. Written by the
// settings on any thread; the tick reads it once per frame.
constexpr uint32_t largest_run_ahead = 2;
extern std::atomic<uint32_t> run_ahead_frames;
// The tick's frame. Without run-ahead (or while a breakpoint could stop the processor, or when
// the frame is neither drawn nor heard) it is `run_frame`. With it, the machine's own frame
// runs unseen and unheard, its snapshot is taken, the frames ahead run under the same inputs
// (the last drawn and heard, the debug ports quiet) and the machine goes back to the snapshot:
// the machine, its states and recordings are those without run-ahead.
void run_shown_frame(uint64_t& z80_sum, uint64_t& vdp_sum, uint64_t& border_sum);

// Panel 0's text: the counter rate in MHz from a period sum over 60 ticks.
std::string counter_rate_text(uint64_t period);
// "Z80:12.35%"-style text: `part` as a percentage of `period`, two decimals, host separator.
std::string share_text(const char* label, uint64_t part, uint64_t period);

}  // namespace kelvo

// Going back builds on save states; recordings on the declarations above and on going back.
#include "machine/input_record.h"
#include "machine/rewind.h"
