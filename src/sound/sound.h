// The machine's sound: the AY-3-8910-compatible PSG at ports 0xA0-0xA2 with the two joystick
// ports behind its I/O port A, the key click (PPI port C bit 7), and the mixer that turns each
// tick into mono samples at 48 kHz: exactly 768 for a 16 ms tick (the `spec` timing), a real
// machine's frame's share otherwise (`set_sound_frame_length`).
//
// The PSG runs at its own step rate (clock / 8) in audio time: a write lands at its T-state
// position within the tick, scaled onto the tick's length, and the steps are band-limited to
// 48 kHz by a resampling library. R15's pin-8 outputs strobe a mouse on its port. Not
// emulated: the cassette input (R14 bit 7 reads 1), the kana lamp, port A as an output.
//
// Use: `reset_sound_state` with the rest of the machine; wire `psg_select`/`psg_write`/
// `psg_read` to ports 0xA0-0xA2 and `set_key_click` to PPI port C bit 7; the frame driver calls
// `begin_sound_frame`, sets `sound_slice_end` before each slice and calls `end_sound_frame`,
// which hands the tick's samples to `sound_sink`. Hosts feed `joystick_pins`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo {

constexpr double psg_clock_hz = 1789772.5;
constexpr int sound_rate = 48000;
constexpr int samples_per_frame = 768;  // 16 ms at 48 kHz
// PSG steps (clock / 8) per 16 ms tick, times 1000: 3579.545 steps.
constexpr int64_t psg_steps_per_frame_x1000 = 3579545;
constexpr double psg_step_rate = psg_clock_hz / 8;
// The most samples a tick makes: a PAL frame (19.937 ms) makes 957.
constexpr int max_samples_per_frame = 1024;
// PSG steps per tick, times 1000, for a tick of `real_tstates` at the processor's 3,579,545 Hz
// (one step per 16 T-states); 0 stands for the 16 ms tick.
constexpr int64_t psg_steps_x1000_for(int64_t real_tstates) {
    return real_tstates == 0 ? psg_steps_per_frame_x1000 : real_tstates * 1000 / 16;
}

// The PSG's registers and counters. Value-initialised, it is the chip after power-on.
struct PsgState {
    uint8_t regs[16] = {};        // as written, already masked to the register's width
    uint8_t selected = 0;         // register chosen through port 0xA0
    uint16_t tone_count[3] = {};  // steps since the channel's output last toggled
    uint8_t tone_out[3] = {};     // 0 or 1
    uint16_t noise_count = 0;     // steps since the last LFSR shift
    uint32_t lfsr = 1;            // 17-bit noise shift register
    uint8_t noise_out = 1;        // bit 0 of the LFSR
    uint32_t env_count = 0;       // steps since the last envelope step
    int8_t env_step = 15;         // 15 down to 0 within a cycle
    uint8_t env_attack = 0;       // 0 or 15: XORed into the step to count up
    uint8_t env_hold = 1, env_alternate = 0, env_holding = 0;
    uint8_t env_volume = 0;  // 0-15
    uint8_t key_click = 0;   // PPI port C bit 7

    bool operator==(const PsgState&) const = default;
};
extern PsgState psg;

// ---- Ports ----------------------------------------------------------------------------

// OUT 0xA0: selects register value AND 0x0F.
void psg_select(uint8_t value);
// OUT 0xA1: writes the selected register at the current place in the tick.
void psg_write(uint8_t value);
// IN 0xA2: the selected register (R14 reads the joystick port chosen by R15 bit 6).
uint8_t psg_read();
// Writes register `reg` (0-15) now, without timing: unused bits are dropped, R13 restarts the
// envelope. `psg_write` calls this after bringing the sound up to the write's place.
void psg_write_register(unsigned reg, uint8_t value);
// The value register `reg` (0-15) reads back.
uint8_t psg_register(unsigned reg);
// The bits register `reg` (0-15) keeps; the others are always 0.
uint8_t psg_register_mask(unsigned reg);

// PPI port C bit 7: the key click's one-bit output.
void set_key_click(bool on);

// ---- Joysticks ------------------------------------------------------------------------

// Pins of a joystick port, as bits of `joystick_pins` (set = pressed).
enum joystick_pin : uint8_t {
    joy_up = 0x01,
    joy_down = 0x02,
    joy_left = 0x04,
    joy_right = 0x08,
    joy_trigger_a = 0x10,
    joy_trigger_b = 0x20,
};
// What the host holds on ports 1 and 2, written by the host's sources at any time (a game
// controller's thread among them).
extern std::atomic<uint8_t> host_joystick_pins[2];
// What the machine sees on ports 1 and 2: the host's pins taken once per tick before the frame
// runs (or a replay's), so that a whole frame sees one value and a recording notes what it saw.
extern std::atomic<uint8_t> joystick_pins[2];
// Takes the host's pins into `joystick_pins`, and the host's mouse into `mouse_frame_input`;
// the tick calls it with the key scan.
void latch_joystick_pins();

