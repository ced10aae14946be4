// Host-side services shared by the front ends (the desktop program, kelvo-run, the benchmarks,
// the soak and fuzz programs and the tests), above the machine core: finding and reading the
// firmware, starting the machine, a host without a window, PNG files, and the cartridges and
// disk images packed in .zip and .gz archives.
//
// Use: `take_common_option` reads the command-line options both programs take;
// `boot_machine` (or `load_firmware` alone) starts the machine the way every front end does;
// `HeadlessHost` stands in for a window; `write_png_file` / `read_png_file` handle screenshots
// and the pictures they are compared with.
//
// Archives are read with libarchive. A member is read whole into memory but never past the
// largest image of its kind, so a hostile archive (a member that inflates without end) costs at
// most that much memory. Nothing here touches the machine: the caller hands the bytes to
// load_cartridge_bytes or load_disk_image_bytes, which check them before anything changes.
// is_archive_name picks the path; list_archive_images says what is inside; choose_member picks
// one image of the wanted kind (or the front end asks the user); read_archive_member reads it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "memory/memory.h"

namespace kelvo {

// ---- Typing text -----------------------------------------------------------------------------

// The MSX keys one character takes, as bits of the matrix rows (set = held).
struct key_combination {
    uint8_t rows[16] = {};
    bool operator==(const key_combination&) const = default;
};
// The keys that type `c` (a Unicode character): the first place in the firmware's character
// tables that makes its MSX character (Normal, then with SHIFT, GRAPH, GRAPH+SHIFT, CODE,
// CODE+SHIFT), RETURN for a line end and SPACE for a space. With a firmware whose tables are
// unknown, the built-in map's keys for ASCII. None when the MSX has no key for it.
std::optional<key_combination> keys_for_msx_character(char32_t c);
// UTF-8 to characters (a broken sequence gives what its bits say, never reads past the end).
std::u32string utf32_of(std::string_view text);

// Types text on the MSX keyboard at a pace the firmware's key scan keeps up with: each
// character held for at least 3 frames and released for at least 3, and each of the two for as
// long as the program has not read the rows the character uses (a firmware that does not scan
// yet, as C-BIOS for its first 256 interrupts, loses nothing), but at most 600 frames. Used by
// kelvo-run's --type and the desktop's paste and character mode alike. `type` from any thread,
// `frame` once per frame on the tick's.
class TextTyper {
public:
    // Queues `text` after what is still being typed; false with `error` naming the first
    // character the MSX cannot type, and then nothing is queued.
    bool type(std::u32string_view text, std::string& error);
    // Adds the keys held during this frame to `rows` (set = held) and moves on by one frame;
    // `rows_read` is the rows the processor read during the frame before
    // (take_matrix_rows_read).
    void frame(uint8_t rows[16], uint16_t rows_read);
    bool busy() const;
    // Forgets what is still to be typed.
    void clear();
    // "'é'", or "character 9" for a control character.
    static std::string describe_character(char32_t c);

private:
    mutable std::mutex mutex_;
    std::vector<key_combination> queue_;
    size_t next_ = 0;
    bool releasing_ = false;
    int frames_ = 0;     // frames of the present hold or release so far
    bool seen_ = false;  // the program read its rows during it
};

// ---- Game controller buttons ----------------------------------------------------------------

// The controls of a game controller (SDL's standard layout): the face buttons, Back, Guide,
// Start, the stick presses, the shoulder buttons and triggers, the d-pad, and the left stick's
// four directions.
enum pad_control : int {
    pad_a,
    pad_b,
    pad_x,
    pad_y,
    pad_back,
    pad_guide,
    pad_start,
    pad_left_stick_press,
    pad_right_stick_press,
    pad_left_shoulder,
    pad_right_shoulder,
    pad_left_trigger,
    pad_right_trigger,
    pad_up,
    pad_down,
    pad_left,
    pad_right,
    pad_stick_up,
    pad_stick_down,
    pad_stick_left,
    pad_stick_right,
    pad_control_count
};
constexpr uint8_t no_pad_key = 0xFF;
// What a control does while held: joystick pins (joystick_pin bits) and an MSX key ((row << 4) |
// bit, or `no_pad_key`). A map gives one only of the two.
struct pad_action {
    uint8_t pins = 0;
    uint8_t key = no_pad_key;
    bool operator==(const pad_action&) const = default;
};
using pad_map = std::array<pad_action, pad_control_count>;

// A: trigger A, B: trigger B, X: SPACE, Y: RETURN, Back: STOP, Start: F1, LB F2, RB F3, LT F4,
// RT F5, the d-pad and the stick the directions, Guide and the stick presses nothing.
pad_map default_pad_map();
// "A", "START", "UP" (the d-pad), "STICK-UP"...; empty for a number that is no control.
std::string_view pad_control_name(int control);
// The control of a name (any letter case), or -1.
int pad_control_by_name(std::string_view name);
// "TRIGGER-A", "JOY-UP", an MSX key's name ("F1", "SPACE") or "NONE".
std::string pad_action_name(const pad_action& action);
std::optional<pad_action> pad_action_by_name(std::string_view name);
// Every action's name, "NONE" first, then the joystick's, then the MSX keys.
std::vector<std::string> pad_action_names();
// A map as text, "A=TRIGGER-A B=TRIGGER-B X=SPACE ...", and back: controls not named keep their
// defaults; false with `error` (naming the entry) on a control or action it does not know.
std::string pad_map_text(const pad_map& map);
bool parse_pad_map(std::string_view text, pad_map& map, std::string& error);
// Adds what `control` does while held to `pins` and to the held keys `rows` (set = held).
void press_pad_control(const pad_map& map, int control, uint8_t& pins, uint8_t rows[16]);

// ---- Firmware ------------------------------------------------------------------------------

// Where firmware comes from; empty strings mean "search the usual places".
struct firmware_options {
    std::string main_rom_path;
    std::string disk_rom_path;
};

// What `load_firmware` found. `ok` is false only when no usable main ROM exists.
struct firmware_result {
    bool ok = false;
    std::string main_rom_file;  // the file loaded
    std::string disk_rom_file;  // empty when no disk ROM was found
    std::string error;          // why the main ROM could not be loaded
    std::string notice;         // e.g. "no disk ROM found ..." (slot 3 then stays empty)
    // A firmware file the user named that could not be used (slot 3 then stays empty); front
    // ends show it, since the user expects the drive.
    std::string warning;
};

// Loads the main ROM (explicit path, KELVO_MAIN_ROM, $XDG_DATA_HOME/kelvo/main.rom, C-BIOS) and
// the disk ROM (explicit path, KELVO_DISK_ROM, $XDG_DATA_HOME/kelvo/disk.rom) into the machine.
// A wrong-size file is refused with a message naming it and its size; a default place that
// cannot be read is passed over for the next.
firmware_result load_firmware(const firmware_options& options);

// ---- Command-line options both programs take ---------------------------------------------

// What the options below set; each program's own options extend it.
struct common_options {
    std::string main_rom;               // --main-rom FILE or --main-rom=FILE
    std::string disk_rom;               // --disk-rom FILE or --disk-rom=FILE
    std::optional<mapper_type> mapper;  // --mapper TYPE or --mapper=TYPE; without it, a guess
    std::string cartridge;              // --rom FILE or -rom0 FILE; the last one given wins
    std::string disk;                   // --disk FILE|DIR or -diskA FILE|DIR; the last one wins
    bool slow = false;                  // -slow, --slow or /slow (the one-dash forms any case)
    std::optional<Timing> timing;       // --timing spec|ntsc|pal or --timing=...; none: spec
    bool help = false;                  // --help or -h
};

// Takes args[i], and the value after it (moving `i` on), when it is one of the options above:
// 1 when taken, 0 when it is none of them, -1 when its value is missing or bad (`error` then
// says which option and why, in one line). The one-dash switches of the setup program's file
// associations (-rom0, -diskA, -slow) also come with '/' and in any letter case.
int take_common_option(const std::vector<std::string>& args, size_t& i, common_options& out,
                       std::string& error);
// Whether `arg` is the switch `name` (lower case, without its '-') in the setup program's forms:
// "-name" or "/name", any letter case.
bool is_switch(const std::string& arg, const char* name);

// ---- Starting the machine --------------------------------------------------------------------

struct boot_options {
    firmware_options firmware = {};
    HostServices* host = nullptr;  // installed first when given
    int depth = 0;                 // the surface's bits per pixel (16 or 32); 0 leaves it
    // Puts the whole machine back to its program-start values first. A front end whose host
    // already ticks (the desktop window) resets before it starts the host instead.
    bool reset = true;
    bool slow = false;                            // the slow drawing setting, before power-on
    std::optional<Timing> timing = std::nullopt;  // selected before power-on when given
    // False keeps the main ROM installed before (a reset leaves it) and reads no file, for
    // programs that restart the machine thousands of times; a reset forgets the disk ROM.
    bool read_firmware = true;
};

// The start every front end makes: installs the host, sets the pixel depth, resets the machine,
// applies the slow setting and the timing, loads the default key map and the firmware, and powers on. When the
// firmware cannot be loaded the machine stays off and the result's `error` says why.
firmware_result boot_machine(const boot_options& options);

// ---- A host without a window ---------------------------------------------------------------

// Host services without a window: the surface lives in memory, keys are set by the caller, and
// status texts, repaint requests and messages are recorded for whoever asks. Used by the tests,
// the benchmarks and kelvo-run.
class HeadlessHost : public HostServices {
public:
    // `depth` is 16 or 32 bits per pixel; the row pitch is the width in bytes.
    explicit HeadlessHost(int depth = 32);

