// Rendering cost of one frame: 480 half-lines of a busy graphic 2 screen with sprites, at both
// pixel depths, and the television border overlay. Prints nanoseconds per frame.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/host.h"
#include "machine/machine.h"
#include "video/video.h"

using namespace kelvo;

namespace {

// Graphic 2 with every table full of varied bytes, 16 x 16 sprites spread so that most lines
// meet four or more of them.
void busy_screen() {
    reset_vdp_state();
    uint32_t seed = 12345;
    for (uint8_t& byte : vdp.vram) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    const uint8_t registers[8] = {0x02, 0x42, 0x06, 0xFF, 0x03, 0x36, 0x07, 0x04};
    for (int r = 0; r < 8; ++r) vdp.vdp_register[r] = registers[r];
    for (int n = 0; n < 32; ++n) {
        uint8_t* entry = vdp.vram + 0x1B00 + 4 * n;
        entry[0] = static_cast<uint8_t>((n * 23) % 190);
        entry[1] = static_cast<uint8_t>(n * 37);
        entry[3] = static_cast<uint8_t>(1 + n % 15);
    }
}

std::vector<uint8_t> surface(surface_width * 4 * surface_height);

// The half-line loop of a frame, without the processor.
void render_frame(int pitch) {
    frame_state.line_pointer = surface.data();
    for (int i = 0; i < half_lines_per_frame; ++i) {
        frame_state.current_line = (i >= 48 ? i - 48 : i + 384) >> 1;
        frame_state.line_multiplier = ((i & 1) ? 64u : 128u) * 0x01010101u;
        if (i & 1) {
            render_line_again();
        } else {
            render_line();
        }
        std::memcpy(&frame_state.row_colours[i], frame_state.line_pointer, 4);
        frame_state.line_pointer += pitch;
    }
}

// The processor time of this thread, so that other load on a shared host does not count.
double thread_ns() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e9 + now.tv_nsec;
}

template <typename Work>
double ns_per_frame(Work work) {
    for (int i = 0; i < 50; ++i) work();
    constexpr int frames = 1000;
    const double start = thread_ns();
    for (int i = 0; i < frames; ++i) work();
    return (thread_ns() - start) / frames;
}

}  // namespace

int main() {
    HeadlessHost bench_host(32);
    set_host(&bench_host);
    busy_screen();
    for (const int depth : {32, 16}) {
        pixel_depth = depth;
        const int pitch = surface_width * depth / 8;
        const double render = ns_per_frame([&] { render_frame(pitch); });
        const double border = ns_per_frame([&] {
            apply_tv_border(surface.data(), surface_width, frame_state.row_colours,
                            bench_host.face_colour());
        });
        std::printf("%d-bit: render 480 half-lines %.0f ns/frame, tv border %.0f ns/frame\n", depth,
                    render, border);
    }
    return 0;
}
