// The ring between the tick and the audio device, and the device side's pacing.
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "sound/sound.h"

namespace {

using kelvo::PacedReader;
using kelvo::SampleRing;

TEST(SampleRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
    SampleRing ring(8);
    std::vector<int16_t> in(20);
    std::iota(in.begin(), in.end(), 1);
    int16_t out[8];
    EXPECT_EQ(ring.push(in.data(), 6), 6u);
    EXPECT_EQ(ring.pop(out, 4), 4u);
    EXPECT_EQ(ring.push(in.data() + 6, 10), 6u);  // 2 left + 6 = full
    EXPECT_EQ(ring.size(), 8u);
    EXPECT_EQ(ring.pop(out, 8), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 5 + i);
    EXPECT_EQ(ring.pop(out, 1), 0u);
}

// A producer and a consumer on their own threads: every sample arrives once, in order. Run under
// ThreadSanitizer by the extra test step.
TEST(SampleRing, OneProducerOneConsumerLoseNothing) {
    SampleRing ring(1024);
    constexpr int total = 200000;
    std::thread producer([&] {
        int16_t block[97];
        int next = 0;
        while (next < total) {
            const int n = std::min<int>(97, total - next);
            for (int i = 0; i < n; ++i) block[i] = static_cast<int16_t>(next + i);
            size_t done = 0;
            while (done < size_t(n)) {
                done += ring.push(block + done, n - done);
                if (done < size_t(n)) std::this_thread::yield();
            }
            next += n;
        }
    });
    int expected = 0;
    bool in_order = true;
    int16_t block[61];
    while (expected < total) {
        const size_t n = ring.pop(block, 61);
        for (size_t i = 0; i < n; ++i) in_order &= block[i] == static_cast<int16_t>(expected++);
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(ring.size(), 0u);
}

// Simulated time: the producer adds 768 samples per 16 ms tick at `producer_rate` x nominal;
// the device takes 512 samples per callback. Returns the fill level range and the corrections
// once settled (the second half of the run).
struct pacing_run {
    size_t min_fill = SIZE_MAX, max_fill = 0;
    uint64_t dropped = 0, repeated = 0;
};

pacing_run run_pacing(double producer_rate, int seconds) {
    SampleRing ring(8192);
    PacedReader reader(ring, 1800, 300);
    std::vector<int16_t> tick(768, 100), device(512);
    pacing_run result;
    double produced_at = 0, consumed_at = 0;  // seconds of device time
    uint64_t dropped_before = 0, repeated_before = 0;
    const double tick_seconds = 0.016 / producer_rate, callback_seconds = 512.0 / 48000;
    for (double now = 0; now < seconds; now += 0.001) {
        while (produced_at <= now) {
            ring.push(tick.data(), tick.size());
            produced_at += tick_seconds;
        }
        while (consumed_at <= now) {
            reader.read(device.data(), device.size());
            consumed_at += callback_seconds;
            if (now <= seconds / 2.0) {
                dropped_before = reader.dropped();
                repeated_before = reader.repeated();
            } else {
                result.min_fill = std::min(result.min_fill, ring.size());
                result.max_fill = std::max(result.max_fill, ring.size());
            }
        }
    }
    result.dropped = reader.dropped() - dropped_before;
    result.repeated = reader.repeated() - repeated_before;
    return result;
}

TEST(PacedReader, KeepsTheFillNearTheTargetWhenTheClocksDrift) {
    const struct {
        const char* name;
        double rate;
        bool drops, repeats;
    } cases[] = {{"producer 0.1% fast", 1.001, true, false},
                 {"producer 0.1% slow", 0.999, false, true},
                 {"clocks equal", 1.0, false, false}};
    for (const auto& c : cases) {
        const pacing_run r = run_pacing(c.rate, 60);
        EXPECT_GT(r.min_fill, 256u) << c.name;  // never close to running dry
        EXPECT_LT(r.max_fill, 3400u) << c.name;
        // Settled, only in the drift's own direction.
        EXPECT_EQ(c.drops ? r.dropped > 1000 : r.dropped == 0, true)
            << c.name << ": " << r.dropped << " dropped";
        EXPECT_EQ(c.repeats ? r.repeated > 1000 : r.repeated == 0, true)
            << c.name << ": " << r.repeated << " repeated";
        // Not more than the drift needs: 48 samples a second for 0.1%.
        EXPECT_LT(r.dropped + r.repeated, 30 * 48 + 50u) << c.name;
    }
}

TEST(PacedReader, StartsAndResumesOnlyOnceTheTargetIsBuffered) {
    SampleRing ring(8192);
    PacedReader reader(ring, 1800, 300);
    std::vector<int16_t> tick(768, 7), out(512);
    ring.push(tick.data(), tick.size());
    reader.read(out.data(), out.size());
    EXPECT_EQ(out, std::vector<int16_t>(512, 0)) << "played before the target was buffered";
    ring.push(tick.data(), tick.size());
    ring.push(tick.data(), tick.size());
    reader.read(out.data(), out.size());
    EXPECT_EQ(out, std::vector<int16_t>(512, 7));
    // Paused: the old samples are dropped, not played when the machine runs again.
    reader.restart();
    std::vector<int16_t> fresh(768, 9);
    ring.push(fresh.data(), fresh.size());
    reader.read(out.data(), out.size());
    EXPECT_EQ(out, std::vector<int16_t>(512, 0));
    for (int i = 0; i < 3; ++i) ring.push(fresh.data(), fresh.size());
    reader.read(out.data(), out.size());
    EXPECT_EQ(out, std::vector<int16_t>(512, 9));
}

}  // namespace

namespace {

// Running dry while playing is an underrun; the silence before the target is reached, and a
// restart (a pause), are not.
TEST(PacedReader, CountsTheTimesItRanDryWhilePlaying) {
    SampleRing ring(4096);
    PacedReader reader(ring, 1000, 100);
    const std::vector<int16_t> tick(800, 7);
    std::vector<int16_t> out(256);
    reader.read(out.data(), out.size());  // nothing yet: waiting for the target
    ring.push(tick.data(), tick.size());
    reader.read(out.data(), out.size());  // 800 of 1000: still waiting
    EXPECT_EQ(reader.underruns(), 0u);
    ring.push(tick.data(), tick.size());
    for (int i = 0; i < 7; ++i) reader.read(out.data(), out.size());  // 1600 taken, then dry
    EXPECT_EQ(reader.underruns(), 1u);
    for (int i = 0; i < 3; ++i) reader.read(out.data(), out.size());  // waiting again
    EXPECT_EQ(reader.underruns(), 1u);
    ring.push(tick.data(), tick.size());
    ring.push(tick.data(), tick.size());
    reader.read(out.data(), out.size());
    reader.restart();
    reader.read(out.data(), out.size());
    EXPECT_EQ(reader.underruns(), 1u) << "a restart drops the samples without an underrun";
}

}  // namespace
