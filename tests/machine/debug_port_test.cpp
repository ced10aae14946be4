// The debug output ports: each mode's text, line ends on mode changes, and the unwired state
// that ordinary programs see while the ports are off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "host/host.h"
#include "machine/debug_port.h"
#include "machine/machine.h"
#include "machine/tick_thread.h"
#include "memory/memory.h"
#include "z80/z80.h"

using namespace kelvo;

namespace {

void collect(std::string_view text, void* context) {
    static_cast<std::string*>(context)->append(text);
}

struct port_write {
    uint8_t port;
    uint8_t value;
};

struct rendering_case {
    const char* name;
    std::vector<port_write> writes;
    const char* text;
};

constexpr uint8_t mode = 0x2E, data = 0x2F;

const rendering_case rendering_cases[] = {
    // clang-format off
    {"single byte, hex", {{mode, 0x11}, {data, 0x41}, {data, 0x0F}}, "0x41\n0x0F\n"},
    {"single byte, binary", {{mode, 0x12}, {data, 0x05}}, "0b00000101\n"},
    {"single byte, decimal", {{mode, 0x14}, {data, 200}, {data, 0}}, "200\n0\n"},
    {"single byte, character", {{mode, 0x18}, {data, 'A'}, {data, 0x07}, {data, 0x80}}, "A\n.\n.\n"},
    {"single byte, all four in order", {{mode, 0x1F}, {data, 0x41}}, "0x41 0b01000001 65 A\n"},
    {"single byte, hex and character", {{mode, 0x19}, {data, 0x7E}}, "0x7E ~\n"},
    {"single byte, none chosen", {{mode, 0x10}, {data, 0x41}}, ""},
    {"multi byte, hex", {{mode, 0x20}, {data, 0x41}, {data, 0xFF}}, "41 FF "},
    {"multi byte, binary", {{mode, 0x21}, {data, 0x80}, {data, 0x01}}, "10000000 00000001 "},
    {"multi byte, decimal", {{mode, 0x22}, {data, 7}, {data, 255}}, "7 255 "},
    {"multi byte, characters", {{mode, 0x23}, {data, 'H'}, {data, 'i'}, {data, '\r'}, {data, '\n'}, {data, 0x01}, {data, '\t'}},
     "Hi\n.\t"},
    {"multi byte ignores bits 2-3", {{mode, 0x2C}, {data, 0x41}}, "41 "},
    {"off", {{mode, 0x00}, {data, 0x41}}, ""},
    {"mode 3 is off", {{mode, 0x3F}, {data, 0x41}}, ""},
    {"off at program start", {{data, 0x41}}, ""},
    {"bit 6 ends the open line", {{mode, 0x20}, {data, 0x41}, {mode, 0x62}, {data, 0x41}}, "41 \n65 "},
    {"without bit 6 the line runs on", {{mode, 0x20}, {data, 0x41}, {mode, 0x22}, {data, 0x41}}, "41 65 "},
    {"bit 6 at a line start adds no empty line", {{mode, 0x11}, {data, 0x41}, {mode, 0x51}, {data, 0x42}}, "0x41\n0x42\n"},
    {"bit 6 after a character line end", {{mode, 0x23}, {data, 'A'}, {data, '\n'}, {mode, 0x63}, {data, 'B'}}, "A\nB"},
    // clang-format on
};

class DebugPort : public ::testing::Test {
protected:
    void SetUp() override { reset_machine_state(); }
    void TearDown() override { reset_machine_state(); }
    std::string text;
};

TEST_F(DebugPort, RendersEachModeThroughThePortTable) {
    for (const rendering_case& c : rendering_cases) {
        reset_machine_state();
        text.clear();
        enable_debug_port(collect, &text);
        for (const port_write& w : c.writes) port_out_table[w.port](w.value);
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST_F(DebugPort, OffPortsAreUnconnected) {
    // Off at program start: nothing wired, reads give the open bus.
    EXPECT_FALSE(debug_port_enabled());
    for (uint8_t port : {mode, data}) {
        EXPECT_EQ(port_out_table[port], unwired_out) << int(port);
        EXPECT_EQ(port_in_table[port](), 0xFF) << int(port);
    }

    // On: written bytes reach the sink; reads stay unconnected; a rewiring keeps them.
    enable_debug_port(collect, &text);
    wire_ports();
    port_out_table[mode](0x11);
    port_out_table[data](0x41);
    EXPECT_EQ(text, "0x41\n");
    EXPECT_EQ(port_in_table[mode](), 0xFF);
    EXPECT_EQ(port_in_table[data](), 0xFF);

    // Off again: the same bytes go nowhere, and the ports are the unwired ones.
    disable_debug_port();
    port_out_table[data](0x42);
    EXPECT_EQ(text, "0x41\n");
    EXPECT_EQ(port_out_table[mode], unwired_out);
    EXPECT_EQ(port_out_table[data], unwired_out);

    // A reset of the machine turns the ports off.
    enable_debug_port(collect, &text);
    reset_machine_state();
    EXPECT_FALSE(debug_port_enabled());
    EXPECT_EQ(port_out_table[data], unwired_out);
}

// The window's path: the processor's thread fills the queue while another thread takes the text
// whenever it is told some arrived. Run under ThreadSanitizer too.
TEST(DebugPortThreads, TextCrossesToTheWindowThread) {
    HeadlessHost screen(32);
    set_host(&screen);
    reset_machine_state();
    // The address space as RAM. Multi byte, hex; then forever: OUT (0x2F),0x41.
    fill_slot_with_ram(0, ram);
    select_slots(0);
    const uint8_t program[] = {0x3E, 0x20, 0xD3, 0x2E, 0x3E, 0x41, 0xD3, 0x2F, 0x18, 0xFA};
    std::copy(std::begin(program), std::end(program), ram);
    std::atomic<int> notified{0};
    DebugTextQueue queue([](void* count) { ++*static_cast<std::atomic<int>*>(count); }, &notified);
    enable_debug_port(DebugTextQueue::sink, &queue);
    emulation_running = 1;
    TickThread timer;
    timer.start(timer_tick, std::chrono::milliseconds(1));
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int takes = 0;
    while (text.size() < 300000 && std::chrono::steady_clock::now() < deadline) {
        if (notified.load() > takes) {
            ++takes;
            text += queue.take();
        }
        std::this_thread::yield();
    }
    timer.stop();
    emulation_running = 0;
    text += queue.take();
    ASSERT_GE(text.size(), 300000u);
    // Nothing lost or torn: the text is "41 " over and over.
    EXPECT_EQ(text.size() % 3, 0u);
    size_t torn = 0;
    for (size_t at = 0; at + 3 <= text.size(); at += 3) torn += text.compare(at, 3, "41 ") != 0;
    EXPECT_EQ(torn, 0u);
    // One notice per emptied queue, not one per byte.
    EXPECT_LT(notified.load(), static_cast<int>(text.size() / 3));
    reset_machine_state();
}

}  // namespace