// ---- Mouse ----------------------------------------------------------------------------

// The MSX mouse on joystick port 1 or 2. Every change of pin 8 (R15 bit 4 for port 1, bit 5
// for port 2) puts the next nibble of the movement on pins 1-4 (R14 bits 0-3): X high, X low,
// Y high, Y low, each movement a signed byte, X positive to the left and Y positive upwards.
// A change after pin 8 rested longer than `mouse_idle_tstates`, or after the fourth nibble,
// starts the four again with the movement since the last start (a signed byte each; the rest
// waits for the next).
// The buttons are the trigger pins: left on pin 6 (trigger A), right on pin 7 (trigger B).
// How long pin 8 must rest for the next change to start a new reading: about 1.5 ms.
constexpr int64_t mouse_idle_tstates = 5400;
// The most movement kept waiting each way; a host that moves further loses the rest.
constexpr int32_t mouse_pending_limit = 1 << 20;
struct MouseState {
    uint8_t port = 0;                      // 0: none; 1 or 2: the port it is plugged into
    uint8_t nibble = 0;                    // 0-3: which of the four pins 1-4 show
    uint8_t x = 0, y = 0;                  // the movement being read out, two's complement
    int32_t pending_x = 0, pending_y = 0;  // movement since then, in the MSX sense
    // T-state of pin 8's last change, counted from the running tick's start; kept no further
    // back than twice the rest.
    int64_t last_strobe = -2 * mouse_idle_tstates;

    bool operator==(const MouseState&) const = default;
};
extern MouseState mouse;
template <class F>
void mouse_fields(F& f, MouseState& s) {
    f(s.port), f(s.nibble), f(s.x), f(s.y), f(s.pending_x), f(s.pending_y), f(s.last_strobe);
}
static_assert(sizeof(MouseState) == 24, "MouseState changed: update mouse_fields");

// One frame's mouse input, as the host gives it: the port it is plugged into (0 none, 1, 2)
// and the movement in the host's sense (right and down positive).
struct mouse_input {
    uint8_t port = 0;
    int16_t dx = 0, dy = 0;
    bool operator==(const mouse_input&) const = default;
};
// What the host's pointer did since the last frame; any thread adds to it.
extern std::atomic<uint8_t> host_mouse_port;
extern std::atomic<int32_t> host_mouse_motion[2];
// What the running frame takes: the host's, latched with the joystick pins (or a replay's).
// The tick's thread only.
extern mouse_input mouse_frame_input;
// The frame's start for the mouse: takes `mouse_frame_input` and moves the rest time on by the
// tick that ended (`previous_frame_tstates`). `begin_sound_frame` calls it.
void start_mouse_frame(int64_t previous_frame_tstates);
// Pin 8 of the mouse's port changed at T-state `now` of the tick.
void strobe_mouse(int64_t now);
// The nibble pins 1-4 show now.
uint8_t mouse_nibble();

// ---- Frame timing ---------------------------------------------------------------------

// The T-state at which the running slice ends within the tick; set by the frame driver before
// each slice. With `sound_slice_left` it places a write within the tick.
extern int64_t sound_slice_end;
// The T-states the running slice had left when the port write being handled began; the machine
// installs the processor's count. Called once per sound register write, so a plain pointer.
// Until installed it gives 0: a write lands at the end of its slice.
extern int64_t (*sound_slice_left)();
// Where `end_sound_frame` hands each tick's samples (768 in a 16 ms tick; 48 kHz, mono); the machine installs
// the host's output. Null: the samples are only kept for `last_frame_samples`.
extern void (*sound_sink)(const int16_t* samples, int count);
// Whether ticks make samples and hand them to the host (true at program start). Off, the PSG
// and the extra sources still step through every tick exactly as with sound, so the machine's
// state is the same; only the resampling, the mix and the host's call are left out. For front
// ends that keep no sound; written between ticks, on the tick's thread.
extern bool sound_output;
// How long a tick lasts in audio time: 0 for the 16 ms tick (768 samples, 3579.545 PSG steps),
// else a frame of `real_tstates` at 3,579,545 Hz, whose samples (48 kHz) and PSG steps come out
// whole tick by tick with the fractions carried, so the sound neither drifts nor gaps against
// the machine's frames. Also starts the fractions afresh. Between ticks.
void set_sound_frame_length(int64_t real_tstates);
// The samples the running tick makes (768 for the 16 ms tick).
int frame_sample_count();
// Starts the tick's sound: `frame_tstates` is the tick's length in T-states (480 slices).
void begin_sound_frame(int64_t frame_tstates);
// Brings the sound up to the end of the tick, mixes its samples (768 in a 16 ms tick) and hands
// them to `sound_sink`.
void end_sound_frame();
// Where the running tick is, 0.0-1.0 of its 16 ms (a timed source uses it to catch up).
double sound_frame_position();
// Where the PSG's step clock stands between ticks: the steps the next tick makes (3579 or 3580)
// and the thousandths of a step carried over. Part of a save state; `set_psg_step_timing`
// ignores values no tick of the present length could leave.
struct psg_step_timing {
    int32_t frame_steps;
    int32_t phase_x1000;
};
psg_step_timing psg_step_timing_now();
void set_psg_step_timing(psg_step_timing timing);

