// The MSX primary slots and the processor's page map, plus cartridge placement.
//
// Four primary slots, each 8 pages of 8 KB, and the register at port 0xA8 that picks one slot for
// each 16 KB window. Every processor access goes through `current_pages`, a copy of the selected
// entries made by `select_slots`, so an access is one shift, one mask and one load.
// Cartridges of more than 32 KB switch 8 KB or 16 KB segments of their image into slot 1 through
// writes to their ROM (ASCII 8K, ASCII 16K, Konami, Konami with the SCC sound chip). Their pages
// are entered with `read_only` = `page_mapper`, so a plain read stays one load and only a write
// that hits a non-writable page takes a second look.
// Not emulated: secondary (expanded) slots, the RAM memory mapper, the 0x0000-0x3FFF and
// 0xC000-0xFFFF mirrors of some mapper boards, the waveform rotation of the SCC's deformation
// register (bits 6 and 7 are kept but change nothing).
//
// Use: fill `slot_table`, then `select_slots` (the reset does it) to make a change visible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvo {

// 8 KB of host memory seen by the processor; writes are dropped when `read_only` is non-zero,
// except that a `page_mapper` page hands them to the cartridge's mapper.
struct page_entry {
    uint8_t* data;
    uint32_t read_only;
};

// `read_only` values: RAM, ROM or absent memory, and a cartridge page whose writes switch banks.
constexpr uint32_t page_writable = 0;
constexpr uint32_t page_rom = 1;
constexpr uint32_t page_mapper = 2;

// A write into a `page_mapper` page: bank registers and the SCC. Rare, so kept out of line.
void cartridge_write(uint16_t address, uint8_t value);

// The machine's memories: 64 KB of RAM, the main ROM (BIOS and BASIC) and the disk ROM.
extern uint8_t ram[65536];
extern uint8_t main_rom[32768];
extern uint8_t disk_rom[16384];
// Stands for absent memory: all 0xFF, what the open bus reads on the MSX. Always entered
// read-only, so it keeps that value.
extern uint8_t empty_page[8192];

// [slot][page]: what page p of the address space shows while slot s is selected for its window.
extern page_entry slot_table[4][8];
// The processor's present view, copied from `slot_table` by `select_slots`.
extern page_entry current_pages[8];
// The slot selection; a value-initialised record is the power-on state. `current_pages` and
// `slot_table` follow from it and from what is inserted.
struct SlotState {
    // The last byte written to port 0xA8.
    uint8_t primary_slot_register = 0;

    bool operator==(const SlotState&) const = default;
};

extern SlotState slot_state;

// The record's fields a save state keeps, in file order; `f` is called on each. A new field goes
// at the end (older files still read), and the size check below fails the build until it has.
template <class F>
void slot_fields(F& f, SlotState& s) {
    f(s.primary_slot_register);
}
static_assert(sizeof(SlotState) == 1, "SlotState changed: update slot_fields");

// OUT handler of port 0xA8: stores the value and copies the selected entries into `current_pages`.
void select_slots(uint8_t value);
// IN handler of port 0xA8: the last byte written, all eight bits.
uint8_t read_slot_register();

// Byte at a processor address as the processor sees it now; no side effects.
inline uint8_t read_byte(uint16_t address) {
    return current_pages[address >> 13].data[address & 0x1FFF];
}

// Stores a byte unless the page is read-only (ROM or absent memory); a mapper page takes it as
// a register write.
inline void write_byte(uint16_t address, uint8_t value) {
    const page_entry& entry = current_pages[address >> 13];
    if (!entry.read_only) entry.data[address & 0x1FFF] = value;
    else if (entry.read_only == page_mapper) [[unlikely]] cartridge_write(address, value);
}

// Little-endian word; the second byte wraps from 0xFFFF to 0x0000.
inline uint16_t read_word(uint16_t address) {
    return static_cast<uint16_t>(read_byte(address) |
                                 (read_byte(static_cast<uint16_t>(address + 1)) << 8));
}

