// The rewind ring's snapshots and their compressed differences.
#include "machine/rewind.h"

#include <zstd.h>

#include "disk/disk.h"
#include "machine/machine.h"
#include "memory/memory.h"

namespace kelvo {

RewindRing* rewind_ring = nullptr;

namespace {

// Level 1: the differences are mostly zeros, which the fastest level packs almost as well.
constexpr int compression_level = 1;

void exclusive_or(std::vector<uint8_t>& into, const std::vector<uint8_t>& with) {
    for (size_t i = 0; i < into.size(); ++i) into[i] ^= with[i];
}

}  // namespace

// The zstd contexts, made once: a context per call would allocate its tables each frame.
struct RewindRing::codec {
    ZSTD_CCtx* compress = ZSTD_createCCtx();
    ZSTD_DCtx* decompress = ZSTD_createDCtx();
    ~codec() {
        ZSTD_freeCCtx(compress);
        ZSTD_freeDCtx(decompress);
    }
};

RewindRing::RewindRing(int frames_between, int frames_kept)
    : frames_between_(frames_between < 1 ? 1 : frames_between),
      frames_kept_(frames_kept),
      codec_(std::make_unique<codec>()) {}

RewindRing::~RewindRing() = default;

void RewindRing::clear() {
    have_newest_ = false;
    steps_.clear();
    since_ = 0;
    frames_held_ = 0;
    bytes_held_ = 0;
}

size_t RewindRing::memory_used() const { return bytes_held_ + (have_newest_ ? newest_.size() : 0); }

bool RewindRing::same_media() const {
    return cartridge_bytes().data() == cartridge_seen_ &&
           cartridge_size() == cartridge_size_seen_ && disk_image == disk_seen_;
}

void RewindRing::frame_done() {
    // Snapshots fall on every `frames_between`-th frame after the ring started.
    if (++since_ < frames_between_) return;
    take();
}

void RewindRing::take() {
    save_machine_snapshot(taken_);
    // Snapshots of other media (or firmware, whose tables change the size) do not mix.
    if (!have_newest_ || !same_media() || taken_.size() != newest_.size()) {
        clear();
        cartridge_seen_ = cartridge_bytes().data();
        cartridge_size_seen_ = cartridge_size();
        disk_seen_ = disk_image;
        newest_.swap(taken_);
        have_newest_ = true;
        since_ = 0;
        return;
    }
    scratch_ = taken_;
    exclusive_or(scratch_, newest_);
    step s{std::vector<uint8_t>(ZSTD_compressBound(scratch_.size())), since_};
    const size_t packed =
        ZSTD_compressCCtx(codec_->compress, s.difference.data(), s.difference.size(),
                          scratch_.data(), scratch_.size(), compression_level);
    if (ZSTD_isError(packed)) {
        clear();
        return;
    }
    s.difference.resize(packed);
    s.difference.shrink_to_fit();
    bytes_held_ += packed;
    frames_held_ += s.frames;
    steps_.push_back(std::move(s));
    newest_.swap(taken_);
    since_ = 0;
    // The oldest difference leads to a snapshot nobody may reach any more.
    while (!steps_.empty() &&
           (frames_held_ > frames_kept_ || bytes_held_ + newest_.size() > memory_goal)) {
        bytes_held_ -= steps_.front().difference.size();
        frames_held_ -= steps_.front().frames;
        steps_.pop_front();
    }
}

int RewindRing::step_back() {
    if (!have_newest_) return 0;
    // Media changed since the last snapshot: nothing kept fits the machine now.
    if (!same_media()) {
        clear();
        return 0;
    }
    int back = 0;
    if (since_ > 0) {
        back = since_;
    } else {
        if (steps_.empty()) return 0;
        step& s = steps_.back();
        scratch_.resize(newest_.size());
        const size_t size =
            ZSTD_decompressDCtx(codec_->decompress, scratch_.data(), scratch_.size(),
                                s.difference.data(), s.difference.size());
        if (ZSTD_isError(size) || size != newest_.size()) {
            clear();
            return 0;
        }
        exclusive_or(newest_, scratch_);
        back = s.frames;
        bytes_held_ -= s.difference.size();
        frames_held_ -= s.frames;
        steps_.pop_back();
    }
    if (!load_machine_snapshot(newest_)) {
        clear();
        return 0;
    }
    since_ = 0;
    if (frame_input_tap) frame_input_tap->machine_rewound(back);
    return back;
}

void rewind_tick() {
    tick_busy.store(1);
    if (emulation_running.load() == 0) {
        tick_busy.store(0);
        return;
    }
    if (rewind_ring && rewind_ring->step_back() > 0) draw_still_frame();
    else present_frame();
    tick_busy.store(0);
}

}  // namespace kelvo
