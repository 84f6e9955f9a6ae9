// Output format and noise threshold of a run.
#include "engine/run_rules.h"

#include <gtest/gtest.h>

namespace {

// Checks two rules of a run: how the noise threshold follows from strength, scrub flag and sample
// widths, and how the output format follows from the input's format and a width setting. A third
// test covers the text that explains a refused format. The tests feed small tables of cases to
// plain functions, so no audio is processed and no file is opened.
TEST(NoiseThreshold, FromStrengthScrubAndWidths) {
    struct Case {
        int strength;
        // Scrub raises the threshold a hundredfold at equal strength: 0.99526 becomes 99.526 at
        // strength 50.
        bool scrub;
        int inBits, outBits;
        double threshold;
    } cases[] = {
        {0, false, 16, 16, 0.025},     {0, true, 16, 16, 2.5},       {50, false, 16, 16, 0.99526},
        {50, true, 16, 16, 99.526},    {100, false, 16, 16, 39.623}, {100, true, 16, 16, 3962.3},
        {0, false, 8, 8, 0.025},       {0, false, 8, 16, 6.4},      // x 256 when widened
        {100, true, 8, 16, 1014341.0}, {100, true, 16, 8, 3962.3},  // narrowed: unchanged
    };
    for (const Case& c : cases) {
        // The tolerance is relative because the table holds rounded figures: 3962.3 x 256 is
        // 1014348.8, about 8 away from the listed 1014341.0, while the tolerance there is about
        // 51.
        EXPECT_NEAR(NoiseThreshold(c.strength, c.scrub, c.inBits, c.outBits), c.threshold,
                    c.threshold * 5e-5)
            << "p " << c.strength << (c.scrub ? " scrub " : " ") << c.inBits << "->" << c.outBits;
    }
    // The width factor is exact: the slider's threshold, in units of the wider samples.
    EXPECT_EQ(NoiseThreshold(37, false, 8, 16), 256.0 * NoiseThreshold(37, false, 8, 8));
}

TEST(OutputFormat, TakesTheInputsFormatAndTheChosenWidth) {
    Waveform_ source, target;
    source.m_frames = 12345;
    source.m_channels = 2;
    source.m_sampleRate = 22050.0;
    struct Case {
        // Setting 0 keeps the input's width; 8 or 16 replaces it in either direction, so 8 with 16
        // widens and 16 with 8 narrows.
        int inBits, setting, outBits;
    } cases[] = {{8, 0, 8}, {16, 0, 16}, {8, 16, 16}, {16, 8, 8}, {16, 16, 16}};
    for (const Case& c : cases) {
        source.m_bits = static_cast<int16_t>(c.inBits);
        SetOutputFormat(source, c.setting, target);
        EXPECT_EQ(target.m_bits, c.outBits) << c.inBits << " with setting " << c.setting;
        EXPECT_EQ(target.m_bytesPerSample, c.outBits / 8);
        EXPECT_EQ(target.m_frames, 12345);
        EXPECT_EQ(target.m_channels, 2);
        EXPECT_EQ(target.m_sampleRate, 22050.0);
    }
}

TEST(OutputFormat, NamesWhatThePipelineCannotProcess) {
    FrameFormat source;
    source.frames = 100;
    struct Case {
        int bits, channels, setting;
        const char* reason;  // "" when accepted
    } cases[] = {
        {8, 1, 0, ""},
        {16, 2, 8, ""},
        {24, 2, 16, "24-bit samples (only 8- and 16-bit PCM WAV files can be cleaned)"},
        {12, 1, 0, "12-bit samples (only 8- and 16-bit PCM WAV files can be cleaned)"},
        {16, 6, 16, "6 channels (only mono and stereo files can be cleaned)"},
        {16, 1, 24, "an output width of 24 bits (it must be 8, 16, or 0 for the input's)"},
    };
    for (const Case& c : cases) {
        source.bits = c.bits;
        source.channels = c.channels;
        // The whole text is compared, so rewording a reason means changing the table too. A valid
        // setting does not rescue a bad input: 24-bit samples with setting 16 are still refused.
        EXPECT_EQ(UnsupportedFormatReason(source, c.setting), c.reason);
    }
}

}  // namespace
