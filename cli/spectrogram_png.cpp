/*
 * Draws three spectra as stacked panels, with axes and a colour scale, into an in-memory cairo
 * image and saves it as a PNG. The panels and the scale are written straight into the image's
 * memory first; frames, ticks and text are then drawn over them through cairo. RowOf and ColumnOf
 * turn frequency and time into positions for the ticks, while the pixel loops go the other way, so
 * a change to one mapping needs the same change in the other.
 */
#include "cli/spectrogram_png.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using L = SpectrogramLayout;

// A dark-to-bright scale: black, violet, red, orange, yellow, white.
uint32_t Colour(double db) {
    struct Stop {
        double at;
        double r, g, b;
    };
    // `at` must rise from 0 to 1, because the search and the interpolation below rely on
    // neighbouring stops.
    static const Stop stops[] = {{0.0, 0, 0, 0},         {0.25, 0.3, 0.05, 0.45},
                                 {0.5, 0.75, 0.1, 0.3},  {0.7, 0.98, 0.45, 0.05},
                                 {0.88, 1.0, 0.85, 0.2}, {1.0, 1.0, 1.0, 0.95}};
    // Minus infinity, the level where there is no data, becomes black here. -60 dB gives t = 0.5,
    // which lands exactly on the third stop.
    double t = std::isfinite(db) ? (db - L::kFloorDb) / (L::kTopDb - L::kFloorDb) : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    int i = 0;
    // Stopping at 4 keeps i + 1 inside the six stops.
    while (i < 4 && t > stops[i + 1].at) {
        ++i;
    }
    const Stop& a = stops[i];
    const Stop& b = stops[i + 1];
    const double f = (t - a.at) / (b.at - a.at);
    auto channel = [f](double x, double y) {
        return static_cast<uint32_t>(std::lround(255 * (x + (y - x) * f)));
    };
    // In cairo's RGB24 format a pixel is a native-endian 32-bit word with red, green and blue in
    // its low 24 bits; the top byte is unused.
    return 0xFF000000u | (channel(a.r, b.r) << 16) | (channel(a.g, b.g) << 8) | channel(a.b, b.b);
}

// A step of 1, 2 or 5 times a power of ten that gives about `ticks` ticks over `range`.
double NiceStep(double range, int ticks) {
    // The step is rounded up, so there are about `ticks` ticks or fewer: 22050 over 4 gives raw =
    // 5512.5 and power = 1000, 5000 is too small, and the step is 10000. `range` must be above 0
    // for the logarithm.
    const double raw = range / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10 * power;
}

std::string TimeText(double seconds, double step) {
    char text[32];
    // A step of 60 s or more puts even the first tick in this form, as 0:00. Rounding to whole
    // seconds loses nothing, since a recording of 60 s or longer gets steps of at least 10 s from
    // the eight ticks asked for.
    if (seconds >= 60 || step >= 60) {
        const long whole = std::lround(seconds);
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    } else if (step >= 1) {
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    } else {
        std::snprintf(text, sizeof text, "%.*f s", step >= 0.1 ? 1 : 2, seconds);
    }
    return text;
}

void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // `alignX` 0 puts the left edge of the ink at x, 0.5 its middle and 1 its right edge; the
    // bearing is taken off because ink need not begin at the origin. y is the baseline.
    cairo_move_to(cr, x - alignX * e.width - e.x_bearing, y);
    cairo_show_text(cr, text.c_str());
}

}  // namespace

int SpectrogramLayout::RowOf(double hz, double rate) {
    const double nyquist = rate / 2;
    // At a rate of 44100, 11025 Hz is halfway: 0.5 * 199 = 99.5, rounded to row 100. `rate` must
    // not be 0.
    const int row = static_cast<int>(std::lround((1.0 - hz / nyquist) * (kPanelHeight - 1)));
    return std::clamp(row, 0, kPanelHeight - 1);
}

int SpectrogramLayout::ColumnOf(double seconds, double total) {
    const double f = total > 0 ? seconds / total : 0.0;
    // Unlike RowOf this includes the plot's offset: 5 s of 10 s gives 72 + 410 = 482. The end
    // itself would be one column too far, so it is clamped to 891.
    return kPlotLeft + std::clamp(static_cast<int>(f * kPlotWidth), 0, kPlotWidth - 1);
}

