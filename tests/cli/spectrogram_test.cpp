// The spectra of what a cleaning did, and their picture: a tone kept and noise removed show
// where the axes say, in the panels they belong to.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "cli/spectrogram_png.h"
#include "engine/pipeline.h"
#include "tests/pipeline/wav_fixture.h"

namespace {

using L = SpectrogramLayout;

constexpr double kRate = 16000;

// Input: 2 s of silence, then 2 s of a 2 kHz tone at half scale plus noise; result: the
// tone alone. The removed part is the noise.
SpectrogramRecorder Recorded() {
    SpectrogramRecorder recorder(kRate, 32768.0);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 300.0f);
    const int64_t total = static_cast<int64_t>(4 * kRate);
    for (int64_t at = 0; at < total; at += 1900) {
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(1900, total - at));
        std::vector<float> in(count);
        std::vector<double> out(count);
        for (int32_t i = 0; i < count; ++i) {
            const int64_t n = at + i;
            const double tone = n < 2 * kRate ? 0.0 : 16384 * std::sin(2 * M_PI * 2000 * n / kRate);
            out[i] = tone;
            in[i] = static_cast<float>(tone + (n < 2 * kRate ? 0.0f : noise(random)));
        }
        recorder.AddInput(in.data(), count);
        recorder.AddResult(out.data(), count);
    }
    recorder.Flush();
    return recorder;
}

TEST(Spectrogram, LevelsShowTheToneAndTheNoiseWhereTheyAre) {
    const SpectrogramRecorder r = Recorded();
    ASSERT_GT(r.Columns(), 2);
    EXPECT_NEAR(r.Seconds(), 4.0, 1e-9);
    const int late = r.Columns() - 2, early = 1;
    const int toneBin = static_cast<int>(2000.0 / kRate * kSpectrogramWindow);
    const int quietBin = static_cast<int>(6000.0 / kRate * kSpectrogramWindow);
    // A half-scale sine is about -6 dBFS in its bin, in the input and the result alike.
    EXPECT_NEAR(r.LevelDb(kInputPart, late, toneBin), -6.0, 1.5);
    EXPECT_NEAR(r.LevelDb(kResultPart, late, toneBin), -6.0, 1.5);
    // The removed part holds the noise and not the tone; silence reads as nothing.
    EXPECT_LT(r.LevelDb(kRemovedPart, late, toneBin), -50.0);
    EXPECT_GT(r.LevelDb(kRemovedPart, late, quietBin), -90.0);
    EXPECT_LT(r.LevelDb(kResultPart, late, quietBin), -100.0);
    EXPECT_TRUE(std::isinf(r.LevelDb(kInputPart, early, toneBin)));
}

TEST(Spectrogram, ManyWindowsMergeIntoAFewHundredColumns) {
    SpectrogramRecorder r(8000, 32768.0);
    std::vector<float> in(1900, 1000.0f);
    std::vector<double> out(1900, 1000.0);
    for (int i = 0; i < 3000; ++i) {  // 5.7 M samples: 2783 windows
        r.AddInput(in.data(), 1900);
        r.AddResult(out.data(), 1900);
    }
    r.Flush();
    EXPECT_GE(r.Columns(), kSpectrogramColumns);
    EXPECT_LE(r.Columns(), 2 * kSpectrogramColumns);
    EXPECT_NEAR(r.Columns() * r.SecondsPerColumn(), r.Seconds(), r.SecondsPerColumn());
    // A constant is all in bin 0, in every column alike.
    EXPECT_NEAR(r.LevelDb(kInputPart, 0, 0), r.LevelDb(kInputPart, r.Columns() - 1, 0), 0.5);
}

uint32_t Pixel(cairo_surface_t* image, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(image);
    return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(image))[x] &
           0xFFFFFF;
}

int Brightness(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
}

TEST(Spectrogram, ThePictureHasItsSizeAndAxes) {
    fixture::ScratchFolder scratch;
    const std::string path = scratch.Path("s.png");
    std::string reason;
    ASSERT_TRUE(WriteSpectrogramPng(Recorded(), "strength 40", path, reason)) << reason;
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), L::kWidth);
    EXPECT_EQ(cairo_image_surface_get_height(image), L::kHeight);

    const int toneRow = L::RowOf(2000, kRate), quietRow = L::RowOf(6000, kRate);
    const int before = L::ColumnOf(1.0, 4.0), after = L::ColumnOf(3.0, 4.0);
    for (int part = 0; part < 3; ++part) {
        SCOPED_TRACE(part);
        const int top = L::PanelTop(part);
        // Each panel is framed, and its frequency axis has a tick at 0 Hz.
        EXPECT_EQ(Pixel(image, L::kPlotLeft - 1, top + L::kPanelHeight / 2), 0u);
        EXPECT_EQ(Pixel(image, L::kPlotLeft - 3, top + L::RowOf(0, kRate)), 0u);
        // The first two seconds are silence: the darkest colour.
        EXPECT_EQ(Pixel(image, before, top + toneRow), 0u);
    }
    // After them the tone's row shines in the input and the result, not in the removed part.
    const uint32_t inTone = Pixel(image, after, L::PanelTop(kInputPart) + toneRow);
    const uint32_t resultTone = Pixel(image, after, L::PanelTop(kResultPart) + toneRow);
    const uint32_t removedTone = Pixel(image, after, L::PanelTop(kRemovedPart) + toneRow);
    const uint32_t removedNoise = Pixel(image, after, L::PanelTop(kRemovedPart) + quietRow);
    const uint32_t resultNoise = Pixel(image, after, L::PanelTop(kResultPart) + quietRow);
    EXPECT_GT(Brightness(inTone), 600);
    EXPECT_EQ(inTone, resultTone);
    EXPECT_LT(Brightness(removedTone), Brightness(inTone) - 200);
    EXPECT_GT(Brightness(removedNoise), Brightness(resultNoise) + 100);
    // The time axis has its ticks under the last panel.
    const int axis = L::PanelTop(2) + L::kPanelHeight;
    EXPECT_EQ(Pixel(image, L::ColumnOf(0.0, 4.0), axis + 3), 0u);
    cairo_surface_destroy(image);
}

TEST(Spectrogram, AnUnwritablePathIsSaid) {
    std::string reason;
    EXPECT_FALSE(WriteSpectrogramPng(Recorded(), "x", "/nonexistent/folder/s.png", reason));
    EXPECT_NE(reason.find("cannot be written"), std::string::npos) << reason;
}

}  // namespace
