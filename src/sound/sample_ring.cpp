// The sample ring between the tick and the audio device, and the consumer's pacing.
#include <algorithm>

#include "sound/sound.h"

namespace kelvo {

SampleRing::SampleRing(size_t capacity_pow2) : buffer_(capacity_pow2), mask_(capacity_pow2 - 1) {}

size_t SampleRing::push(const int16_t* in, size_t count) {
    const size_t head = head_.load(std::memory_order_relaxed);
    const size_t tail = tail_.load(std::memory_order_acquire);
    const size_t n = std::min(count, buffer_.size() - (head - tail));
    for (size_t i = 0; i < n; ++i) buffer_[(head + i) & mask_] = in[i];
    head_.store(head + n, std::memory_order_release);
    return n;
}

size_t SampleRing::pop(int16_t* out, size_t count) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    const size_t n = std::min(count, head - tail);
    for (size_t i = 0; i < n; ++i) out[i] = buffer_[(tail + i) & mask_];
    tail_.store(tail + n, std::memory_order_release);
    return n;
}

void SampleRing::discard() {
    tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release);
}

size_t SampleRing::size() const {
    return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
}

PacedReader::PacedReader(SampleRing& ring, size_t target, size_t tolerance)
    : ring_(ring), target_(target), tolerance_(tolerance) {}

void PacedReader::restart() { restart_requested_.store(true, std::memory_order_release); }

void PacedReader::read(int16_t* out, size_t count) {
    if (restart_requested_.exchange(false, std::memory_order_acq_rel)) {
        ring_.discard();
        playing_ = false;
    }
    const size_t fill = ring_.size();
    if (!playing_) {
        if (fill < target_) {
            std::fill(out, out + count, int16_t{0});
            return;
        }
        playing_ = true;
        smoothed_ = static_cast<double>(target_);
    }
    // The fill seen here rises by a tick's worth at each tick and falls by a callback's worth
    // at each call; the average over many calls is what drifts.
    smoothed_ += (static_cast<double>(fill) - smoothed_) * 0.02;
    size_t want = count;
    bool repeat = false;
    if (smoothed_ > static_cast<double>(target_ + tolerance_) && fill > count) {
        want = count + 1;  // one sample dropped
        ++dropped_;
        smoothed_ -= 1;
    } else if (smoothed_ < static_cast<double>(target_) - static_cast<double>(tolerance_) &&
               count > 1) {
        want = count - 1;  // one sample repeated
        repeat = true;
        ++repeated_;
        smoothed_ += 1;
    }
    size_t got;
    if (want > count) {
        int16_t skipped;
        got = ring_.pop(&skipped, 1) ? ring_.pop(out, count) : 0;
    } else {
        got = ring_.pop(out, want);
        if (repeat && got == want) {
            out[got] = got ? out[got - 1] : last_;
            ++got;
        }
    }
    if (got > 0) last_ = out[got - 1];
    if (got < count) {
        // Ran dry (the machine paused or stalled): silence, then wait for the target again.
        std::fill(out + got, out + count, int16_t{0});
        playing_ = false;
        underruns_.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace kelvo
