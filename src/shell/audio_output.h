// The machine's sound on the host's audio device, through SDL2.
//
// The tick pushes each tick's samples (768 in the `spec` timing) into a lock-free ring; the device's
// callback takes them at its own pace (PacedReader: about 23 ms in the ring, a sample dropped or repeated now
// and then against drift, silence and a fresh start after running dry). Volume and mute apply
// in the callback. Without a device the program runs silently.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/sound.h"

namespace kelvo {

class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the device named `device` (empty: the system's default) at 48 kHz mono and starts
    // it; false with `message` set when there is none. Main thread.
    bool open(const std::string& device, std::string& message);
    void close();
    bool is_open() const { return device_.load() != 0; }
    // The device last asked for (empty: the default), whether or not it opened. Main thread.
    const std::string& chosen_device() const { return chosen_device_; }
    // The output devices the system offers (empty without an audio system). Main thread.
    std::vector<std::string> devices();

    // The tick's samples; called on the tick's thread. Dropped while no device is open.
    void push(const int16_t* samples, int count);
    // 0-100 percent, and mute; any thread.
    void set_volume(int percent) { volume_.store(percent < 0 ? 0 : percent > 100 ? 100 : percent); }
    int volume() const { return volume_.load(); }
    void set_muted(bool muted) { muted_.store(muted); }
    bool muted() const { return muted_.load(); }
    // Drops what is buffered and starts afresh (the machine pauses).
    void restart() { reader_.restart(); }
    // The delay from a tick's end to its sound at the device's output, in milliseconds: the
    // ring's target, the device's buffer and the resampler's lead.
    double latency_ms() const;
    uint64_t dropped() const { return reader_.dropped(); }
    uint64_t repeated() const { return reader_.repeated(); }
    // Times the device found the ring empty while playing; any thread.
    uint64_t underruns() const { return reader_.underruns(); }

private:
    static void callback(void* self, uint8_t* stream, int bytes);
    bool start_subsystem(std::string& message);
    void stop_subsystem_if_idle();

    // About 23 ms in the ring: a PAL tick's 957 samples and some room for a late tick, the
    // whole latency within 40 ms.
    static constexpr size_t ring_target = 1100;

    SampleRing ring_{8192};
    PacedReader reader_{ring_, ring_target, 256};
    std::atomic<uint32_t> device_{0};
    int device_buffer_ = 0;
    bool subsystem_ = false;
    std::string chosen_device_;
    std::atomic<int> volume_{100};
    std::atomic<bool> muted_{false};
};

}  // namespace kelvo
