// 24-bit, 32-bit and float WAV files: conversions, round trips through the frames, the
// residue, and 8- and 16-bit files unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/residue.h"
#include "engine/run_rules.h"
#include "tests/engine/engine_fixture.h"

namespace {

using enginefix::Clean;
using enginefix::Decode;
using enginefix::Encode;
using enginefix::WriteFile;
using fixture::ReadWav;

// Copies the float's bytes in the host's order, which is the file's order on a little-endian
// machine.
std::vector<uint8_t> FloatSample(float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

// Frame values are in the 16-bit range whatever the file's width: 24-bit samples are divided by
// 256, 32-bit ones by 65536, and floats multiplied by 32768. For example 0x7FFFFF is 8388607, and
// 8388607 / 256 = 32767.99609375.
TEST(WideFormats, InputTable) {
    struct Case {
        SampleFormat format;
        std::vector<uint8_t> sample;
        // An 8-bit result divides by another 256: the 24-bit sample 1 becomes 1 / 256 / 256 = 1 /
        // 65536, and the float -0.5 becomes -0.5 * 128 = -64.
        bool eight;  // the result has 8 bits: frames in the 8-bit range
        // NaN has to come out as 0 and infinity as the finite 2^79. One such value let into a
        // frame would spread through the transform to all of its samples.
        float value;
    } cases[] = {
        {SampleFormat::Signed24, {0xFF, 0xFF, 0x7F}, false, 32767.99609375f},
        {SampleFormat::Signed24, {0x00, 0x00, 0x80}, false, -32768.0f},
        {SampleFormat::Signed24, {0xFF, 0xFF, 0xFF}, false, -0.00390625f},
        {SampleFormat::Signed24, {0x01, 0x00, 0x00}, true, 1.0f / 65536},
        {SampleFormat::Signed32, {0x00, 0x00, 0x01, 0x00}, false, 1.0f},
        {SampleFormat::Signed32, {0x00, 0x00, 0x00, 0x80}, false, -32768.0f},
        // 2^31 - 1 has more bits than a float: it rounds once, to full scale
        {SampleFormat::Signed32, {0xFF, 0xFF, 0xFF, 0x7F}, false, 32768.0f},
        {SampleFormat::Signed32, {0x80, 0x00, 0x00, 0x00}, false, 0x1p-9f},
        {SampleFormat::Float32, FloatSample(1.0f), false, 32768.0f},
        {SampleFormat::Float32, FloatSample(-0.5f), true, -64.0f},
        {SampleFormat::Float32, FloatSample(4.0f), false, 131072.0f},  // beyond full scale kept
        {SampleFormat::Float32, FloatSample(0x1p-30f), false, 0x1p-15f},
        {SampleFormat::Float32, FloatSample(std::numeric_limits<float>::quiet_NaN()), false, 0.0f},
        {SampleFormat::Float32, FloatSample(std::numeric_limits<float>::infinity()), false,
         0x1p79f},
        {SampleFormat::Unsigned8, {0xFF}, false, 32512.0f},
        {SampleFormat::Signed16, {0xFF, 0xFF}, true, -0.00390625f},
    };
    for (const Case& c : cases) {
        // The comparison is exact, with no tolerance, because the expected values are all numbers
        // a float can hold.
        EXPECT_EQ(WideFrameValue(c.sample.data(), c.format, c.eight), c.value)
            << SampleFormatName(c.format, 0) << " " << c.value;
    }
}

TEST(WideFormats, OutputRoundingAndClippingTable) {
    // v is the overlap-added value in the 16-bit range; integers round halves upward.
    struct Case {
        SampleFormat format;
        // Rounding halves upward is floor(x + 0.5) on the scaled value: -0.5 / 256 scales to -0.5
        // and gives 0, and -1.5 / 256 gives -1, not -2. Clipping comes after rounding: -32768.002
        // scales to about -8388608.5, rounds to -8388609 and is held at -8388608.
        double v;
        int64_t sample;  // integer formats
    } ints[] = {
        {SampleFormat::Signed24, 0.5 / 256, 1},
        {SampleFormat::Signed24, 0.49 / 256, 0},
        {SampleFormat::Signed24, -0.5 / 256, 0},
        {SampleFormat::Signed24, -0.51 / 256, -1},
        {SampleFormat::Signed24, -1.5 / 256, -1},
        {SampleFormat::Signed24, 32767.99609375, 8388607},
        {SampleFormat::Signed24, 32767.999, 8388607},  // rounds to 2^23: clipped
        {SampleFormat::Signed24, 40000.0, 8388607},
        {SampleFormat::Signed24, -32768.0, -8388608},
        {SampleFormat::Signed24, -32768.002, -8388608},
        {SampleFormat::Signed24, -1e30, -8388608},
        {SampleFormat::Signed24, 1234.5678, 316049},  // 316049.3568
        {SampleFormat::Signed32, 0.5 / 65536, 1},
        {SampleFormat::Signed32, -0.5 / 65536, 0},
        {SampleFormat::Signed32, -0.7 / 65536, -1},
        {SampleFormat::Signed32, 32767.99999, 2147483647},
        {SampleFormat::Signed32, 32768.0, 2147483647},
        {SampleFormat::Signed32, -32768.0, -2147483647 - 1},
        {SampleFormat::Signed32, -70000.0, -2147483647 - 1},
        {SampleFormat::Signed32, 1.0, 65536},
        {SampleFormat::Signed16, 2.6, 3},
        {SampleFormat::Signed16, -1.5, -1},
        {SampleFormat::Signed16, 32767.6, 32767},
        {SampleFormat::Signed16, -40000.0, -32768},
        {SampleFormat::Unsigned8, -0.2, 128},  // the 8-bit range: 128 is zero
        {SampleFormat::Unsigned8, 126.9, 255},
        {SampleFormat::Unsigned8, -200.0, 0},
    };
    for (const Case& c : ints) {
        uint8_t b[4] = {};
        WideOutputSample(c.v, c.format, b);
        const int bytes = enginefix::BytesOf(c.format);
        uint32_t u = 0;
        for (int i = 0; i < bytes; ++i) {
            // Puts the little-endian bytes together without a sign; the steps below add the sign
            // according to the width. An 8-bit sample is unsigned and stays as it is.
            u |= static_cast<uint32_t>(b[i]) << (8 * i);
        }
        int64_t got = u;
        if (c.format == SampleFormat::Signed24) {
            // The left shift moves the 24-bit sign into bit 31 and the right shift spreads it back
            // down: 0x800000 becomes 0x80000000 and then -8388608.
            got = static_cast<int32_t>(u << 8) >> 8;
        } else if (c.format == SampleFormat::Signed32) {
            got = static_cast<int32_t>(u);
        } else if (c.format == SampleFormat::Signed16) {
            got = static_cast<int16_t>(u);
        }
        EXPECT_EQ(got, c.sample) << SampleFormatName(c.format, 0) << " v = " << c.v;
    }

    // Float results are the value over full scale, rounded to float, never clipped.
    struct FloatCase {
        double v;
        float sample;
    } floats[] = {
        {32768.0, 1.0f}, {65536.0, 2.0f},           {-1e6, static_cast<float>(-1e6 / 32768)},
        {1.0, 0x1p-15f}, {-32768.0 * 300, -300.0f}, {0.1, static_cast<float>(0.1 / 32768)},
        {0.0, 0.0f},
    };
    for (const FloatCase& c : floats) {
        uint8_t b[4];
        WideOutputSample(c.v, SampleFormat::Float32, b);
        float got;
        std::memcpy(&got, b, 4);
        // Values beyond full scale have to survive here: 65536 / 32768 is 2.0, where an integer
        // format would have been held at its maximum.
        EXPECT_EQ(got, c.sample) << "v = " << c.v;
    }
}

// Each test gets a fixture object of its own, and with it its own scratch folder member, so file
// names such as in.wav can be used again from test to test.
class WideFiles : public ::testing::Test {
  protected:
    fixture::ScratchFolder scratch;
};

// The frames alone (the spectrum passed through) give the input back within the format's
// resolution, first and last hops included.
TEST_F(WideFiles, IdentityRoundTripsWithinTheFormatsResolution) {
    struct Case {
        SampleFormat format;
        int channels;
        bool extensible;
        double tolerance;  // in the 16-bit scale
    } cases[] = {
        // The frames are floats: near full scale their step is that of the 24-bit format,
        // and the transforms' rounding adds a step at most. So: two steps of 24 bits,
        // 2^-22 of full scale (-132 dB), for every format.
        {SampleFormat::Signed24, 1, false, 2.0 / 256}, {SampleFormat::Signed24, 2, true, 2.0 / 256},
        {SampleFormat::Signed32, 2, false, 2.0 / 256}, {SampleFormat::Float32, 1, false, 2.0 / 256},
        {SampleFormat::Float32, 2, true, 2.0 / 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SampleFormatName(c.format, 0) + (c.extensible ? " extensible" : " plain") +
                     (c.channels == 2 ? " stereo" : " mono"));
        // Loud noise with full-scale extremes, in steps the format holds exactly, 3 hops
        // and a bit.
        const size_t frames = 3 * kHopSize + 77;
        std::vector<double> in = enginefix::Gaussian(frames * c.channels, 9000.0, 7);
        for (double& v : in) {
            // Steps of 1/256 are the steps of a 24-bit sample, and the upper limit is the largest
            // one, 8388607 / 256. Encoding therefore adds no rounding of its own, and the
            // difference measured below comes from the frames and the transforms.
            v = std::clamp(std::round(v * 256) / 256, -32768.0, 32767.99609375);
        }
        // One extreme sits in the first hop and the other on the very last sample, in the partial
        // hop of 77 frames, where a mistake at the edges of the overlap would show.
        in[5] = -32768.0;
        in[in.size() - 1] = 32767.99609375;
        const std::string inHost = scratch.Path("in.wav"), outHost = scratch.Path("out.wav");
        WriteFile(inHost, c.channels, c.format, Encode(in, c.format), c.extensible);

        Waveform_ source, target;
        // Has to be set before OpenRead, which otherwise refuses a float file.
        source.m_acceptFloat = true;
        std::string inPath = enginefix::Drive(inHost), outPath = enginefix::Drive(outHost);
        ASSERT_EQ(source.OpenRead(inPath, 0), 1);
        // With 0 as the width the target keeps the source's format, as the checks on bits and
        // channels below expect.
        SetWideOutputFormat(source, 0, target);
        ASSERT_EQ(target.OpenWrite(outPath), 1);
        auto frameSource = MakeFrameSource(source, target);
        auto frameTarget = MakeFrameTarget(target, HeaderCommits::EveryHop);
        PipelineJob job;
        job.source = frameSource.get();
        job.target = frameTarget.get();
        job.window = &enginefix::Window();
        // The identity kernel leaves the spectrum alone, so no threshold is set, and what is
        // tested is the windowing, the overlap-add and the sample conversions.
        job.kernel = PipelineKernel::Identity;
        EXPECT_EQ(RunPipeline(job).end, PipelineEnd::Completed);
        source.Close();
        ASSERT_EQ(target.Close(), 1);

        const fixture::WavFile w = ReadWav(outHost);
        ASSERT_TRUE(w.valid);
        EXPECT_EQ(w.bits, enginefix::BytesOf(c.format) * 8);
        EXPECT_EQ(w.channels, c.channels);
        const std::vector<uint8_t> bytes = enginefix::FileBytes(outHost);
        // Offset 20 follows the 12-byte RIFF header and the 8-byte chunk header. The tag is 3 for
        // float and 1 for integer samples, for extensible inputs too, so the output's header is a
        // plain one.
        EXPECT_EQ(bytes[20], c.format == SampleFormat::Float32 ? 3 : 1) << "format tag";
        const std::vector<double> out = Decode(w, c.format);
        // Stops the case on a wrong length, since the loop below indexes both vectors by the
        // input's size.
        ASSERT_EQ(out.size(), in.size());
        double worst = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            worst = std::max(worst, std::abs(out[i] - in[i]));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

// With tidalux-cli's extensions on, an 8- or 16-bit input goes through the same source and
// target as the window's and gives the same bytes.
TEST_F(WideFiles, EightAndSixteenBitInputsGiveTheSameBitsAsBefore) {
    const std::vector<double> values = enginefix::Gaussian(2 * 9000, 3000.0, 3);
    struct Case {
        SampleFormat format;
        // 0 keeps the input's own width.
        int outBits;
    } cases[] = {{SampleFormat::Signed16, 16},
                 {SampleFormat::Signed16, 8},
                 {SampleFormat::Unsigned8, 16},
                 {SampleFormat::Unsigned8, 0},
                 {SampleFormat::Signed16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(SampleFormatName(c.format, 0) + " to " + std::to_string(c.outBits));
        std::vector<double> clipped = values;
        for (double& v : clipped) {
            // The noise has no bounds of its own, so it is held to the 16-bit range before it is
            // encoded.
            v = std::clamp(v, -32768.0, 32767.0);
        }
        const std::string in = scratch.Path("in.wav");
        WriteFile(in, 2, c.format, Encode(clipped, c.format), false);
        CleanSettings before;
        before.strength = 70;
        before.outBits = c.outBits;
        CleanSettings now = before;
        // The two runs differ in this one setting, so any difference in the output comes from it.
        now.wideFormats = true;
        ASSERT_EQ(Clean(in, scratch.Path("before.wav"), before).end, CleanEnd::Completed);
        ASSERT_EQ(Clean(in, scratch.Path("now.wav"), now).end, CleanEnd::Completed);
        // Whole files are compared, so the headers have to match as well as the samples.
        EXPECT_EQ(enginefix::FileBytes(scratch.Path("before.wav")),
                  enginefix::FileBytes(scratch.Path("now.wav")));
    }
    // The default of tidalux-cli: 16 bits for an 8-bit input, as the window's first run.
    const std::string in = scratch.Path("in8.wav");
    WriteFile(in, 1, SampleFormat::Unsigned8, Encode(values, SampleFormat::Unsigned8), false);
    CleanSettings def;
    def.wideFormats = true;
    // Unlike 0, which keeps the input's 8 bits, the default has to widen the result to 16.
    def.outBits = kOutDefault;
    ASSERT_EQ(Clean(in, scratch.Path("def.wav"), def).end, CleanEnd::Completed);
    EXPECT_EQ(ReadWav(scratch.Path("def.wav")).bits, 16);
}

// The window's settings keep refusing what it cannot clean.
TEST_F(WideFiles, WithoutTheExtensionsWideFilesAreRefused) {
    const std::string in24 = scratch.Path("in24.wav"), inF = scratch.Path("inf.wav");
    WriteFile(in24, 1, SampleFormat::Signed24, Encode({1, 2, 3}, SampleFormat::Signed24), false);
    // The float file is written with an extensible header, so its format has to be found in the
    // extension and not in the first tag.
    WriteFile(inF, 1, SampleFormat::Float32, Encode({1, 2, 3}, SampleFormat::Float32), true);
    // Default settings leave wideFormats off. The refusal has to come back as a report whose
    // reason names the width.
    const CleanReport r = Clean(in24, scratch.Path("o.wav"), CleanSettings{});
    EXPECT_EQ(r.end, CleanEnd::Unsupported);
    EXPECT_NE(r.reason.find("24-bit"), std::string::npos) << r.reason;
    Waveform_ plain;
    std::string path = enginefix::Drive(inF);
    // m_acceptFloat is left unset, so opening fails with a header error. The detail expected
    // below, 3, is the WAV tag for float samples.
    EXPECT_EQ(plain.OpenRead(path, 0), 0);
    EXPECT_EQ(plain.m_error, Waveform_::ErrorHeader);
    EXPECT_EQ(plain.m_errorDetail, 3);
}

TEST_F(WideFiles, ResiduePlusResultGivesTheInputBack) {
    struct Case {
        SampleFormat format;
        int outBits;
        SampleFormat result;
        // Zero where input and result share an integer format of up to 24 bits, so the subtraction
        // is exact. From 24 to 16 bits the residue is rounded to whole 16-bit steps, at most 0.5
        // off. One 8-bit step is 256 in this scale, hence the last limit.
        double tolerance;  // in the 16-bit scale
    } cases[] = {
        {SampleFormat::Signed16, 16, SampleFormat::Signed16, 0.0},
        {SampleFormat::Signed24, 0, SampleFormat::Signed24, 0.0},
        {SampleFormat::Signed32, 0, SampleFormat::Signed32, 1.0 / 256},
        {SampleFormat::Float32, 0, SampleFormat::Float32, 1.0 / 512},
        {SampleFormat::Signed24, 16, SampleFormat::Signed16, 0.5},
        {SampleFormat::Signed16, 8, SampleFormat::Unsigned8, 256.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SampleFormatName(c.format, 0) + " to " + SampleFormatName(c.result, 0));
        // A tone over noise, so that the cleaning takes something away.
        std::vector<double> in = enginefix::Gaussian(2 * 12000, 400.0, 11);
        for (size_t i = 0; i < in.size(); ++i) {
            in[i] += 8000.0 * std::sin(i * 0.05);
            in[i] = std::round(in[i] * 256) / 256;
        }
        const std::string inHost = scratch.Path("in.wav"), out = scratch.Path("out.wav"),
                          res = scratch.Path("res.wav");
        WriteFile(inHost, 2, c.format, Encode(in, c.format), false);
        CleanSettings s;
        s.wideFormats = true;
        s.strength = 90;
        s.outBits = c.outBits;
        // The fourth argument is the path for the residue, which is written in the same run as the
        // result.
        ASSERT_EQ(Clean(inHost, out, s, res).end, CleanEnd::Completed);
        const fixture::WavFile wOut = ReadWav(out), wRes = ReadWav(res);
        ASSERT_TRUE(wOut.valid && wRes.valid);
        // The residue takes the result's width, not the input's: 24 bits cleaned to 16 give a
        // 16-bit residue, so it is decoded as c.result below.
        EXPECT_EQ(wRes.bits, wOut.bits);
        EXPECT_EQ(wRes.channels, 2);
        const std::vector<double> o = Decode(wOut, c.result), r = Decode(wRes, c.result);
        // The comparison is with the input file as stored, not with `in`: a 16-bit file cannot
        // hold the 1/256 steps, and that rounding is no error of the cleaning.
        const std::vector<double> original = Decode(ReadWav(inHost), c.format);
        ASSERT_EQ(o.size(), original.size());
        ASSERT_EQ(r.size(), original.size());
        double worst = 0, removed = 0;
        for (size_t i = 0; i < o.size(); ++i) {
            worst = std::max(worst, std::abs(o[i] + r[i] - original[i]));
            removed = std::max(removed, std::abs(r[i]));
        }
        EXPECT_LE(worst, c.tolerance);
        // Guards the check above. If nothing were removed, the residue would be silent and result
        // plus residue would still give the input back.
        EXPECT_GT(removed, 300.0) << "the cleaning took nothing away";
    }
}

}  // namespace
