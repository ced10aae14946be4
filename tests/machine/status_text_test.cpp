// The status bar's texts.
#include <gtest/gtest.h>

#include <clocale>

#include "machine/machine.h"

using namespace kelvo;

TEST(StatusText, CounterRate) {
    struct Case {
        uint64_t period;
        const char* text;
    };
    const Case cases[] = {
        // clang-format off
        {959'999'999, "998"}, {960'000'000, "999"}, {1'000'000, "1"}, {999'999, "0"},
        // Above 2^32 the old 32-bit sums wrapped; 64-bit sums keep the right figure.
        {5'000'000'000ull, "5208"},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(counter_rate_text(c.period), c.text) << c.period;
}

TEST(StatusText, SharesUseTwoDecimals) {
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(share_text("Z80:", 1'234'567, 10'000'000), "Z80:12.35%");
    EXPECT_EQ(share_text("VDP:", 0, 10'000'000), "VDP:0.00%");
    EXPECT_EQ(share_text("Blit:", 5, 1000), "Blit:0.50%");
    EXPECT_EQ(share_text("Border:", 10'000'000, 10'000'000), "Border:100.00%");
}