    bool lock_surface(surface_lock& lock) override;
    void unlock_surface() override;
    void present() override { ++frames_presented; }
    bool read_key_state(uint8_t keys[256]) override;
    void acquire_keyboard() override { acquire_requests++; }
    void post_status_text(int panel, const std::string& text) override;
    void request_debugger_repaint() override { ++repaint_requests; }
    rgb_colour face_colour() override { return face; }
    // Keeps the samples while `record_sound` is set.
    void play_sound(const int16_t* samples, int count) override;

    // Key state by DIK_ code: down or up (only while the keyboard counts as acquired).
    void set_key(uint8_t code, bool down);
    void release_all_keys();

    int depth() const { return depth_; }
    int pitch() const { return pitch_; }
    // The surface's bytes (valid between frames).
    const uint8_t* pixels() const { return surface_.data(); }
    uint8_t* pixels() { return surface_.data(); }
    // The pixel at (x, y) as 0x00RRGGBB, whatever the depth.
    uint32_t pixel_rgb(int x, int y) const;
    // Writes the surface as a PNG; false with `error` set when the file cannot be written.
    bool write_png(const std::string& path, std::string& error) const;

    std::string status_text(int panel);
    // Hands over the samples kept since the last call.
    std::vector<int16_t> take_sound();

    std::atomic<bool> lock_fails{false};        // make lock_surface fail, as a lost surface does
    std::atomic<bool> keyboard_acquired{true};  // a read fails while this is false
    std::atomic<bool> record_sound{false};
    std::atomic<int> frames_presented{0};
    std::atomic<int> repaint_requests{0};
    std::atomic<int> acquire_requests{0};
    rgb_colour face{212, 208, 200};

private:
    int depth_;
    int pitch_;
    std::vector<uint8_t> surface_;
    std::mutex surface_mutex_;
    std::mutex text_mutex_;
    std::string status_[5];
    std::vector<int16_t> sound_;
    uint8_t keys_[256] = {};
};

// ---- PNG files -----------------------------------------------------------------------------

// An RGB picture: `width` x `height` pixels, three bytes each, rows top to bottom.
struct rgb_picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Writes `picture` as a PNG file; false with `error` set (naming the file) when it cannot.
bool write_png_file(const std::string& path, const rgb_picture& picture, std::string& error);
// Reads any PNG file (palette, grey, 16-bit and alpha are converted; alpha is dropped over black);
// false with `error` set when it cannot be read or is not a PNG.
bool read_png_file(const std::string& path, rgb_picture& picture, std::string& error);

// ---- Archives ------------------------------------------------------------------------------

enum class image_kind { unknown, cartridge, disk };

// The largest cartridge image any cartridge type takes (a 2 MB MegaROM).
constexpr size_t largest_cartridge_size = 2 * 1024 * 1024;

// What a file name says: .rom, .mx1, .mx2 a cartridge; .dsk a disk image (any letter case).
image_kind image_kind_of_name(std::string_view name);
// The most bytes an image of `kind` can have; for unknown, the larger of the two.
size_t largest_image_size(image_kind kind);
// "cartridge (.rom)" or "disk image (.dsk)", for messages.
std::string image_kind_text(image_kind kind);

// Whether the name is that of an archive read here: .zip or .gz, any letter case.
bool is_archive_name(std::string_view path);

struct archive_member {
    std::string name;  // the path inside the archive; for .gz the archive's own name less ".gz"
    image_kind kind;   // by the name; unknown for other files
    // A zip may hold several members of one name: 1 for the first, 2 for the second, ...
    int occurrence = 1;
};

// The member as the user names it: "NAME", or "NAME#2" for the second member of that name.
std::string member_label(const archive_member& member);

// What an archive holds. On failure `message` names the archive and the reason.
struct archive_listing {
    bool ok = false;
    std::string message;
    std::vector<archive_member> members;  // regular files, in archive order
    bool single_stream = false;           // a .gz: one member whatever its name says
};

// Lists the regular files of `archive` (directories and links left out).
archive_listing list_archive_images(const std::filesystem::path& archive);

// The members that can be loaded as `wanted` (unknown: as either kind). A .gz's one member
// counts as the wanted kind when its name says nothing.
std::vector<archive_member> images_of_kind(const archive_listing& listing, image_kind wanted);

// The member to load without asking anyone: the one named `name` (compared exactly, then
// ignoring letter case; "NAME#2" is the second of that name, as `member_label` shows it) or, when `name` is empty, the only image of `wanted`. False with `error`
// naming the archive and the reason (none, several, no such member).
bool choose_member(const std::filesystem::path& archive, const archive_listing& listing,
                   image_kind wanted, const std::string& name, archive_member& chosen,
                   std::string& error);

// A member read into memory, or why not (`message` names the archive, the member and the reason).
struct archive_image {
    bool ok = false;
    std::string message;
    std::vector<uint8_t> bytes;
    std::string name;  // the member's path inside the archive, when ok
};

// Reads member `name` of `archive` (the `occurrence`th of that name); refuses it as soon as it
// passes `limit` bytes.
archive_image read_archive_member(const std::filesystem::path& archive, const std::string& name,
                                  size_t limit, int occurrence = 1);

// For front ends that cannot ask the user: lists `archive`, chooses as choose_member does and
// reads the choice, at most the largest image of its kind.
archive_image read_archive_image(const std::filesystem::path& archive, const std::string& member,
                                 image_kind wanted);

// "FILE.zip:MEMBER" split at the first ".zip:" or ".gz:"; a text without one, or one that names
// an existing file as a whole, is all archive (or plain file) and no member.
struct archive_path {
    std::string file;
    std::string member;
};
archive_path split_archive_path(const std::string& text);

}  // namespace kelvo
