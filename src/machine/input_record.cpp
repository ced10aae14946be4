// Recording the machine's inputs per frame and playing them back.
#include "machine/input_record.h"

#include <cstring>

#include "disk/disk.h"
#include "files/files.h"
#include "keyboard/keyboard.h"
#include "memory/memory.h"
#include "sound/sound.h"
#include "z80/z80.h"

namespace kelvo {

namespace {

// The magic written by `write_chunk_file` and checked by `read_chunk_file`; `start` refuses a file
// whose magic differs.
constexpr std::string_view recording_magic = "KELVOREC";

// Each event in the EVNT chunk is a uint32 frame number, then one of these kind bytes, then the
// kind's payload. The values are stored in files, so renumbering them would make existing
// recordings read as other events.
enum event_kind : uint8_t {
    keys_changed = 1,
    joystick_changed = 2,
    cartridge_changed = 3,
    disk_changed = 4,
    clock_changed = 5,
    machine_edited_event = 6,
    // As disk_changed, with a 360 KB single-sided image.
    single_sided_disk_changed = 7,
    // The machine's timing (a byte, `Timing`).
    timing_changed = 8,
    // The mouse's port (0 none, 1, 2) and the frame's movement (dx, dy): in the frames after it
    // the mouse stays on that port and does not move.
    mouse_changed = 9,
};

// The bytes of the image a disk event carries.
size_t disk_event_size(uint8_t kind) {
    // Every kind other than the single-sided one takes the full image size, which is what
    // `disk_changed` needs.
    return kind == single_sided_disk_changed ? single_sided_disk_image_size : disk_image_size;
}

// Largest bytes of one memory edit: the whole RAM.
constexpr uint32_t largest_memory_edit = 65536;

// A machine edit's bytes after its kind: the address and bytes of a memory edit, a state's
// bytes, nothing for the resets. Reads one into `edit` (its bytes in `storage`).
bool read_edit(chunk_reader& r, machine_edit& edit, std::vector<uint8_t>& storage) {
    uint8_t kind = 0;
    // Kind bytes above `state` are refused before the cast, so `edit.kind` only takes values up to
    // `state`.
    if (!r.get(kind) || kind > static_cast<uint8_t>(machine_edit_kind::state)) return false;
    edit.kind = static_cast<machine_edit_kind>(kind);
    uint32_t size = 0;
    // Only memory edits carry an address, and only memory edits and states carry a size; for the
    // resets `size` stays 0 and no bytes are read. This layout must match what `machine_edited`
    // writes.
    switch (edit.kind) {
        case machine_edit_kind::ram:
        case machine_edit_kind::vram:
            // A memory edit larger than the whole RAM is taken as damage rather than allocated.
            if (!r.get(edit.address) || !r.get(size) || size > largest_memory_edit) return false;
            break;
        case machine_edit_kind::state:
            if (!r.get(size) || size > largest_recording_file) return false;
            break;
        default: break;
    }
    storage.resize(size);
    if (!r.get_bytes(storage)) return false;
    edit.bytes = storage;
    return true;
}

// The 16 rows of the keyboard matrix, copied so they can be compared whole with `!=` against the
// last frame's rows.
std::array<uint8_t, 16> rows_now() {
    std::array<uint8_t, 16> rows;
    std::memcpy(rows.data(), keyboard.key_rows, rows.size());
    return rows;
}

}  // namespace

// Snapshots the machine state and the inputs, media, clock and timing in force, so that only later
// changes become events. Media are tracked by the address of their buffers, so a change shows as a
// new buffer, not as changed content.
InputRecorder::InputRecorder()
    : start_(save_machine_state()),
      rows_(rows_now()),
      joystick_{joystick_pins[0].load(), joystick_pins[1].load()},
      cartridge_seen_(cartridge_bytes().data()),
      disk_seen_(disk_image),
      clock_seen_(cpu_state.slice_length),
      timing_seen_(machine_timing()) {
    begin_recording();
}

// Frame 0 always opens with a full keys event and a full joystick event, so a replay does not
// depend on the inputs the saved state happens to hold.
void InputRecorder::begin_recording() {
    // The first frame's inputs are written in full, whatever the state holds.
    events_.data.clear();
    events_.put(uint32_t{0});
    events_.put(uint8_t{keys_changed});
    events_.put_bytes(rows_);
    events_.put(uint32_t{0});
    events_.put(uint8_t{joystick_changed});
    events_.put_bytes(joystick_);
    frame_ = 0;
    frames_so_far_.store(0);
    marks_.clear();
    // The first mark's event offset lies after these two opening events, so a rewind to frame 0
    // keeps them.
    mark_frame();
}

// One mark per frame begun: the size of the event stream so far and the inputs in force, which a
// rewind restores so that later comparisons are made against the values of that frame.
void InputRecorder::mark_frame() {
    marks_.push_back({events_.data.size(),
                      rows_,
                      {joystick_[0], joystick_[1]},
                      clock_seen_,
                      timing_seen_,
                      mouse_port_});
    // At most `marks_kept` marks are kept; dropping the oldest limits how far back a rewind can
    // cut the recording instead of restarting it.
    if (marks_.size() > marks_kept) marks_.pop_front();
}

void InputRecorder::machine_rewound(int frames) {
    // `just_rewound_` is cleared by `frame_inputs`, so repeated steps with no frame between them
    // count once in `rewinds_`, while `frames_dropped_` adds up every step.
    if (ended_.load() || frames <= 0) return;
    // Steps back with no frame between them are one rewind.
    if (!just_rewound_) ++rewinds_;
    just_rewound_ = true;
    frames_dropped_ += static_cast<uint32_t>(frames);
    const int target = frame_ - frames;
    // The marks run up to `frame_`, one per frame.
    const int oldest_marked = frame_ - static_cast<int>(marks_.size()) + 1;
    if (target < oldest_marked) {
        // Back past the start: the recording starts again where the machine now is.
        start_ = save_machine_state();
        rows_ = rows_now();
        joystick_[0] = joystick_pins[0].load();
        joystick_[1] = joystick_pins[1].load();
        clock_seen_ = cpu_state.slice_length;
        timing_seen_ = machine_timing();
        mouse_port_ = 0;
        begin_recording();
        return;
    }
    // Each pop drops the mark of one frame. Because there are at least `frame_ - target + 1`
    // marks, the back mark afterwards is the one pushed as frame `target` began.
    while (frame_ > target) {
        marks_.pop_back();
        --frame_;
    }
    const frame_mark& mark = marks_.back();
    // That mark's offset is where the events of frame `target` would start, so this truncation
    // drops the events of `target` and every later frame.
    events_.data.resize(mark.events);
    rows_ = mark.rows;
    joystick_[0] = mark.joystick[0];
    joystick_[1] = mark.joystick[1];
    clock_seen_ = mark.clock;
    timing_seen_ = mark.timing;
    mouse_port_ = mark.mouse_port;
    frames_so_far_.store(frame_);
}

void InputRecorder::note_cartridge() {
    // The player reads a size of 0 as no cartridge, so an ejected cartridge is written with an
    // empty image.
    const std::span<const uint8_t> image = cartridge_bytes().first(cartridge_size());
    note_frame();
    events_.put(uint8_t{cartridge_changed});
    events_.put(static_cast<uint8_t>(cartridge.type));
    events_.put_text(cartridge_name());
    events_.put(static_cast<uint32_t>(image.size()));
    events_.put_bytes(image);
}

void InputRecorder::note_disk() {
    const disk_source& source = installed_disk_source();
    note_frame();
    // The kind is single-sided only when an image is present and its length matches the
    // single-sided size. With no image, the origin is written as `none` and no bytes follow, which
    // is what the player expects when the origin is 0.
    const bool single_sided = disk_image && disk_image_length == single_sided_disk_image_size;
    events_.put(single_sided ? uint8_t{single_sided_disk_changed} : uint8_t{disk_changed});
    events_.put(static_cast<uint8_t>(disk_image ? source.origin : disk_origin::none));
    events_.put_text(source.path);
    if (disk_image) events_.put_bytes({disk_image, disk_image_length});
}

// Writes the frame number that heads every event, taken from `frame_` before `frame_inputs`
// increments it.
void InputRecorder::note_frame() { events_.put(static_cast<uint32_t>(frame_)); }

bool InputRecorder::end_when_full(size_t events_before) {
    // The body of the file `recording` writes: up to four chunks of 8 bytes' header, the
    // end's count and the rewinds' note.
    const size_t body = 4 * 8 + start_.size() + events_.data.size() + 4 + 8;
    // Returns true only when the recording ended here; `frame_inputs` then neither counts nor
    // marks the frame.
    if (body <= largest_chunk_body) return false;
    events_.data.resize(events_before);
    length_ = frame_;
    end_reason_ = "the recording reached the largest size a replay reads (" +
                  std::to_string(largest_chunk_body / (1024 * 1024)) + " MB)";
    ended_.store(true);
    return true;
}

void InputRecorder::machine_edited(const machine_edit& edit) {
    if (ended_.load()) return;
    const size_t events_before = events_.data.size();
    // A cartridge ejected before a reset is gone when the reset comes.
    note_media();
    note_frame();
    events_.put(uint8_t{machine_edited_event});
    events_.put(static_cast<uint8_t>(edit.kind));
    // Resets carry only their kind, memory edits add an address, and every other kind carries a
    // size and its bytes.
    if (edit.kind == machine_edit_kind::ram || edit.kind == machine_edit_kind::vram)
        events_.put(edit.address);
    if (edit.kind != machine_edit_kind::reset && edit.kind != machine_edit_kind::power_cycle &&
        edit.kind != machine_edit_kind::processor_reset) {
        events_.put(static_cast<uint32_t>(edit.bytes.size()));
        events_.put_bytes(edit.bytes);
    }
    if (edit.kind == machine_edit_kind::state) {
        // The state brings its own media and clock: no change of them to note after it.
        cartridge_seen_ = cartridge_bytes().data();
        disk_seen_ = disk_image;
        clock_seen_ = cpu_state.slice_length;
        timing_seen_ = machine_timing();
    }
    // Its result is not needed here: `ended_` is set when the edit overflowed, and later calls
    // return at once.
    end_when_full(events_before);
}

void InputRecorder::left_frame_rhythm(const char* what, bool within_frame) {
    if (ended_.load()) return;
    // A frame cut short is not one of the recording's: it holds the frames before it.
    length_ = within_frame ? frame_ - 1 : frame_;
    end_reason_ = std::string(what) + ", which a replay cannot repeat";
    ended_.store(true);
}

void InputRecorder::note_media() {
    // Cartridges and disks change between frames; the change belongs to the frame that sees it.
    if (cartridge_bytes().data() != cartridge_seen_) {
        cartridge_seen_ = cartridge_bytes().data();
        note_cartridge();
    }
    if (disk_image != disk_seen_) {
        disk_seen_ = disk_image;
        note_disk();
    }
}

// Called once per frame, before the frame runs. The events are written under the current `frame_`
// in this order: media, clock, timing, keys, joystick, mouse. The player applies them in the
// stored order.
void InputRecorder::frame_inputs() {
    if (ended_.load()) return;
    just_rewound_ = false;
    const size_t events_before = events_.data.size();
    note_media();
    if (cpu_state.slice_length != clock_seen_) {
        clock_seen_ = cpu_state.slice_length;
        note_frame();
        events_.put(uint8_t{clock_changed});
        events_.put(clock_seen_);
    }
    if (machine_timing() != timing_seen_) {
        timing_seen_ = machine_timing();
        note_frame();
        events_.put(uint8_t{timing_changed});
        events_.put(static_cast<uint8_t>(timing_seen_));
    }
    // The first frame's inputs may differ from those at the start: the later event wins.
    const std::array<uint8_t, 16> rows = rows_now();
    if (rows != rows_) {
        note_frame();
        events_.put(uint8_t{keys_changed});
        events_.put_bytes(rows);
    }
    // The held values are updated even without an event, so the next frame compares against these
    // values.
    rows_ = rows;
    const uint8_t joystick[2] = {joystick_pins[0].load(), joystick_pins[1].load()};
    if (joystick[0] != joystick_[0] || joystick[1] != joystick_[1]) {
        note_frame();
        events_.put(uint8_t{joystick_changed});
        events_.put_bytes(joystick);
    }
    joystick_[0] = joystick[0];
    joystick_[1] = joystick[1];
    const mouse_input m = mouse_frame_input;
    // Motion is written every frame the mouse moves, because the player starts each frame with
    // zero motion and keeps only the port.
    if (m.port != mouse_port_ || m.dx != 0 || m.dy != 0) {
        note_frame();
        events_.put(uint8_t{mouse_changed});
        events_.put(m.port);
        events_.put(m.dx);
        events_.put(m.dy);
    }
    mouse_port_ = m.port;
    // A frame whose events overflowed is not counted or marked, so `frames()` ends before it.
    if (end_when_full(events_before)) return;
    ++frame_;
    frames_so_far_.store(frame_);
    mark_frame();
}

// Writes the start state, the event stream and the frame count. The RWND chunk is added only when
// the machine was rewound during recording.
std::vector<uint8_t> InputRecorder::recording() const {
    chunk_file file;
    file.major = recording_format_major;
    file.minor = recording_format_minor;
    file.program_version = KELVO_VERSION;
    file.chunks.push_back({{'S', 'T', 'A', 'T'}, start_});
    file.chunks.push_back({{'E', 'V', 'N', 'T'}, events_.data});
    chunk_writer end;
    end.put(static_cast<uint32_t>(frames()));
    file.chunks.push_back({{'E', 'N', 'D', ' '}, end.data});
    if (rewinds_ > 0) {
        chunk_writer rewound;
        rewound.put(static_cast<uint32_t>(rewinds_));
        rewound.put(frames_dropped_);
        file.chunks.push_back({{'R', 'W', 'N', 'D'}, rewound.data});
    }
    return write_chunk_file(recording_magic, file);
}

state_result InputPlayer::start(std::span<const uint8_t> bytes, const std::string& name) {
    const std::string refused = "Cannot replay \"" + name + "\": ";
    chunk_file file;
    std::string error;
    if (!read_chunk_file(bytes, recording_magic, recording_format_major, file, error)) {
        // Replaces the reader's generic text with a message that names the kind of file.
        if (error == "it is not a file of this kind") error = "it is not a Kelvo input recording";
        return {false, refused + error + "."};
    }
    const chunk* state = file.find("STAT");
    const chunk* events = file.find("EVNT");
    const chunk* end = file.find("END ");
    uint32_t length = 0;
    // The END chunk must hold a readable frame count; a missing STAT, EVNT or END chunk is treated
    // as damage.
    if (!state || !events || !end || !chunk_reader(end->data).get(length))
        return {false, refused + "the file is damaged (a part is missing)."};
    if (length > largest_recording_frames)
        return {false, refused + "the file is damaged (it claims " + std::to_string(length) +
                           " frames, more than " + std::to_string(largest_recording_frames) + ")."};

    // Every event must be whole before the machine changes.
    chunk_reader r(events->data);
    uint32_t frame = 0, last = 0;
    while (r.left() > 0) {
        uint8_t kind = 0;
        // Frame numbers must never decrease and may reach `length` itself. For example, with a
        // length of 10, events at frames 0 to 10 pass.
        bool whole = r.get(frame) && frame >= last && frame < length + 1 && r.get(kind);
        std::vector<uint8_t> skip;
        std::string text;
        uint8_t type = 0, origin = 0;
        uint32_t size = 0;
        int32_t clock = 0;
        uint8_t timing = 0;
        int16_t motion[2] = {};
        machine_edit edit{};
        // Payloads with fixed sizes (16 key rows, 2 joystick bytes) and the image bytes are read
        // into `skip` only to check that they are all there.
        if (whole && kind == keys_changed) skip.resize(16);
        else if (whole && kind == clock_changed) whole = r.get(clock) && valid_slice_length(clock);
        else if (whole && kind == timing_changed)
            whole = r.get(timing) && timing <= static_cast<uint8_t>(last_timing);
        else if (whole && kind == machine_edited_event) {
            std::vector<uint8_t> bytes;
            whole = read_edit(r, edit, bytes);
        } else if (whole && kind == joystick_changed) skip.resize(2);
        else if (whole && kind == mouse_changed)
            whole = r.get(type) && type <= 2 && r.get(motion[0]) && r.get(motion[1]);
        else if (whole && kind == cartridge_changed)
            whole = r.get(type) && type <= static_cast<uint8_t>(mapper_type::konami_scc) &&
                    r.get_text(text, 4096) && r.get(size) && size <= largest_cartridge &&
                    (skip.resize(size), true);
        else if (whole && (kind == disk_changed || kind == single_sided_disk_changed))
            whole = r.get(origin) && origin <= static_cast<uint8_t>(disk_origin::bytes) &&
                    r.get_text(text, 4096) &&
                    (skip.resize(origin == 0 ? 0 : disk_event_size(kind)), true);
        else whole = false;
        // For kinds whose payload was checked field by field, `skip` is empty and `get_bytes`
        // reads nothing.
        if (!whole || !r.get_bytes(skip))
            return {false, refused + "the file is damaged (its input changes)."};
        last = frame;
    }

    const state_result loaded = load_machine_state(state->data, name);
    if (!loaded.ok) return loaded;
    events_ = events->data;
    next_ = 0;
    frame_ = 0;
    length_ = static_cast<int>(length);
    problem_.clear();
    // A recording of zero frames is finished as soon as it is loaded.
    done_ = length_ == 0;
    rows_ = rows_now();
    mouse_port_ = 0;
    return {true, {}};
}

void InputPlayer::machine_rewound(int frames) {
    if (finished() || frames <= 0) return;
    problem_ = "the machine went back " + std::to_string(frames) +
               " frames, which the recording does not hold";
    done_ = true;
}

bool InputPlayer::make_replayed_edit(const machine_edit& edit, std::string& why) {
    // Edits other than loading a state go through `make_machine_edit`.
    if (edit.kind != machine_edit_kind::state) return make_machine_edit(edit, &why);
    // Such a state reads no file: the disk it names must be in the drive already.
    const state_result loaded = load_machine_state(edit.bytes, "state");
    if (!loaded.ok) {
        why = loaded.message;
        return false;
    }
    // Another installed tap, such as a recorder, is told of the loaded state so it can note it in
    // its own recording.
    if (frame_input_tap && frame_input_tap != this) frame_input_tap->machine_edited(edit);
    return true;
}

void InputPlayer::frame_inputs() {
    if (finished()) {
        done_ = true;
        return;
    }
    // Starts at `next_`, the first event not yet applied. Each pass reads from a copy, so an event
    // of a later frame stops the loop without being consumed.
    chunk_reader r(std::span<const uint8_t>(events_).subspan(next_));
    bool media_changed = false;
    // The port carries over from earlier frames; motion is zero unless this frame has a mouse
    // event.
    mouse_input mouse_now{mouse_port_, 0, 0};
    for (;;) {
        chunk_reader peek = r;
        uint32_t frame = 0;
        uint8_t kind = 0;
        if (!peek.get(frame) || frame != static_cast<uint32_t>(frame_) || !peek.get(kind)) break;
        r = peek;
        if (kind == keys_changed) {
            r.get_bytes(rows_);
        } else if (kind == joystick_changed) {
            r.get_bytes(joystick_);
        } else if (kind == mouse_changed) {
            // The comma operator reads port, dx and dy in that order.
            r.get(mouse_now.port), r.get(mouse_now.dx), r.get(mouse_now.dy);
            mouse_port_ = mouse_now.port;
        } else if (kind == clock_changed) {
            // Writes the slice length straight into the processor state; `start` has already
            // checked that it is a valid length.
            r.get(cpu_state.slice_length);
        } else if (kind == timing_changed) {
            uint8_t timing = 0;
            r.get(timing);
            select_timing(static_cast<Timing>(timing));
        } else if (kind == machine_edited_event) {
            machine_edit edit{};
            std::vector<uint8_t> bytes;
            read_edit(r, edit, bytes);
            std::string why;
            if (!make_replayed_edit(edit, why))
                problem_ = "the state loaded at frame " + std::to_string(frame) + ": " + why;
            media_changed = true;
        } else if (kind == cartridge_changed) {
            uint8_t type = 0;
            std::string name;
            uint32_t size = 0;
            r.get(type), r.get_text(name, 4096), r.get(size);
            std::vector<uint8_t> image(size);
            r.get_bytes(image);
            media_changed = true;
            // An empty image is an ejection: the cartridge state is reset and no mapper load is
            // tried.
            if (size == 0) {
                reset_cartridge_state();
                continue;
            }
            const cartridge_load_result inserted = load_cartridge_bytes(
                image.data(), image.size(), static_cast<mapper_type>(type), name);
            if (!inserted.ok)
                problem_ = "the cartridge inserted at frame " + std::to_string(frame) + ": " +
                           inserted.message;
        } else {
            uint8_t origin = 0;
            std::string path;
            r.get(origin), r.get_text(path, 4096);
            std::unique_ptr<uint8_t[]> image;
            const size_t size = disk_event_size(kind);
            // With origin 0 no image is allocated, so an empty image is installed and the drive is
            // left without a disk.
            if (origin != 0) {
                image = std::make_unique<uint8_t[]>(size);
                r.get_bytes({image.get(), size});
            }
            install_disk_image(std::move(image), size);
            if (disk_image) set_disk_source({static_cast<disk_origin>(origin), path});
            media_changed = true;
        }
    }
    // This runs on the tick's thread, which owns the machine: windows see the new media
    // through the published copy.
    if (media_changed) publish_media_status();
    // Offset of the first event not applied, where the next frame resumes.
    next_ = events_.size() - r.left();
    // The held inputs are written every frame, even without events, so the frame sees the recorded
    // values and nothing the host set.
    std::memcpy(keyboard.key_rows, rows_.data(), rows_.size());
    joystick_pins[0].store(joystick_[0]);
    joystick_pins[1].store(joystick_[1]);
    mouse_frame_input = mouse_now;
    ++frame_;
    // `done_` turns true once the last frame has been played.
    if (finished()) done_ = true;
}

}  // namespace kelvo
