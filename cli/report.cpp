/*
 * Words what the program tells about a run: the progress line, the summary of a finished file and
 * the warning about an unchanged result. The text functions only build strings; ProgressLine alone
 * writes, to standard error. Its Start sets the name, the facts and the clock that Show needs,
 * Show redraws the line in place, and Clear wipes it so that other text can follow on a clean
 * line.
 */
#include "cli/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/os/terminal.h"

namespace {

// "0:07", "12:40", "1:02:03".
std::string Clock(double seconds) {
    // Rounded before it is split, so that 59.6 seconds becomes "1:00" and not "0:60". For 3723
    // seconds the parts are 1, 62 % 60 = 2 and 3: "1:02:03".
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

// "16-bit", "32-bit float".
std::string Width(int bits, bool isFloat) {
    return std::to_string(bits) + "-bit" + (isFloat ? " float" : "");
}

std::string Setting(int strength, bool scrub) {
    return "strength " + std::to_string(strength) + (scrub ? " with Scrub" : "");
}

// The method and setting a result was cleaned with, as the summary names them.
std::string MethodText(const CleanFacts& facts) {
    // A reduction of 0 or more marks the adaptive method, which has no use for strength and Scrub;
    // a negative one means the threshold method.
    if (facts.reductionDb >= 0.0) {
        char text[64];
        std::snprintf(text, sizeof text, "adaptive, reduction %.0f dB", facts.reductionDb);
        return text;
    }
    return Setting(facts.strength, facts.scrub);
}

}  // namespace

std::string ProgressText(const std::string& name, double percent, double audioSeconds,
                         double elapsed, int columns) {
    char tail[64];
    const double done = std::clamp(percent, 0.0, 100.0);
    if (done > 0 && elapsed > 0.05 && audioSeconds > 0) {
        // With 25 percent of 600 seconds done after 5 seconds, the speed is 600 * 25 / 100 / 5 =
        // 30x and the time left 5 * 75 / 25 = 15 seconds. The condition above keeps both divisions
        // away from zero and waits for a usable measurement.
        const double speed = audioSeconds * done / 100.0 / elapsed;
        std::snprintf(tail, sizeof tail, "  %3d%%  %.1fx  %s left", static_cast<int>(done), speed,
                      Clock(elapsed * (100.0 - done) / done).c_str());
    } else {
        std::snprintf(tail, sizeof tail, "  %3d%%", static_cast<int>(done));
    }
    const std::string rest = tail;
    // One column stays free: a line that fills the terminal would wrap on some.
    const int room = std::max(8, columns - 1 - static_cast<int>(rest.size()));
    std::string shown = name;
    if (static_cast<int>(shown.size()) > room) {
        // Keeps the end of the name, where the file name stands in a path. The minimum room of 8
        // leaves 5 characters after the dots, even on a very narrow terminal.
        shown = "..." + shown.substr(shown.size() - static_cast<size_t>(room - 3));
    }
    return shown + rest;
}

std::string SummaryText(const std::string& input, const std::string& output,
                        const CleanFacts& facts, double elapsed) {
    const char* layout = facts.channels == 1 ? "mono" : facts.channels == 2 ? "stereo" : nullptr;
    const std::string channels =
        layout ? std::string(layout) : std::to_string(facts.channels) + " channels";
    char numbers[160];
    // The strings returned by Width and MethodText are temporaries that live until this call ends,
    // so their pointers are valid here but must not be stored. A coding name, when there is one,
    // takes the place of the bit width.
    std::snprintf(numbers, sizeof numbers, "%.1f s, %s %.0f Hz, %s to %s, %s, %.2f s",
                  facts.Seconds(), channels.c_str(), facts.rate,
                  facts.inCoding.empty() ? Width(facts.inBits, facts.inFloat).c_str()
                                         : facts.inCoding.c_str(),
                  facts.outCoding.empty() ? Width(facts.outBits, facts.outFloat).c_str()
                                          : facts.outCoding.c_str(),
                  MethodText(facts).c_str(), elapsed);
    std::string text = input + " -> " + output + ": " + numbers;
    // Left out for a run too short to measure, which also avoids dividing by zero.
    if (elapsed > 0.005) {
        char speed[48];
        std::snprintf(speed, sizeof speed, " (%.0fx real time)", facts.Seconds() / elapsed);
        text += speed;
    }
    if (!facts.note.empty()) {
        text += "; " + facts.note;
    }
    return text;
}

void ProgressLine::Start(const std::string& name, const CleanFacts& facts) {
    m_name = name;
    // Only the address is kept, so the facts must outlive every Show of this file.
    m_facts = &facts;
    m_start = Clock::now();
    // -1 means that no line is drawn, which lets the first Show past the time limit.
    m_percent = -1;
    Show(0.0);
}

void ProgressLine::Show(double percent) {
    if (!m_enabled) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // Updates within 100 ms of the last drawing are dropped, not postponed.
    if (m_percent >= 0 && now - m_drawn < std::chrono::milliseconds(100)) {
        return;
    }
    m_percent = static_cast<int>(std::clamp(percent, 0.0, 100.0));
    m_drawn = now;
    const std::string text = ProgressText(m_name, percent, m_facts ? m_facts->Seconds() : 0.0,
                                          Elapsed(), plat::StderrColumns());
    // Back to the line's start, the text, and the rest of an earlier, longer text erased.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
}

void ProgressLine::Clear() {
    if (m_enabled && m_percent >= 0) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        // Makes a second Clear do nothing and the next Show draw at once.
        m_percent = -1;
    }
}