bool WriteSpectrogramPng(const SpectrogramRecorder& recorder, const std::string& title,
                         const std::string& path, std::string& reason) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, L::kWidth, L::kHeight);
    // On failure cairo returns a surface in an error state, not null, so the status is checked;
    // that surface may still be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        reason = "no memory for the picture";
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Cairo must finish pending drawing before the pixels are touched directly.
    cairo_surface_flush(surface);

    // The panels, pixel by pixel: each row shows the loudest bin that falls into it.
    const int columns = recorder.Columns();
    const double total = recorder.Seconds();
    // The columns cover whole windows; the last may reach past the end.
    const double covered = columns * recorder.SecondsPerColumn();
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int part = 0; part < 3; ++part) {
        for (int x = 0; x < L::kPlotWidth; ++x) {
            // The time at the pixel's centre is scaled by `total`, but the recorder's column is
            // found by `covered`, so a partly filled last window does not stretch the picture. A
            // column of -1 means nothing was recorded and leaves the panel black.
            const double seconds = (x + 0.5) / L::kPlotWidth * total;
            const int column =
                covered > 0 ? std::min(columns - 1, static_cast<int>(seconds / covered * columns))
                            : -1;
            for (int y = 0; y < L::kPanelHeight; ++y) {
                double db = -INFINITY;
                if (column >= 0) {
                    // Row y covers the frequencies between its edges.
                    const double top = 1.0 - (y - 0.5) / (L::kPanelHeight - 1);
                    const double bottom = 1.0 - (y + 0.5) / (L::kPanelHeight - 1);
                    int first = static_cast<int>(std::ceil(bottom * kSpectrogramBins));
                    int last = static_cast<int>(std::floor(top * kSpectrogramBins));
                    // The outermost rows reach half a row beyond the spectrum, hence the clamps. A
                    // row narrower than a bin may hold no whole bin: edges at 10.2 and 10.8 give
                    // first = 11 and last = 10, and raising last to first still shows one.
                    first = std::clamp(first, 0, kSpectrogramBins - 1);
                    last = std::clamp(last, first, kSpectrogramBins - 1);
                    for (int k = first; k <= last; ++k) {
                        db = std::max(
                            db, recorder.LevelDb(static_cast<SpectrogramPart>(part), column, k));
                    }
                }
                // The stride counts bytes, so it is applied before the cast to 32-bit pixels.
                auto* p = reinterpret_cast<uint32_t*>(pixels + (L::PanelTop(part) + y) * stride) +
                          L::kPlotLeft + x;
                *p = Colour(db);
            }
        }
    }
    // The colour scale beside the panels.
    const int barLeft = L::kPlotLeft + L::kPlotWidth + 24;
    const int barTop = L::PanelTop(0), barBottom = L::PanelTop(2) + L::kPanelHeight;
    for (int y = barTop; y < barBottom; ++y) {
        // Dividing by the height less one puts exactly 0 dB on the bar's top row and -120 dB on
        // its bottom row.
        const double db =
            L::kTopDb - (y - barTop) * (L::kTopDb - L::kFloorDb) / (barBottom - barTop - 1);
        auto* p = reinterpret_cast<uint32_t*>(pixels + y * stride);
        for (int x = barLeft; x < barLeft + 14; ++x) {
            p[x] = Colour(db);
        }
    }
    // Tells cairo that the pixels changed behind its back; needed before it draws on them again.
    cairo_surface_mark_dirty(surface);

    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.0);
    cairo_set_font_size(cr, 15);
    Text(cr, L::kWidth / 2.0, 26, title, 0.5);
    cairo_set_font_size(cr, 11);

    const char* names[] = {"Input", "Result", "Removed (input minus result)"};
    const double nyquist = recorder.Rate() / 2;
    const double hzStep = NiceStep(nyquist, 4);
    for (int part = 0; part < 3; ++part) {
        const int top = L::PanelTop(part);
        Text(cr, L::kPlotLeft, top - 8, names[part], 0.0);
        // The frame and the frequency axis.
        cairo_rectangle(cr, L::kPlotLeft - 0.5, top - 0.5, L::kPlotWidth + 1, L::kPanelHeight + 1);
        // The half-pixel offsets put this 1-pixel line on whole pixels just outside the panel, so
        // it stays sharp and covers no data.
        cairo_stroke(cr);
        // The small slack keeps a tick that falls on the very end despite rounding in the sums.
        for (double hz = 0; hz <= nyquist + 1e-9; hz += hzStep) {
            const double y = top + L::RowOf(hz, recorder.Rate()) + 0.5;
            cairo_move_to(cr, L::kPlotLeft - 5, y);
            cairo_line_to(cr, L::kPlotLeft - 1, y);
            cairo_stroke(cr);
            char text[32];
            std::snprintf(text, sizeof text, hzStep >= 1000 ? "%.0f kHz" : "%.1f kHz", hz / 1000);
            Text(cr, L::kPlotLeft - 8, y + 4, text, 1.0);
        }
    }
    // The time axis under the last panel.
    const int axis = L::PanelTop(2) + L::kPanelHeight;
    // The lower bound keeps an empty recording from asking for the logarithm of 0; it then gets
    // the one tick at 0.
    const double secondsStep = NiceStep(std::max(total, 1e-3), 8);
    for (double s = 0; s <= total + 1e-9; s += secondsStep) {
        const double x = L::ColumnOf(s, total) + 0.5;
        cairo_move_to(cr, x, axis + 1);
        cairo_line_to(cr, x, axis + 6);
        cairo_stroke(cr);
        Text(cr, x, axis + 19, TimeText(s, secondsStep), 0.5);
    }
    Text(cr, L::kPlotLeft + L::kPlotWidth / 2.0, axis + 40, "time", 0.5);
    // The colour scale's labels.
    for (double db = L::kTopDb; db >= L::kFloorDb; db -= 20) {
        // The inverse of the bar's own formula, so labels and colours must change together: -60 dB
        // lies halfway down.
        const double y =
            barTop + (L::kTopDb - db) / (L::kTopDb - L::kFloorDb) * (barBottom - barTop - 1);
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", db);
        Text(cr, barLeft + 18, y + 4, text, 0.0);
    }
    Text(cr, barLeft + 7, barTop - 8, "dBFS", 0.5);

    // The drawing context goes first; the surface must live until the PNG is written.
    cairo_destroy(cr);
    const cairo_status_t written = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
        reason =
            std::string("the picture cannot be written (") + cairo_status_to_string(written) + ")";
        return false;
    }
    return true;
}
