// Input recordings: a starting state and the inputs the machine was given after it, frame by
// frame, so that a replay from that state makes the same frames bit for bit.
//
// A recording is a chunk file (chunk_file.h) of kind "KELVOREC": chunk "STAT" holds the state
// file the recording starts from, "EVNT" the changes, "END " the number of frames recorded.
// Each change is its frame (u32, 0 = the first frame after the start), a kind and the new value:
// the keyboard matrix (16 rows), the joystick pins (2 ports), the mouse (its port and the
// frame's movement), the cartridge (path, type and
// image; none after an eject), the disk (origin, path and image), the processor's clock
// (T-states per slice), the machine's timing (1.3 on; its starting state says the first), or an edit the user made between frames (machine.h: a reset, a power
// cycle, bytes written, a state loaded). The images travel inside the recording, so that it
// replays without the files it was made with. Frames without a change hold the inputs of the
// frame before.
//
// A run outside whole frames (a debugger step, a breakpoint stop) cannot be replayed: the
// recording then ends before it, and says why. So does a recording that would grow past what
// a reader takes (`largest_chunk_body`): it keeps the frames before the change that did not fit.
// When the machine goes back (the rewind ring), the recording keeps the frames before the point
// it went back to and goes on from there; chunk "RWND" (from minor version 3) notes how many
// times that happened and how many frames were dropped. A rewind past the recording's start
// starts it again at the machine gone back to.
//
// Use: install the recorder or player as `frame_input_tap` while paused, and take it out again
// before it is destroyed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "machine/chunk_file.h"
#include "machine/machine.h"
#include "machine/rewind.h"
#include "machine/save_state.h"

namespace kelvo {

constexpr uint16_t recording_format_major = 1;
constexpr uint16_t recording_format_minor = 3;
constexpr size_t largest_recording_file = 64 * 1024 * 1024;
// The most frames a recording may hold: 19 days of machine time.
constexpr uint32_t largest_recording_frames = 100'000'000;

class InputRecorder : public FrameInputTap {
public:
    // Starts at the machine as it stands now.
    InputRecorder();
    void frame_inputs() override;
    void machine_edited(const machine_edit& edit) override;
    void left_frame_rhythm(const char* what, bool within_frame) override;
    void machine_rewound(int frames) override;
    // The recording so far as the bytes of a file.
    std::vector<uint8_t> recording() const;
    int frames() const { return ended_.load() ? length_ : frame_; }
    // The frames recorded so far, readable from another thread while the ticks run.
    int frames_so_far() const { return frames_so_far_.load(); }
    // True once the machine ran outside whole frames; readable from another thread while the
    // ticks run. The recording holds the whole frames before that.
    bool ended() const { return ended_.load(); }
    // Why it ended, as a phrase ("a debugger step, which a replay cannot repeat"); read once
    // `ended` is true.
    const std::string& end_reason() const { return end_reason_; }
    // How often the machine went back during the recording (steps back with no frame between
    // them count once).
    int rewinds() const { return rewinds_; }

private:
    // Where a frame's changes begin and the inputs noted before them.
    struct frame_mark {
        size_t events;
        std::array<uint8_t, 16> rows;
        uint8_t joystick[2];
        int32_t clock;
        Timing timing;
        uint8_t mouse_port;
    };
    // The marks of the last frames, enough for any rewind ring.
    static constexpr size_t marks_kept = 2 * RewindRing::default_frames_kept;
    void begin_recording();
    void mark_frame();
    // Ends the recording before the change that began at `events_before` when the file would
    // grow past what a reader takes; true when it did.
    bool end_when_full(size_t events_before);
    void note_cartridge();
    void note_disk();
    void note_media();
    void note_frame();

    std::vector<uint8_t> start_;
    chunk_writer events_;
    int frame_ = 0;
    std::array<uint8_t, 16> rows_{};
    uint8_t joystick_[2] = {};
    uint8_t mouse_port_ = 0;
    const uint8_t* cartridge_seen_ = nullptr;
    const uint8_t* disk_seen_ = nullptr;
    int32_t clock_seen_ = 0;
    Timing timing_seen_ = Timing::spec;
    int length_ = 0;
    std::string end_reason_;
    std::atomic<bool> ended_{false};
    std::atomic<int> frames_so_far_{0};
    std::deque<frame_mark> marks_;
    int rewinds_ = 0;
    bool just_rewound_ = false;
    uint32_t frames_dropped_ = 0;
};

class InputPlayer : public FrameInputTap {
public:
    // Checks the recording and puts the machine in its starting state; on failure the machine is
    // unchanged.
    state_result start(std::span<const uint8_t> bytes, const std::string& name);
    // Applies the frame's inputs; once the recording is over (or a change could not be made)
    // the host's inputs go to the machine again.
    void frame_inputs() override;
    void machine_rewound(int frames) override;
    bool finished() const { return frame_ >= length_ || !problem_.empty(); }
    // `finished`, readable from another thread while the ticks run.
    bool done() const { return done_.load(); }
    int length() const { return length_; }
    int frame() const { return frame_; }
    // Why the replay stopped early (a cartridge or state it holds does not load); empty
    // otherwise.
    const std::string& problem() const { return problem_; }

private:
    bool make_replayed_edit(const machine_edit& edit, std::string& why);

    std::vector<uint8_t> events_;
    size_t next_ = 0;
    int frame_ = 0;
    int length_ = 0;
    std::array<uint8_t, 16> rows_{};
    uint8_t joystick_[2] = {};
    uint8_t mouse_port_ = 0;
    std::string problem_;
    std::atomic<bool> done_{false};
};

}  // namespace kelvo
