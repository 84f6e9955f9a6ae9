// The picture of --spectrogram: the input's, the result's and the removed part's spectra one
// above the other on one colour scale, with time and frequency axes, drawn with cairo.
#pragma once

#include <string>

#include "engine/spectrogram.h"

// Where everything lies in the picture, in pixels from its top left corner.
struct SpectrogramLayout {
    static constexpr int kWidth = 1000;
    static constexpr int kPlotLeft = 72;    // the frequency axis
    static constexpr int kPlotWidth = 820;  // columns of each panel
    static constexpr int kPanelHeight = 200;
    static constexpr int kTitleHeight = 44;  // above the first panel
    static constexpr int kPanelGap = 34;     // between panels, with the next one's name
    static constexpr int kTimeAxis = 50;     // below the last panel
    static constexpr int kHeight = kTitleHeight + 3 * kPanelHeight + 2 * kPanelGap + kTimeAxis;
    // The colour scale, dB of full scale.
    static constexpr double kFloorDb = -120.0;
    static constexpr double kTopDb = 0.0;

    // The top row of panel `part` (kInputPart, kResultPart, kRemovedPart).
    static int PanelTop(int part) { return kTitleHeight + part * (kPanelHeight + kPanelGap); }
    // The row of `hz` inside a panel (0 at the top, rate / 2; kPanelHeight - 1 at 0 Hz).
    static int RowOf(double hz, double rate);
    // The picture's column of `seconds` into a recording of `total` seconds.
    static int ColumnOf(double seconds, double total);
};

// Draws `recorder`'s spectra into a PNG file at `path` (a host path) under `title`. False
// with the reason in plain words when it cannot be written.
bool WriteSpectrogramPng(const SpectrogramRecorder& recorder, const std::string& title,
                         const std::string& path, std::string& reason);
