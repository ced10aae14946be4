// The tick's sound: PSG steps placed by T-state, band-limited to 48 kHz, the DC blocked as the
// machine's output capacitor does, extra sources added, 16-bit samples handed to the sink.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "sound/psg_steps.h"
#include "sound/sound.h"

namespace kelvo {

int64_t sound_slice_end = 0;
bool sound_output = true;
int64_t (*sound_slice_left)() = [] { return int64_t{0}; };
void (*sound_sink)(const int16_t* samples, int count) = nullptr;

namespace {

// A PAL frame has the most steps: 4460.25.
constexpr int max_steps_per_frame = 71364 / 16 + 2;
constexpr int max_sources = 4;
// Full scale of the mix (the three channels at full, or one full extra source) in 16-bit units:
// room for the click, a second source and the resampler's overshoot before clipping.
constexpr float output_scale = 0.75f * 32767.0f;
// Above the knee the output bends smoothly towards full scale instead of clipping: the PSG,
// the click and a loud cartridge chip all at full in phase exceed the 16 bits.
constexpr float knee = 0.8f * 32767.0f;
constexpr float above_knee = 32767.0f - knee;

float limited(float v) {
    const float size = std::abs(v);
    if (size <= knee) return v;
    return std::copysign(knee + above_knee * std::tanh((size - knee) / above_knee), v);
}

// One-pole high-pass at about 5 Hz.
constexpr float dc_pole = 0.99935f;

struct source_entry {
    sound_source_fn fn = nullptr;
    void* context = nullptr;
};

struct MixerState {
    int64_t frame_tstates = 59520;
    int64_t step_phase_x1000 = 0;  // fraction of a step carried between ticks
    int64_t steps_per_frame_x1000 = psg_steps_per_frame_x1000;
    int frame_steps = psg_steps_per_frame_x1000 / 1000;
    // Samples per tick as a fraction, and the part of a sample carried between ticks.
    int64_t samples_numerator = samples_per_frame, samples_denominator = 1;
    int64_t sample_phase = 0;
    int frame_samples = samples_per_frame;
    int steps_done = 0;
    float dc_in = 0, dc_out = 0;
    float steps[max_steps_per_frame];
    float mix[max_samples_per_frame];
    int16_t out[max_samples_per_frame];
    source_entry sources[max_sources];
};

MixerState mixer{};

StreamResampler& psg_resampler() {
    static StreamResampler resampler(psg_step_rate);
    return resampler;
}

int64_t tstate_now() {
    return std::clamp<int64_t>(sound_slice_end - sound_slice_left(), 0, mixer.frame_tstates);
}

void render_up_to(int step) {
    step = std::min(step, mixer.frame_steps);
    if (step <= mixer.steps_done) return;
    render_psg_steps(psg, mixer.steps + mixer.steps_done, step - mixer.steps_done);
    mixer.steps_done = step;
}

void next_frame_steps() {
    const int64_t total = mixer.step_phase_x1000 + mixer.steps_per_frame_x1000;
    mixer.frame_steps = static_cast<int>(total / 1000);
    mixer.step_phase_x1000 = total % 1000;
    mixer.steps_done = 0;
    const int64_t samples = mixer.sample_phase + mixer.samples_numerator;
    mixer.frame_samples = static_cast<int>(samples / mixer.samples_denominator);
    mixer.sample_phase = samples % mixer.samples_denominator;
}

}  // namespace

void catch_up_sound() {
    // In floating point: a debugger-set slice length can make the product overflow 64 bits.
    const double step = static_cast<double>(tstate_now()) * mixer.frame_steps /
                        static_cast<double>(mixer.frame_tstates);
    render_up_to(static_cast<int>(step));
}

void psg_write(uint8_t value) {
    catch_up_sound();
    const uint8_t before = psg.regs[15];
    psg_write_register(psg.selected, value);
    // R15 bits 4 and 5 are pin 8 of ports 1 and 2.
    if (psg.selected == 15 && mouse.port != 0 && ((before ^ value) >> (3 + mouse.port)) & 1)
        strobe_mouse(tstate_now());
}

double sound_frame_position() {
    return static_cast<double>(tstate_now()) / static_cast<double>(mixer.frame_tstates);
}

void begin_sound_frame(int64_t frame_tstates) {
    start_mouse_frame(mixer.frame_tstates);
    mixer.frame_tstates = std::max<int64_t>(frame_tstates, 1);
    sound_slice_end = 0;
}

void end_sound_frame() {
    render_up_to(mixer.frame_steps);
    if (!sound_output) {
        std::fill(std::begin(mixer.mix), std::end(mixer.mix), 0.0f);
        for (const source_entry& source : mixer.sources)
            if (source.fn) source.fn(mixer.mix, mixer.frame_samples, source.context);
        next_frame_steps();
        sound_slice_end = 0;
        return;
    }
    StreamResampler& resampler = psg_resampler();
    resampler.push(mixer.steps, static_cast<size_t>(mixer.frame_steps));
    const int count = mixer.frame_samples;
    resampler.pull(mixer.mix, static_cast<size_t>(count));
    float in = mixer.dc_in, out = mixer.dc_out;
    for (float& s : std::span(mixer.mix, static_cast<size_t>(count))) {
        out = s - in + dc_pole * out;
        in = s;
        s = out;
    }
    mixer.dc_in = in;
    mixer.dc_out = std::abs(out) < 1e-20f ? 0.0f : out;
    for (const source_entry& source : mixer.sources)
        if (source.fn) source.fn(mixer.mix, count, source.context);
    for (int i = 0; i < count; ++i) {
        const float v = std::clamp(limited(mixer.mix[i] * output_scale), -32768.0f, 32767.0f);
        mixer.out[i] = static_cast<int16_t>(std::lrint(v));
    }
    next_frame_steps();
    // A write between ticks lands at the start of the next one.
    sound_slice_end = 0;
    if (sound_sink) sound_sink(mixer.out, count);
}

const int16_t* last_frame_samples() { return mixer.out; }

void set_sound_frame_length(int64_t real_tstates) {
    mixer.steps_per_frame_x1000 = psg_steps_x1000_for(real_tstates);
    mixer.step_phase_x1000 = 0;
    mixer.sample_phase = 0;
    if (real_tstates == 0) {
        mixer.samples_numerator = samples_per_frame;
        mixer.samples_denominator = 1;
    } else {
        mixer.samples_numerator = int64_t{sound_rate} * real_tstates;
        mixer.samples_denominator = 3'579'545;
    }
    next_frame_steps();
}

int frame_sample_count() { return mixer.frame_samples; }

psg_step_timing psg_step_timing_now() {
    return {mixer.frame_steps, static_cast<int32_t>(mixer.step_phase_x1000)};
}

void set_psg_step_timing(psg_step_timing timing) {
    const auto fewest = static_cast<int32_t>(mixer.steps_per_frame_x1000 / 1000);
    if (timing.frame_steps < fewest || timing.frame_steps > fewest + 1) return;
    if (timing.phase_x1000 < 0 || timing.phase_x1000 > 999) return;
    mixer.frame_steps = timing.frame_steps;
    mixer.step_phase_x1000 = timing.phase_x1000;
    mixer.steps_done = 0;
}

int add_sound_source(sound_source_fn fn, void* context) {
    for (int i = 0; i < max_sources; ++i) {
        if (!mixer.sources[i].fn) {
            mixer.sources[i] = {fn, context};
            return i;
        }
    }
    return -1;
}

void remove_sound_source(int id) {
    if (id >= 0 && id < max_sources) mixer.sources[id] = {};
}

void reset_sound_state() {
    psg = PsgState{};
    sound_output = true;
    for (auto& pins : joystick_pins) pins.store(0);
    for (auto& pins : host_joystick_pins) pins.store(0);
    mouse = MouseState{};
    mouse_frame_input = {};
    host_mouse_port.store(0);
    for (auto& motion : host_mouse_motion) motion.store(0);
    sound_slice_end = 0;
    const source_entry none{};
    std::fill(std::begin(mixer.sources), std::end(mixer.sources), none);
    mixer.frame_tstates = 59520;
    mixer.dc_in = mixer.dc_out = 0;
    set_sound_frame_length(0);
    std::memset(mixer.out, 0, sizeof(mixer.out));
    psg_resampler().clear();
}

}  // namespace kelvo