// Low byte at `address`, then high byte at `address + 1` (wrapping).
inline void write_word(uint16_t address, uint16_t value) {
    write_byte(address, static_cast<uint8_t>(value));
    write_byte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

// `read_byte` of any integer address taken modulo 0x10000 (for the disassembler and debugger).
inline uint8_t peek_byte(uint32_t address) { return read_byte(static_cast<uint16_t>(address)); }

// Points all eight pages of `slot` at the 64 KB `memory`, writable: the flat machine that tools
// and tests run programs on. Like any table change, seen after the next `select_slots`.
void fill_slot_with_ram(int slot, uint8_t* memory);

// Fills `empty_page` with 0xFF and puts every slot entry back to it, read-only, and the register
// to 0 (program start).
void reset_slot_state();

// The reset line: the cartridge's mapper goes back to its power-on banks (and the SCC falls
// silent), then the slot register to 0, which refreshes `current_pages`.
void reset_slots();

// ---- Cartridges ---------------------------------------------------------------------------

// How a cartridge's image meets slot 1. `plain` has no registers: up to 32 KB by the header
// rules, 48 or 64 KB laid out whole by where its header is.
enum class mapper_type : uint8_t { plain, ascii8, ascii16, konami, konami_scc };

// "Plain", "ASCII 8K", "ASCII 16K", "Konami", "Konami SCC": for the user.
const char* mapper_display_name(mapper_type type);
// "plain", "ascii8", "ascii16", "konami", "konami-scc": for command lines.
const char* mapper_option_name(mapper_type type);
// The type named by `mapper_option_name` or `mapper_display_name` (any letter case); none if unknown.
std::optional<mapper_type> parse_mapper_type(std::string_view name);
// "plain, ascii8, ascii16, konami, konami-scc": for usage texts and messages.
std::string mapper_option_names();

// The type a cartridge image is taken for when the user names none. At most 32 KB: plain. 48 or
// 64 KB with "AB" at offset 0x4000 and not at 0: plain from 0x0000. Otherwise each mapper scores
// the `LD (nnnn),A` instructions (32 nn nn) in the image that write one of its switch addresses;
// the highest score wins, ties go to the earlier of Konami, ASCII 16K, Konami SCC, ASCII 8K. A 48
// or 64 KB image where no mapper scores is plain from 0x4000.
mapper_type detect_mapper(const uint8_t* image, size_t size);

// The type detect_mapper takes, and whether it is only a guess: the image's writes do not
// clearly favour one type (no mapper scores, or another scores at least three quarters of the
// winner's score).
struct mapper_guess {
    mapper_type type;
    bool uncertain;
};
mapper_guess guess_mapper(const uint8_t* image, size_t size);

// The SCC's registers: four 32-byte waveforms (channel 5 plays the fourth), five 12-bit periods,
// five 4-bit volumes, the channel enable bits and the deformation register; plus where each
// channel's generator stands.
struct SccState {
    int8_t waveform[4][32];
    uint16_t period[5];
    uint8_t volume[5];
    uint8_t enable;
    uint8_t deformation;    // written at 0x98E0-0x98FF; see the bits below
    uint8_t position[5];    // waveform step being played
    uint32_t countdown[5];  // chip clocks left on that step
    uint32_t clock_phase;   // chip clocks owed to the next sample, in 48,000ths
    bool operator==(const SccState&) const = default;
};

// Bits of the deformation register. The periods are 12 bits wide as written; with bit 1 the
// chip uses only their low 8 bits, otherwise with bit 0 only their high 4 bits. With bit 5 a
// period write restarts the channel at the first step of its waveform.
constexpr uint8_t scc_four_bit_periods = 0x01;
constexpr uint8_t scc_eight_bit_periods = 0x02;
constexpr uint8_t scc_restart_on_period = 0x20;

// The inserted cartridge's registers: what a save state copies and the reset line restores.
struct CartridgeState {
    mapper_type type = mapper_type::plain;
    // Bank registers as last written: ASCII 8K, Konami and Konami SCC one per 8 KB bank at
    // 0x4000, 0x6000, 0x8000, 0xA000; ASCII 16K uses [0] and [1] for 0x4000 and 0x8000.
    uint8_t bank[4] = {};
    SccState scc{};
    bool operator==(const CartridgeState&) const = default;
};
extern CartridgeState cartridge;

// The record's fields a save state keeps, in file order; `f` is called on each. A new field goes
// at the end (older files still read), and the size check below fails the build until it has.
template <class F>
void cartridge_fields(F& f, CartridgeState& s) {
    f(s.type), f(s.bank);
    f(s.scc.waveform), f(s.scc.period), f(s.scc.volume), f(s.scc.enable), f(s.scc.position);
    f(s.scc.countdown), f(s.scc.clock_phase), f(s.scc.deformation);
}
static_assert(sizeof(CartridgeState) == 184, "CartridgeState changed: update cartridge_fields");

// The cartridge state at power-on for a type: ASCII banks all segment 0, Konami 0, 1, 2, 3.
CartridgeState cartridge_power_on(mapper_type type);

// Puts a saved register record back into the inserted cartridge (of the same type) and switches
// its banks and SCC window to match. Seen by the processor after the next `select_slots`.
void restore_cartridge_state(const CartridgeState& state);

// Enters an accepted image (8, 16, 24 or 32 KB) into slot 1 by its size and header; writes only
// slot 1's entries. The image must stay alive while slot 1 points into it.
void place_cartridge(uint8_t* image, size_t size);

// Outcome of a checked cartridge load. On failure nothing in the machine has changed.
struct cartridge_load_result {
    bool ok;
    std::string message;  // for the user when !ok; starts "Not a valid ROM file" for a wrong size
    // When ok and no type was given: the type was detected from weak evidence (guess_mapper), so
    // the front end says it was guessed and how to choose another.
    bool type_guessed = false;
};

// Reads the file, checks its size, then (only when it is acceptable) releases the previous
// cartridge, places the new one as `type` (detected when none is given) and calls
// `cartridge_reset`. Call while the machine is paused.
cartridge_load_result load_cartridge_file(const std::string& path,
                                          std::optional<mapper_type> type = std::nullopt);

// The same from bytes already in memory (used by the file path, tests and fuzzers); `name` is
// what messages and `cartridge_name` call it.
cartridge_load_result load_cartridge_bytes(const uint8_t* data, size_t size,
                                           std::optional<mapper_type> type = std::nullopt,
                                           const std::string& name = {});

// What inserting a cartridge resets: `reset_slots` until the machine installs its reset line
// (which includes it), as a cartridge goes in with the power off.
extern void (*cartridge_reset)();

// Largest image accepted: 2 MB, 256 segments of 8 KB.
constexpr size_t largest_cartridge = 2 * 1024 * 1024;

// Whether a cartridge is inserted, and its size in bytes (0 when none).
size_t cartridge_size();
// The file name (without folders) of the inserted cartridge; empty when none or from bytes.
const std::string& cartridge_name();
// "game.rom (ASCII 8K, 128 KB)": the inserted cartridge for a title or status bar; empty if none.
std::string cartridge_description();

// The inserted image, padded with 0xFF to whole 16 KB segments; empty when none.
std::span<const uint8_t> cartridge_bytes();
// Whether `page` is 8 KB of the inserted cartridge: of its image, or the SCC's window.
bool cartridge_owns(const uint8_t* page);

// Removes the cartridge and empties slot 1 (program-start state; used by tests).
void reset_cartridge_state();

// ---- SCC sound ----------------------------------------------------------------------------

constexpr int scc_sample_rate = 48000;
constexpr int scc_samples_per_frame = 768;  // one 16 ms tick
// The largest magnitude a sample can reach: five channels at volume 15 on a full-scale wave.
constexpr int scc_peak = 5 * 15 * 128;

// Produces the next `count` samples of the SCC at 48 kHz, mono, signed, at most `scc_peak` in
// magnitude, from the registers as they are now, and advances its generators. All zeros while
// no Konami SCC cartridge is inserted. Tick thread only, like every register write.
void scc_render(int16_t* out, int count);
// Advances the generators over `count` samples exactly as `scc_render` would, without making
// them: for ticks whose sound nobody keeps.
void scc_skip(int count);

// Called (when set) just before a register write changes the SCC's sound, so that a mixer that
// renders in spans can first render up to the present moment; the write then lands there.
extern void (*scc_before_write)();

}  // namespace kelvo
