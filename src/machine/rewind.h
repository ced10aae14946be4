// The rewind ring: the last minute of the machine, as snapshots (save_state.h) taken every few
// frames. The newest is kept whole; each older one is kept as its difference from the one
// after it (exclusive or, mostly zeros), compressed, so a minute costs a few megabytes. Going
// back undoes one snapshot at a time, newest first.
// Not kept: anything before a change of firmware or media (the ring starts again), or the
// frames between snapshots (going back lands on a snapshot).
//
// Use: install a ring as `rewind_ring` while paused; `timer_tick` hands it every whole frame.
// Step back on the tick's thread (`rewind_tick`) or under a pause hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace kelvo {

class RewindRing {
public:
    // At 62.5 frames a second, a minute.
    static constexpr int default_frames_kept = 3750;
    static constexpr int default_frames_between = 4;
    // The most the differences and the newest snapshot may take; the oldest go first beyond it.
    static constexpr size_t memory_goal = size_t{64} << 20;

    explicit RewindRing(int frames_between = default_frames_between,
                        int frames_kept = default_frames_kept);
    ~RewindRing();
    RewindRing(const RewindRing&) = delete;
    RewindRing& operator=(const RewindRing&) = delete;

    // A whole frame has run: every `frames_between`-th frame since the ring started (or
    // started again) leaves the machine kept.
    void frame_done();
    // Puts the machine back to the newest snapshot older than the present (the present one
    // counts when frames ran since it was taken) and tells the input tap. The frames gone
    // back; 0 when nothing older is kept.
    int step_back();
    // Forgets every snapshot.
    void clear();

    // Bytes held: the differences and the newest snapshot.
    size_t memory_used() const;
    // How many frames back the oldest snapshot lies.
    int frames_kept() const { return have_newest_ ? frames_held_ + since_ : 0; }
    int snapshots() const { return have_newest_ ? static_cast<int>(steps_.size()) + 1 : 0; }

private:
    struct step {
        std::vector<uint8_t> difference;  // compressed: this snapshot xor the one before
        int frames;                       // frames between the one before and this one
    };
    struct codec;

    void take();
    // The cartridge and disk are those the snapshots were taken with.
    bool same_media() const;

    int frames_between_;
    int frames_kept_;
    bool have_newest_ = false;
    std::vector<uint8_t> newest_, taken_, scratch_;
    std::deque<step> steps_;
    int since_ = 0;  // frames run since the newest snapshot
    int frames_held_ = 0;
    size_t bytes_held_ = 0;
    const uint8_t* cartridge_seen_ = nullptr;
    size_t cartridge_size_seen_ = 0;
    const uint8_t* disk_seen_ = nullptr;
    std::unique_ptr<codec> codec_;
};

// Null: no rewinding, nothing kept. Installed and removed while paused.
extern RewindRing* rewind_ring;

// The tick of a machine going back: with the pause protocol of `timer_tick`, the ring steps
// back once and the picture of that moment is drawn and shown; no processor runs.
void rewind_tick();

}  // namespace kelvo
