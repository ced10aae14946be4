// Save states: each device's record field by field into its chunk, and back through a scratch
// copy that replaces the machine only once the whole file has passed its checks.
#include "machine/save_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <nettle/sha2.h>

#include "disk/disk.h"
#include "files/files.h"
#include "keyboard/keyboard.h"
#include "machine/chunk_file.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "sound/sound.h"
#include "video/video.h"
#include "z80/z80.h"

namespace kelvo {

namespace {

constexpr std::string_view state_magic = "KELVOSTA";

// Each record's field list is beside its struct; the same list serves both directions (`f`
// writes or reads each field in turn). This file keeps the order of the chunks.

template <class T>
constexpr bool is_std_array = false;
template <class T, size_t N>
constexpr bool is_std_array<std::array<T, N>> = true;

struct field_writer {
    chunk_writer& out;
    template <class T>
    void operator()(const T& value) {
        if constexpr (std::is_array_v<T> || is_std_array<T>) {
            for (const auto& element : value) (*this)(element);
        } else if constexpr (std::is_same_v<T, bool>) {
            out.put<uint8_t>(value ? 1 : 0);
        } else if constexpr (std::is_enum_v<T>) {
            out.put(static_cast<std::underlying_type_t<T>>(value));
        } else {
            out.put(value);
        }
    }
};

// Fields past the chunk's end keep the value they had (the power-on one).
struct field_reader {
    chunk_reader& in;
    template <class T>
    void operator()(T& value) {
        if constexpr (std::is_array_v<T> || is_std_array<T>) {
            for (auto& element : value) (*this)(element);
        } else if constexpr (std::is_same_v<T, bool>) {
            uint8_t byte = value;
            in.get(byte);
            value = byte != 0;
        } else if constexpr (std::is_enum_v<T>) {
            auto raw = static_cast<std::underlying_type_t<T>>(value);
            in.get(raw);
            value = static_cast<T>(raw);
        } else {
            in.get(value);
        }
    }
};

template <class Fields>
chunk make_chunk(const char (&name)[5], Fields&& fields) {
    chunk_writer w;
    field_writer f{w};
    fields(f);
    chunk c{{name[0], name[1], name[2], name[3]}, std::move(w.data)};
    return c;
}

// Reads the chunk `name` into the record through `fields`, when the file has it.
template <class Fields>
void read_chunk(const chunk_file& file, const char* name, Fields&& fields) {
    if (const chunk* c = file.find(name)) {
        chunk_reader r(c->data);
        field_reader f{r};
        fields(f);
    }
}

// What the machine is made of that a state names but does not hold.
struct identity {
    sha256_hash main_rom{};
    // Not saved: the main ROM with its character tables as they are now, which older states
    // named (they kept no tables of their own).
    sha256_hash main_rom_now{};
    bool disk_rom = false;
    sha256_hash disk_rom_digest{};
    bool cartridge = false;
    sha256_hash cartridge_digest{};
    uint32_t cartridge_size = 0;
    mapper_type type = mapper_type::plain;
    std::string cartridge_name;
};

identity identity_now() {
    identity id;
    id.main_rom = installed_firmware.main_rom_digest;
    id.main_rom_now = sha256_of(main_rom);
    id.disk_rom = disk_rom_present();
    if (id.disk_rom) id.disk_rom_digest = installed_firmware.disk_rom_digest;
    id.cartridge = cartridge_size() != 0;
    if (id.cartridge) {
        id.cartridge_digest = sha256_of(cartridge_bytes().first(cartridge_size()));
        id.cartridge_size = static_cast<uint32_t>(cartridge_size());
        id.type = cartridge.type;
        id.cartridge_name = cartridge_name();
    }
    return id;
}

template <class F>
void identity_fields(F& f, identity& id) {
    f(id.main_rom), f(id.disk_rom), f(id.disk_rom_digest), f(id.cartridge), f(id.cartridge_digest);
    f(id.cartridge_size), f(id.type);
}

std::string short_digest(const sha256_hash& digest) { return hex_text(digest).substr(0, 12); }

std::string cartridge_text(const identity& id) {
    if (!id.cartridge) return "no cartridge";
    std::string text = id.cartridge_name.empty()
                           ? "a cartridge"
                           : "the cartridge \"" + printable_text(id.cartridge_name) + "\"";
    return text + " (" + std::to_string(id.cartridge_size / 1024) + " KB, SHA-256 " +
           short_digest(id.cartridge_digest) + "...)";
}

// Empty when the machine is made as the state says; otherwise what differs, for the user.
std::string identity_difference(const identity& saved, const identity& now) {
    if (saved.main_rom != now.main_rom && saved.main_rom != now.main_rom_now)
        return "it was made with another main ROM (SHA-256 " + short_digest(saved.main_rom) +
               "..., this one is " + short_digest(now.main_rom) + "...)";
    if (saved.disk_rom != now.disk_rom)
        return saved.disk_rom ? "it was made with a disk ROM, and none is loaded now"
                              : "it was made without a disk ROM, and one is loaded now";
    if (saved.disk_rom && saved.disk_rom_digest != now.disk_rom_digest)
        return "it was made with another disk ROM (SHA-256 " + short_digest(saved.disk_rom_digest) +
               "...)";
    if (saved.cartridge != now.cartridge || saved.cartridge_digest != now.cartridge_digest ||
        saved.cartridge_size != now.cartridge_size)
        return "it was made with " + cartridge_text(saved) + ", and " + cartridge_text(now) +
               " is inserted";
    if (saved.cartridge && saved.type != now.type)
        return "it was made with the cartridge as " +
               std::string(saved.type <= mapper_type::konami_scc ? mapper_display_name(saved.type)
                                                                 : "an unknown type") +
               ", and it is inserted as " + mapper_display_name(now.type);
    return {};
}

// The machine being loaded, built aside from the running one.
struct machine_copy {
    CpuState cpu{};
    SlotState slots{};
    CartridgeState cart{};
    VdpState video{};
    KeyboardState keys{};
    FdcState floppy{};
    PsgState sound{};
    psg_step_timing steps{};
    MouseState mouse_device{};
    FrameState frame{};
    Timing timing = Timing::spec;
    std::vector<uint8_t> memory, video_memory;
    // The character tables to put into the main ROM; none: they stay as they are.
    std::optional<std::array<uint8_t, character_tables_size>> tables;
    // The disk: kept as it is, or replaced by `disk_bytes` (null: no disk) from `disk_from`.
    bool keep_disk = false;
    std::unique_ptr<uint8_t[]> disk_bytes;
    size_t disk_size = 0;
    disk_source disk_from;
};

// Why a record cannot be what a machine leaves between frames; empty when it can. Values the
// devices index with are refused, so a hostile file reads no memory outside a table.
std::string record_problem(const machine_copy& m) {
    const CpuState& c = m.cpu;
    // IFF2 is never clear while IFF1 is set: EI, DI and an acceptance set or clear both, and
    // RETN copies IFF2 into IFF1.
    if (c.interrupt_mode > 2 || c.interrupts_enabled > 1 || c.halted > 1 || c.after_ei > 1 ||
        c.r_bit7 & 0x7F || c.iff2_differs > 1 || (c.iff2_differs && c.interrupts_enabled) ||
        c.q_is_f > 1)
        return "the processor's record";
    if (!valid_slice_length(c.slice_length) || c.cycle_balance < -c.slice_length - 100 ||
        c.cycle_balance > 1'000'000)
        return "the processor's timing";
    if (m.cart.type > mapper_type::konami_scc) return "the cartridge's type";
    for (int i = 0; i < 5; ++i)
        if (m.cart.scc.position[i] > 31 || m.cart.scc.period[i] > 0xFFF ||
            m.cart.scc.volume[i] > 15)
            return "the SCC's record";
    if (m.cart.scc.clock_phase >= scc_sample_rate) return "the SCC's record";
    if (m.video.vram_address > vram_address_mask) return "the VDP's record";
    if (m.keys.key_row_select != (m.keys.ppi_port_c & 0x0F)) return "the keyboard's record";
    const PsgState& p = m.sound;
    if (p.selected > 15 || p.env_step < 0 || p.env_step > 15 ||
        (p.env_attack != 0 && p.env_attack != 15) || p.env_volume > 15 || p.lfsr == 0 ||
        p.lfsr >= (1u << 17) || p.noise_out > 1 || p.key_click > 1 || p.tone_out[0] > 1 ||
        p.tone_out[1] > 1 || p.tone_out[2] > 1 || p.env_hold > 1 || p.env_alternate > 1 ||
        p.env_holding > 1)
        return "the PSG's record";
    for (unsigned r = 0; r < 16; ++r)
        if (p.regs[r] & ~psg_register_mask(r)) return "the PSG's registers";
    if (m.timing > last_timing) return "the machine's timing";
    const auto fewest = static_cast<int32_t>(
        psg_steps_x1000_for(int64_t{lines_per_frame(m.timing)} * line_tstates) / 1000);
    if (m.steps.frame_steps < fewest || m.steps.frame_steps > fewest + 1 ||
        m.steps.phase_x1000 < 0 || m.steps.phase_x1000 > 999)
        return "the PSG's step clock";
    if (m.frame.current_line < 0 || m.frame.current_line > 255) return "the frame position";
    const MouseState& r = m.mouse_device;
    if (r.port > 2 || r.nibble > 3 || std::abs(r.pending_x) > mouse_pending_limit ||
        std::abs(r.pending_y) > mouse_pending_limit || r.last_strobe < -2 * mouse_idle_tstates ||
        r.last_strobe > 100'000'000)
        return "the mouse's record";
    return {};
}

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// The disk the state names, into `m`; false with `error` when it cannot be had.
bool take_disk(const chunk* c, machine_copy& m, std::string& error) {
    if (!c) {
        m.disk_from = {};
        return true;  // no record of a disk: the drive as at power-on, empty
    }
    chunk_reader r(c->data);
    uint8_t origin = 0;
    sha256_hash digest{};
    std::string path;
    if (!r.get(origin) || origin > static_cast<uint8_t>(disk_origin::bytes) ||
        !r.get_bytes(digest) || !r.get_text(path, 4096)) {
        error = "the file is damaged (the disk's record)";
        return false;
    }
    m.disk_from = {static_cast<disk_origin>(origin), path};
    if (m.disk_from.origin == disk_origin::none) return true;

    if (m.disk_from.origin == disk_origin::mounted) {
        auto image = std::make_unique<uint8_t[]>(disk_image_size);
        if (!r.get_bytes({image.get(), disk_image_size}) ||
            sha256_of({image.get(), disk_image_size}) != digest) {
            error = "the file is damaged (the mounted folder's image)";
            return false;
        }
        m.disk_bytes = std::move(image);
        m.disk_size = disk_image_size;
        return true;
    }
    if (disk_image && sha256_of({disk_image, disk_image_length}) == digest) {
        m.keep_disk = true;
        return true;
    }
    // The path is the file's word, not the user's: it is never opened, and only its last part
    // is shown, so that a state cannot make Kelvo read or describe a file the user did not name.
    const std::string file_name = std::filesystem::path(path).filename().string();
    const std::string wanted = file_name.empty()
                                   ? "the disk it was made with"
                                   : "the disk " + in_quotes(printable_text(file_name));
    error = "it needs " + wanted + " (SHA-256 " + short_digest(digest) +
            "...) in drive A:; insert it first";
    return false;
}

// The main ROM's character tables as the state had them, into `m`; false with `error` when the
// record does not fit this firmware. A state from before they were kept had the tables of the
// firmware as installed, unless it names the edited ROM.
bool take_character_tables(const chunk* c, const identity& saved, machine_copy& m,
                           std::string& error) {
    const std::optional<size_t> offset = character_tables_offset();
    if (!c) {
        if (offset && saved.main_rom == installed_firmware.main_rom_digest) {
            m.tables.emplace();
            std::memcpy(m.tables->data(), installed_firmware.installed_tables,
                        character_tables_size);
        }
        return true;
    }
    chunk_reader r(c->data);
    uint32_t at = 0;
    std::array<uint8_t, character_tables_size> tables{};
    if (!r.get(at) || !r.get_bytes(tables) || !offset || at != *offset) {
        error = "the file is damaged (the keyboard's character tables)";
        return false;
    }
    m.tables = tables;
    return true;
}

bool take_memory(const chunk_file& file, const char* name, std::vector<uint8_t>& target,
                 std::string& error) {
    const chunk* c = file.find(name);
    if (!c) return true;
    if (c->data.size() != target.size()) {
        error = "the file is damaged (" + std::string(name, 4) + " is " +
                std::to_string(c->data.size()) + " bytes)";
        return false;
    }
    target = c->data;
    return true;
}

// Power-on RAM, as `power_on` leaves it.
std::vector<uint8_t> power_on_ram() {
    std::vector<uint8_t> memory(sizeof(ram));
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = (i & 2) ? 0xFF : 0x00;
    return memory;
}

// The records of the running machine, in file order: the chunks a state and a snapshot share.
void append_record_chunks(std::vector<chunk>& chunks) {
    chunks.push_back(make_chunk("CPU ", [](auto& f) { cpu_fields(f, cpu_state); }));
    chunks.push_back(make_chunk("SLOT", [](auto& f) { slot_fields(f, slot_state); }));
    chunks.push_back(make_chunk("CART", [](auto& f) { cartridge_fields(f, cartridge); }));
    chunks.push_back({{'R', 'A', 'M', ' '}, {std::begin(ram), std::end(ram)}});
    chunks.push_back({{'V', 'R', 'A', 'M'}, {std::begin(vdp.vram), std::end(vdp.vram)}});
    chunks.push_back(make_chunk("VDP ", [](auto& f) { vdp_fields(f, vdp); }));
    chunks.push_back(make_chunk("KEYS", [](auto& f) { keyboard_fields(f, keyboard); }));
    chunks.push_back(make_chunk("FDC ", [](auto& f) { fdc_fields(f, fdc); }));
    psg_step_timing steps = psg_step_timing_now();
    chunks.push_back(make_chunk("PSG ", [&](auto& f) { psg_fields(f, psg, steps); }));
    chunks.push_back(make_chunk("FRAM", [](auto& f) { frame_fields(f, frame_state); }));
    Timing timing = machine_timing();
    chunks.push_back(make_chunk("TIME", [&](auto& f) { f(timing); }));
    // Only a machine that has seen a mouse has one to keep; states without stay as they were.
    if (mouse != MouseState{})
        chunks.push_back(make_chunk("MOUS", [](auto& f) { mouse_fields(f, mouse); }));
    if (const std::optional<size_t> offset = character_tables_offset()) {
        chunk_writer tables;
        tables.put(static_cast<uint32_t>(*offset));
        tables.put_bytes({main_rom + *offset, character_tables_size});
        chunks.push_back({{'C', 'H', 'R', 'S'}, std::move(tables.data)});
    }
}

// A fresh copy to read records into: the power-on values of the fields a file may lack.
void start_copy(machine_copy& m) {
    m.cpu.sp = 0xFFFF;
    m.cpu.io_byte = 0xFF;
    m.cart = cartridge_power_on(cartridge.type);
    m.memory = power_on_ram();
    m.video_memory.assign(sizeof(vdp.vram), 0);
}

// Reads the device records, RAM and video memory of `file` into `m`; false with `error`.
bool read_records(const chunk_file& file, machine_copy& m, std::string& error) {
    read_chunk(file, "TIME", [&](auto& f) { f(m.timing); });
    // A tick's first steps at the state's timing, for a file without the PSG's record.
    const int64_t steps_x1000 =
        m.timing > last_timing
            ? psg_steps_per_frame_x1000
            : psg_steps_x1000_for(int64_t{lines_per_frame(m.timing)} * line_tstates);
    m.steps = {static_cast<int32_t>(steps_x1000 / 1000), static_cast<int32_t>(steps_x1000 % 1000)};
    read_chunk(file, "CPU ", [&](auto& f) { cpu_fields(f, m.cpu); });
    read_chunk(file, "SLOT", [&](auto& f) { slot_fields(f, m.slots); });
    read_chunk(file, "CART", [&](auto& f) { cartridge_fields(f, m.cart); });
    read_chunk(file, "VDP ", [&](auto& f) { vdp_fields(f, m.video); });
    read_chunk(file, "KEYS", [&](auto& f) { keyboard_fields(f, m.keys); });
    read_chunk(file, "FDC ", [&](auto& f) { fdc_fields(f, m.floppy); });
    read_chunk(file, "PSG ", [&](auto& f) { psg_fields(f, m.sound, m.steps); });
    read_chunk(file, "FRAM", [&](auto& f) { frame_fields(f, m.frame); });
    read_chunk(file, "MOUS", [&](auto& f) { mouse_fields(f, m.mouse_device); });
    if (!take_memory(file, "RAM ", m.memory, error) ||
        !take_memory(file, "VRAM", m.video_memory, error))
        return false;
    if (const std::string problem = record_problem(m); !problem.empty()) {
        error = "the file is damaged (" + problem + " holds values no machine has)";
        return false;
    }
    if (m.cart.type != cartridge.type) {
        error = "the file is damaged (the cartridge's type)";
        return false;
    }
    return true;
}

// The machine becomes the copy's records (the disk and the breakpoint stay as they are).
void install_records(machine_copy& m) {
    m.cpu.breakpoint = cpu_state.breakpoint;
    m.cpu.breakpoint_hit = 0;
    cpu_state = m.cpu;
    restore_cartridge_state(m.cart);
    select_slots(m.slots.primary_slot_register);
    std::memcpy(ram, m.memory.data(), sizeof(ram));
    std::memcpy(m.video.vram, m.video_memory.data(), sizeof(m.video.vram));
    vdp = m.video;
    keyboard = m.keys;
    fdc = m.floppy;
    psg = m.sound;
    mouse = m.mouse_device;
    // The timing first: it sets the sound's frame length, against which the step clock is taken.
    select_timing(m.timing);
    set_psg_step_timing(m.steps);
    // The fields `frame_fields` lists; the others are the host surface's and stay.
    frame_state.current_line = m.frame.current_line;
    if (m.tables)
        std::memcpy(main_rom + *character_tables_offset(), m.tables->data(), m.tables->size());
}

}  // namespace

sha256_hash sha256_of(std::span<const uint8_t> bytes) {
    sha256_ctx context;
    nettle_sha256_init(&context);
    nettle_sha256_update(&context, bytes.size(), bytes.data());
    sha256_hash digest;
    nettle_sha256_digest(&context, digest.size(), digest.data());
    return digest;
}

std::string hex_text(const sha256_hash& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::vector<uint8_t> save_machine_state() {
    chunk_file file;
    file.major = state_format_major;
    file.minor = state_format_minor;
    file.program_version = KELVO_VERSION;

    identity id = identity_now();
    chunk roms = make_chunk("ROMS", [&](auto& f) { identity_fields(f, id); });
    chunk_writer name;
    name.put_text(id.cartridge_name);
    roms.data.insert(roms.data.end(), name.data.begin(), name.data.end());
    file.chunks.push_back(std::move(roms));

    append_record_chunks(file.chunks);

    chunk_writer disk;
    const disk_source& source = installed_disk_source();
    const disk_origin origin = disk_image ? source.origin : disk_origin::none;
    disk.put(static_cast<uint8_t>(origin));
    const std::span<const uint8_t> image =
        disk_image ? std::span<const uint8_t>(disk_image, disk_image_length)
                   : std::span<const uint8_t>();
    disk.put_bytes(sha256_of(image));
    disk.put_text(origin == disk_origin::file || origin == disk_origin::mounted ? source.path
                                                                                : std::string());
    if (origin == disk_origin::mounted) disk.put_bytes(image);
    file.chunks.push_back({{'D', 'I', 'S', 'K'}, std::move(disk.data)});

    return write_chunk_file(state_magic, file);
}

namespace {

state_result load_state_bytes(std::span<const uint8_t> bytes, const std::string& name) {
    const std::string refused = "Cannot load the state " + in_quotes(name) + ": ";
    chunk_file file;
    std::string error;
    if (!read_chunk_file(bytes, state_magic, state_format_major, file, error)) {
        if (error == "it is not a file of this kind") error = "it is not a Kelvo state file";
        return {false, refused + error + "."};
    }

    const chunk* roms = file.find("ROMS");
    if (!roms)
        return {false, refused + "it does not say which firmware and cartridge it was made with."};
    identity saved;
    chunk_reader roms_reader(roms->data);
    field_reader roms_fields{roms_reader};
    identity_fields(roms_fields, saved);
    if (!roms_reader.get_text(saved.cartridge_name, 4096))
        return {false, refused + "the file is damaged (the firmware's record)."};
    if (const std::string difference = identity_difference(saved, identity_now());
        !difference.empty())
        return {false, refused + difference + "."};

    machine_copy m;
    start_copy(m);
    if (!read_records(file, m, error) ||
        !take_character_tables(file.find("CHRS"), saved, m, error) ||
        !take_disk(file.find("DISK"), m, error))
        return {false, refused + error + "."};

    // Everything is checked: the machine becomes the copy, and nothing below can fail.
    install_records(m);
    if (!m.keep_disk) {
        install_disk_image(std::move(m.disk_bytes), m.disk_size);
        if (disk_image) set_disk_source(m.disk_from);
    }
    return {true, {}};
}

}  // namespace

state_result load_machine_state(std::span<const uint8_t> bytes, const std::string& name) {
    return load_state_bytes(bytes, name);
}

namespace {

mode_t current_umask() {
    // Linux tells the umask without changing it; setting it to read it back would, for a moment,
    // let another thread create a file with no mask at all.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

}  // namespace

bool write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                           std::string& error) {
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write " + in_quotes(path.string()) + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    int failure = 0;
    while (done < bytes.size() && !failure) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno != EINTR) failure = errno;
        if (put > 0) done += static_cast<size_t>(put);
    }
    if (!failure && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && !failure) failure = errno;
    // A fresh temporary is private to its owner; the file gets the mode any new file of the
    // user gets (0666 less the umask), never more.
    if (!failure && fchmodat(AT_FDCWD, temporary.c_str(), 0666 & ~current_umask(), 0) != 0)
        failure = errno;
    if (!failure && std::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure) {
        unlink(temporary.c_str());
        error = "cannot write " + in_quotes(path.string()) + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

state_result save_state_file(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = save_machine_state();
    std::string error;
    if (!write_file_atomically(path, bytes, error))
        return {false, "Cannot save the state: " + error + "."};
    return {true, {}};
}

state_result load_state_file(const std::filesystem::path& path) {
    const file_read_result file = read_host_file(path.native(), largest_state_file, "state");
    if (!file.ok) return {false, file.message};
    return load_machine_state(file.bytes, path.string());
}

}  // namespace kelvo

namespace kelvo {

void save_machine_snapshot(std::vector<uint8_t>& out) {
    std::vector<chunk> chunks;
    append_record_chunks(chunks);
    out.clear();
    chunk_writer header;
    for (const chunk& c : chunks) {
        header.data.clear();
        header.put_bytes({reinterpret_cast<const uint8_t*>(c.name.data()), c.name.size()});
        header.put(static_cast<uint32_t>(c.data.size()));
        out.insert(out.end(), header.data.begin(), header.data.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
}

bool load_machine_snapshot(std::span<const uint8_t> bytes) {
    // Kept between calls, so that a snapshot loaded every frame allocates nothing: only the
    // machine's owner loads one, never two threads at once.
    static chunk_file file;
    static machine_copy m;
    size_t count = 0;
    chunk_reader r(bytes);
    while (r.left() > 0) {
        if (count == file.chunks.size()) file.chunks.emplace_back();
        chunk& c = file.chunks[count++];
        uint32_t size = 0;
        if (!r.get_bytes({reinterpret_cast<uint8_t*>(c.name.data()), c.name.size()}) ||
            !r.get(size) || size > r.left())
            return false;
        c.data.resize(size);
        r.get_bytes(c.data);
    }
    file.chunks.resize(count);
    // Every field comes from the snapshot: the records start fresh only for tidiness, and
    // memory without its chunk is refused rather than filled.
    if (!file.find("RAM ") || !file.find("VRAM")) return false;
    m.cpu = CpuState{};
    m.slots = SlotState{};
    m.cart = cartridge_power_on(cartridge.type);
    m.keys = KeyboardState{};
    m.floppy = FdcState{};
    m.sound = PsgState{};
    m.memory.resize(sizeof(ram));
    m.video_memory.resize(sizeof(vdp.vram));
    m.tables.reset();
    std::string error;
    if (!read_records(file, m, error)) return false;
    if (const chunk* tables = file.find("CHRS");
        tables && !take_character_tables(tables, identity{}, m, error))
        return false;
    install_records(m);
    return true;
}

}  // namespace kelvo
