// What tidalux-cli tells about its work on standard error: a progress line while a file is
// cleaned (on a terminal only), one summary line per file, and a warning when a result came
// out as its input.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "dsp/vector.h"
#include "engine/clean.h"

// The facts of one input and its cleaning that the lines tell; CleanFile fills them when it
// has opened the input (the format) and when it has cleaned it (the setting).
struct CleanFacts {
    int64_t frames = 0;  // of the input
    double rate = 0.0;   // frames per second
    int channels = 0;
    int inBits = 0;  // sample widths as stored, 32 for float samples too
    int outBits = 0;
    bool inFloat = false, outFloat = false;
    int strength = 0;  // the setting it was cleaned with
    bool scrub = false;
    double reductionDb = -1.0;  // the adaptive method's gain floor; below 0: the threshold's
    std::string note;           // the result's container, or which reader took the input: said last
    bool comparable = true;     // both are WAV files our reader takes, for the unchanged check
    // A lossy coding's name ("MP3", "Ogg Vorbis") in place of the sample width, which it has
    // none of; "" for the others.
    std::string inCoding, outCoding;

    double Seconds() const { return rate > 0 ? static_cast<double>(frames) / rate : 0.0; }
};

// "take.wav  42%  38.5x  0:07 left" in at most `columns` characters: the name (cut at its
// start when too long), the percent done, the speed as a multiple of real time and the time
// left, the last two once `elapsed` seconds of work on `audioSeconds` of sound tell them.
std::string ProgressText(const std::string& name, double percent, double audioSeconds,
                         double elapsed, int columns);

// "take.wav -> clean/take.wav: 2.5 s of 16-bit mono 22050 Hz, strength 25, 0.04 s (62x)".
std::string SummaryText(const std::string& input, const std::string& output,
                        const CleanFacts& facts, double elapsed);

// The progress line of one file at a time, redrawn in place at most ten times a second;
// nothing at all when not `enabled`.
class ProgressLine {
  public:
    explicit ProgressLine(bool enabled) : m_enabled(enabled) {}

    // A new file; `facts` is read at every Show (its length is known once it is open).
    void Start(const std::string& name, const CleanFacts& facts);
    void Show(double percent);
    // Removes the line, so that what is written next starts at the left edge.
    void Clear();
    // Seconds since Start.
    double Elapsed() const;

  private:
    using Clock = std::chrono::steady_clock;
    bool m_enabled;
    std::string m_name;
    const CleanFacts* m_facts = nullptr;
    Clock::time_point m_start, m_drawn;
    int m_percent = -1;  // percent last drawn; -1 when nothing is drawn
};

// The warning for such a result, with the setting to try: `suggested` is the strength (and
// Scrub) that a measurement of the input's noise suggests, or strength < 0 when there is none.
std::string UnchangedWarning(const std::string& input, const CleanFacts& facts, double rms,
                             int suggestedStrength, bool suggestedScrub);
