/* The quality bench's peer on libspeexdsp: its preprocessor's denoiser alone, 20 ms frames.
   Usage: speex_denoise RATE SUPPRESS_DB < in.s16 > out.s16 (raw 16-bit mono samples) */
#include <speex/speex_preprocess.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: speex_denoise RATE SUPPRESS_DB\n");
        return 2;
    }
    const int rate = atoi(argv[1]);
    /* Not const because the control call takes its address as a plain void pointer. The library
       expects a negative number of decibels, such as -15. */
    int suppress = atoi(argv[2]);
    /* Samples in 20 ms: 320 at 16000 Hz. */
    const int frame = rate / 50;
    SpeexPreprocessState* st = speex_preprocess_state_init(frame, rate);
    int on = 1, off = 0;
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
    short* buf = calloc((size_t)frame, sizeof(short));
    size_t got;
    /* The preprocessor works in place on whole frames, so a short last read is padded with zeros.
       Only the samples read are written back: with 100 left of 320, 220 zeros go in and 100
       samples come out, keeping output and input equally long. */
    while ((got = fread(buf, sizeof(short), (size_t)frame, stdin)) > 0) {
        if (got < (size_t)frame) {
            memset(buf + got, 0, ((size_t)frame - got) * sizeof(short));
        }
        speex_preprocess_run(st, buf);
        if (fwrite(buf, sizeof(short), got, stdout) != got) {
            return 1;
        }
    }
    speex_preprocess_state_destroy(st);
    free(buf);
    return 0;
}