double ProgressLine::Elapsed() const {
    return std::chrono::duration<double>(Clock::now() - m_start).count();
}

std::string UnchangedWarning(const std::string& input, const CleanFacts& facts, double rms,
                             int suggestedStrength, bool suggestedScrub) {
    std::string text = "tidalux-cli: warning: " + input + ": the result ";
    // Exactly zero has its own words, and its logarithm below would be minus infinity.
    if (rms == 0.0) {
        text += "is the input, sample for sample";
    } else {
        // An rms of 1 gives 20 * log10(1 / 32768), about -90 dBFS, or about -42 dBFS for an 8-bit
        // result.
        const double fullScale = facts.outBits == 8 ? 128.0 : 32768.0;
        char level[64];
        std::snprintf(level, sizeof level, "%.0f dBFS", 20.0 * std::log10(rms / fullScale));
        text +=
            "equals the input to within rounding (what changed lies at " + std::string(level) + ")";
    }
    if (facts.reductionDb >= 0.0) {
        // The adaptive method has no threshold to raise: it found no noise to take away.
        return text + ": the adaptive method found next to no steady noise in it.";
    }
    text += ": next to nothing of its spectrum fell below the threshold of " +
            Setting(facts.strength, facts.scrub) + ".";
    // A negative suggestion means that there is none. Scrub is compared before strength: strength
    // 10 with Scrub counts as stronger than 25 without it, and a suggestion without Scrub never
    // beats a run that had it.
    const bool stronger = suggestedStrength >= 0 &&
                          ((suggestedScrub && !facts.scrub) ||
                           (suggestedScrub == facts.scrub && suggestedStrength > facts.strength));
    if (stronger) {
        text += " Its steady noise is louder than that; try --strength " +
                std::to_string(suggestedStrength) + (suggestedScrub ? " --scrub" : "") +
                " (the setting just above the noise of its quietest stretches).";
    } else if (suggestedStrength >= 0) {
        text += " It seems to hold no steady noise that a stronger setting would find.";
    } else if (facts.strength < 100) {
        text +=
            " For louder noise raise --strength (10 more doubles the threshold) or add "
            "--scrub.";
    } else if (!facts.scrub) {
        // Strength is already at 100 here, so Scrub is the one step left; with both in use no
        // advice is added.
        text += " For louder noise add --scrub.";
    }
    return text;
}
