// The quality bench's peer on libwebrtc-audio-processing: its noise suppression alone, 10 ms
// frames at 8, 16, 32 or 48 kHz (the bench resamples other rates).
// Usage: webrtc_denoise RATE LEVEL(0-3) < in.s16 > out.s16 (raw 16-bit mono samples)
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: webrtc_denoise RATE LEVEL\n");
        return 2;
    }
    const int rate = std::atoi(argv[1]);
    const int level = std::atoi(argv[2]);
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    apm->high_pass_filter()->Enable(false);
    apm->noise_suppression()->set_level(static_cast<webrtc::NoiseSuppression::Level>(level));
    apm->noise_suppression()->Enable(true);
    webrtc::AudioFrame frame;
    frame.sample_rate_hz_ = rate;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = static_cast<size_t>(rate / 100);
    const size_t n = frame.samples_per_channel_;
    size_t got;
    while ((got = std::fread(frame.data_, sizeof(int16_t), n, stdin)) > 0) {
        if (got < n) {
            std::memset(frame.data_ + got, 0, (n - got) * sizeof(int16_t));
        }
        if (apm->ProcessStream(&frame) != 0) {
            std::fprintf(stderr, "webrtc_denoise: ProcessStream failed\n");
            return 1;
        }
        if (std::fwrite(frame.data_, sizeof(int16_t), got, stdout) != got) {
            return 1;
        }
    }
    return 0;
}