// The record's fields a save state keeps, in file order; `f` is called on each. A new field goes
// at the end (older files still read), and the size check below fails the build until it has.
// The step clock's place follows the chip's record in the same list.
template <class F>
void psg_fields(F& f, PsgState& s, psg_step_timing& steps) {
    f(s.regs), f(s.selected), f(s.tone_count), f(s.tone_out), f(s.noise_count), f(s.lfsr);
    f(s.noise_out), f(s.env_count), f(s.env_step), f(s.env_attack), f(s.env_hold);
    f(s.env_alternate), f(s.env_holding), f(s.env_volume), f(s.key_click);
    f(steps.frame_steps), f(steps.phase_x1000);
}
static_assert(sizeof(PsgState) == 52, "PsgState changed: update psg_fields");
// The last tick's samples (16-bit, 48 kHz, mono), as handed to `sound_sink`.
const int16_t* last_frame_samples();

// ---- Extra sources --------------------------------------------------------------------

// A sound device beside the PSG (a cartridge's sound chip): at the end of every tick it adds its
// part of the tick's `count` samples (768 in a 16 ms tick) at 48 kHz into `mix`. Full scale is
// 1.0 for a source as loud as the three PSG channels together. A source that runs at its own
// rate feeds a `StreamResampler` and pulls `count` samples from it.
using sound_source_fn = void (*)(float* mix, int count, void* context);
// Adds a source (at most 4, while the machine is paused); returns its id, -1 when full.
int add_sound_source(sound_source_fn fn, void* context);
void remove_sound_source(int id);

// A stream converted from any input rate to 48 kHz by the resampling library.
class StreamResampler {
public:
    explicit StreamResampler(double input_rate);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;
    // Feeds input samples.
    void push(const float* in, size_t count);
    // Takes exactly `count` output samples. When the stream comes up short (at the start, while
    // the filter fills) it is delayed by leading silence, so output time stays continuous.
    void pull(float* out, size_t count);
    // Drops all buffered input and output.
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- Host side: the ring to the audio device --------------------------------------------

// A lock-free ring of samples between one producer thread (the tick) and one consumer thread
// (the audio device's callback). Capacity is a power of two.
class SampleRing {
public:
    explicit SampleRing(size_t capacity_pow2);
    // Producer: appends as many of `count` samples as fit; returns how many.
    size_t push(const int16_t* in, size_t count);
    // Consumer: takes up to `count` samples; returns how many.
    size_t pop(int16_t* out, size_t count);
    // Consumer: drops everything buffered.
    void discard();
    // Samples buffered (exact for the consumer; a lower bound for the producer).
    size_t size() const;
    size_t capacity() const { return buffer_.size(); }

private:
    std::vector<int16_t> buffer_;
    size_t mask_;
    alignas(64) std::atomic<size_t> head_{0};  // written by the producer
    alignas(64) std::atomic<size_t> tail_{0};  // written by the consumer
};

// The consumer's pacing: keeps the ring's fill near `target` samples. It starts silent and waits
// until the target is reached (again after running dry, as after a pause, so no stale or ragged
// sound follows); then it drops or repeats a single sample now and then when the smoothed fill
// leaves the band of +-`tolerance` around the target, which absorbs the drift between the
// host's timer and the device's clock.
class PacedReader {
public:
    PacedReader(SampleRing& ring, size_t target, size_t tolerance);
    // Fills `out` with `count` samples (silence where none are due).
    void read(int16_t* out, size_t count);
    // Any thread: drops the buffered samples at the next read and waits for the target again
    // (used on pause).
    void restart();
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    uint64_t repeated() const { return repeated_.load(std::memory_order_relaxed); }
    // Times the ring ran dry while playing (the ticks came too late), since construction.
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

private:
    SampleRing& ring_;
    size_t target_, tolerance_;
    std::atomic<bool> restart_requested_{false};
    double smoothed_ = 0;
    bool playing_ = false;
    int16_t last_ = 0;
    std::atomic<uint64_t> dropped_{0}, repeated_{0}, underruns_{0};
};

// ---- State ----------------------------------------------------------------------------

// Power-on PSG, click off, no joystick pressed, empty mixer, no extra sources.
void reset_sound_state();

}  // namespace kelvo
