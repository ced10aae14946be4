// The run flags, the video settings shared by the frame driver and the settings dialog, and the
// tick's timing. Data only.
#include "machine/machine.h"

namespace kelvo {

std::atomic<uint32_t> emulation_running{0};
std::atomic<uint32_t> tick_busy{0};

std::atomic<uint32_t> scanline_intensity{64};
std::atomic<uint32_t> bright{100};
std::atomic<uint32_t> tv_border{1};
std::atomic<OddRows> odd_rows{OddRows::drawn};
bool draw_frames = true;
uint8_t* shown_indices = nullptr;

frame_timing timing{};
FrameInputTap* frame_input_tap = nullptr;

}  // namespace kelvo
