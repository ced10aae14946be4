// StreamResampler on libsoxr: a streaming windowed-sinc converter for any rate ratio.
#include <algorithm>
#include <vector>

#include <soxr.h>

#include "sound/sound.h"

namespace kelvo {

struct StreamResampler::Impl {
    soxr_t soxr = nullptr;
    double ratio = 1;                // output samples per input sample
    std::vector<float> output;       // converted samples not yet pulled
    std::vector<float> chunk;
};

namespace {

// Silence added ahead of a stream that comes up short, beyond the missing samples: the converter
// hands out its output in blocks, so the first shortfall is followed by smaller ones unless the
// stream keeps this much in reserve. Later shortfalls (none with the settings below) add more.
constexpr size_t reserve_samples = 256;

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
    d.chunk.resize(static_cast<size_t>(count * d.ratio) + 64);
    while (count > 0) {
        size_t used = 0, made = 0;
        if (soxr_process(d.soxr, in, count, &used, d.chunk.data(), d.chunk.size(), &made)) return;
        d.output.insert(d.output.end(), d.chunk.begin(), d.chunk.begin() + static_cast<ptrdiff_t>(made));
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
}

}  // namespace kelvo
