// Frame state and video settings shared by the frame driver, the renderers and the settings
// dialog. Data only.
#include "machine/machine.h"

namespace kelvo {

std::atomic<uint32_t> emulation_running{0};
std::atomic<uint32_t> tick_busy{0};

int32_t current_line = 0;
uint8_t* line_pointer = nullptr;
uint32_t line_multiplier = 0;
uint32_t row_colours[480];

std::atomic<uint32_t> scanline_intensity{64};
std::atomic<uint32_t> bright{100};
std::atomic<uint32_t> tv_border{1};
std::atomic<OddRows> odd_rows{OddRows::drawn};
int pixel_depth = 32;
bool draw_frames = true;
uint8_t* shown_indices = nullptr;

frame_timing timing{};
FrameInputTap* frame_input_tap = nullptr;

}  // namespace kelvo
