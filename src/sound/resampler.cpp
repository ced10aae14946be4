// StreamResampler on libsoxr: a streaming windowed-sinc converter for any rate ratio.
#include <algorithm>
#include <iterator>
#include <vector>

#include <soxr.h>

#include "sound/sound.h"

namespace kelvo {

struct StreamResampler::Impl {
    soxr_t soxr = nullptr;
    double ratio = 1;           // output samples per input sample
    std::vector<float> output;  // converted samples not yet pulled
    std::vector<float> chunk;
    size_t silent_input = 0;  // zeros pushed since the last other value
    bool idle = false;        // silence is passed over without the converter
};

namespace {

// Silence added ahead of a stream that comes up short, beyond the missing samples: the converter
// hands out its output in blocks, so the first shortfall is followed by smaller ones unless the
// stream keeps this much in reserve. Later shortfalls (none with the settings below) add more.
constexpr size_t reserve_samples = 256;
// After this much silent input the converter's history holds only silence, so its output is
// silence too: it is then left idle (most of the time the machine makes no sound) and started
// afresh, from the same all-silent history, when sound comes back.
constexpr size_t idle_after = 16384;

}  // namespace

StreamResampler::StreamResampler(double input_rate) : impl_(std::make_unique<Impl>()) {
    // 16-bit quality (about 96 dB of stopband) is far beyond what 16-bit output can show, and
    // costs a third of the 20-bit default; one thread, as the tick is a thread already.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    // Small transform blocks: the converter holds back at most about 7 ms of output instead of
    // a whole tick's worth.
    runtime.log2_min_dft_size = 8;
    runtime.log2_large_dft_size = 10;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_error_t error = nullptr;
    impl_->soxr = soxr_create(input_rate, sound_rate, 1, &error, &io, &quality, &runtime);
    impl_->ratio = sound_rate / input_rate;
    // Without a converter (out of memory) the stream is silent rather than the program gone.
    if (error) impl_->soxr = nullptr;
}

StreamResampler::~StreamResampler() {
    if (impl_->soxr) soxr_delete(impl_->soxr);
}

void StreamResampler::push(const float* in, size_t count) {
    Impl& d = *impl_;
    if (!d.soxr) return;
    const size_t zeros =
        static_cast<size_t>(std::find_if(in, in + count, [](float v) { return v != 0.0f; }) - in);
    if (zeros == count) {
        if (d.idle) return;
        d.idle = d.silent_input >= idle_after;
        d.silent_input += count;
        if (d.idle) return;
    } else {
        if (d.idle) {
            // What is queued is silence: it is dropped, and the fresh converter's first output
            // comes after the same lead of silence as at the start.
            soxr_clear(d.soxr);
            d.output.clear();
            d.idle = false;
        }
        const float* last =
            std::find_if(std::make_reverse_iterator(in + count), std::make_reverse_iterator(in),
                         [](float v) { return v != 0.0f; })
                .base();
        d.silent_input = static_cast<size_t>(in + count - last);
    }
    d.chunk.resize(static_cast<size_t>(count * d.ratio) + 64);
    while (count > 0) {
        size_t used = 0, made = 0;
        if (soxr_process(d.soxr, in, count, &used, d.chunk.data(), d.chunk.size(), &made)) return;
        d.output.insert(d.output.end(), d.chunk.begin(),
                        d.chunk.begin() + static_cast<ptrdiff_t>(made));
        if (used == 0 && made == 0) return;
        in += used;
        count -= used;
    }
}

void StreamResampler::pull(float* out, size_t count) {
    Impl& d = *impl_;
    if (d.output.size() < count)
        d.output.insert(d.output.begin(), count - d.output.size() + reserve_samples, 0.0f);
    std::copy(d.output.begin(), d.output.begin() + static_cast<ptrdiff_t>(count), out);
    d.output.erase(d.output.begin(), d.output.begin() + static_cast<ptrdiff_t>(count));
}

void StreamResampler::clear() {
    if (impl_->soxr) soxr_clear(impl_->soxr);
    impl_->output.clear();
    impl_->silent_input = 0;
    impl_->idle = false;
}

}  // namespace kelvo
