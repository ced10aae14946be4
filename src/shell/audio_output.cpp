#include "shell/audio_output.h"

#include <SDL.h>

namespace kelvo {

namespace {

// What the resampler holds back ahead of the first tick's sound, about 10 ms.
constexpr double resampler_lead_ms = 10.5;

}  // namespace

AudioOutput::AudioOutput() = default;

AudioOutput::~AudioOutput() {
    close();
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::start_subsystem(std::string& message) {
    if (subsystem_) return true;
    // The program handles its own signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        message = SDL_GetError();
        return false;
    }
    subsystem_ = true;
    return true;
}

void AudioOutput::stop_subsystem_if_idle() {
    // With nothing open the audio system is let go: its backend may keep a thread that looks
    // for new devices every second, which a silent program should not pay for. Listing or
    // opening starts it again.
    if (!subsystem_ || device_.load() != 0) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
}

std::vector<std::string> AudioOutput::devices() {
    std::vector<std::string> names;
    std::string ignored;
    if (!start_subsystem(ignored)) return names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    stop_subsystem_if_idle();
    return names;
}

bool AudioOutput::open(const std::string& device, std::string& message) {
    close();
    chosen_device_ = device;
    if (!start_subsystem(message)) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = sound_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 256;
    want.callback = &AudioOutput::callback;
    want.userdata = this;
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, &have, 0);
    if (id == 0) {
        message = SDL_GetError();
        stop_subsystem_if_idle();
        return false;
    }
    device_buffer_ = have.samples;
    reader_.restart();
    device_.store(id);
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void AudioOutput::close() {
    const SDL_AudioDeviceID id = device_.exchange(0);
    if (id != 0) SDL_CloseAudioDevice(id);
}

void AudioOutput::push(const int16_t* samples, int count) {
    if (device_.load(std::memory_order_relaxed) != 0)
        ring_.push(samples, static_cast<size_t>(count));
}

double AudioOutput::latency_ms() const {
    return (ring_target + device_buffer_) * 1000.0 / sound_rate + resampler_lead_ms;
}

void AudioOutput::callback(void* self, uint8_t* stream, int bytes) {
    auto& out = *static_cast<AudioOutput*>(self);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const size_t count = static_cast<size_t>(bytes) / sizeof(int16_t);
    out.reader_.read(samples, count);
    const int volume = out.muted_.load(std::memory_order_relaxed)
                           ? 0
                           : out.volume_.load(std::memory_order_relaxed);
    if (volume == 100) return;
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(samples[i] * volume / 100);
}

}  // namespace kelvo
