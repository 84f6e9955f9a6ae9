/*
 * Turns the argument list into CliOptions and decides whether the run may start. ParseArguments
 * walks the list once, storing each option and checking its value on its own. Rules that involve
 * several options or the number of inputs wait until the walk is over, so options and inputs may
 * come in any order. Fields whose option is absent keep the value they came in with, which is how
 * the defaults in CliOptions take effect.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Accepts a decimal number only if it fills the whole text: "25" passes, while "25x", " 25", "+25"
// and a number too large for int fail. A minus sign is accepted, so callers check the range
// themselves. On failure value may already have changed ("25x" leaves 25 in it), so a caller must
// give up or use a local variable.
bool ParseInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

// The literals join into one string, so each printed line needs its own \n; the pipe example is
// one line spread over two literals. Defaults and ranges are typed out here and do not follow the
// code: a change to kDefaultSettings or to a check in ParseArguments needs the same change in this
// text.
const char* UsageText() {
    return "Usage: tidalux-cli [OPTION]... INPUT... (-o OUTPUT | -d DIRECTORY)\n"
           "Removes steady background noise (hiss, hum) from recordings.\n"
           "Reads WAV (8-, 16-, 24-, 32-bit PCM and 32-bit float, up to 32 channels, also\n"
           "RF64 and WAV files of 2 GiB or more), FLAC, MP3, Ogg Vorbis, Opus, AIFF, CAF and\n"
           "W64 files. INPUT '-' reads a WAV stream from standard input.\n"
           "The inputs are only read. Each result is written under a temporary name beside\n"
           "its destination and renamed into place when it is complete.\n"
           "\n"
           "  -o OUTPUT        write the result of the one INPUT to OUTPUT; its extension\n"
           "                   chooses the format (.wav .flac .mp3 .ogg .opus .aiff .caf\n"
           "                   .w64 .rf64); '-' writes a WAV stream to standard output\n"
           "  -d DIRECTORY     write the result of each INPUT to DIRECTORY, under the\n"
           "                   input's file name and in its format\n"
           "  --method M       threshold (the default: one threshold for every bin, set by\n"
           "                   --strength) or adaptive (follows steady tones such as mains\n"
           "                   hum and every bin's own noise; needs no setting)\n"
           "  --reduction DB   the adaptive method's strongest attenuation; default 20\n"
           "  --strength N     0 (soft) ... 100 (hard); default 25\n"
           "  --strength auto  measure each input's steady noise and choose the strength\n"
           "                   (and --scrub) whose threshold lies just above it\n"
           "  --analyse        print each input's noise level and the strength that\n"
           "                   --strength auto would choose, the steady tones found and\n"
           "                   the noise's level (dBFS RMS) and shape; writes nothing\n"
           "  --clarify        protect harmonics and smooth the attenuation (default)\n"
           "  --no-clarify     plain spectral gate\n"
           "  --scrub          a hundred times stronger threshold\n"
           "  --bits B         sample format of the results: 8, 16, 24, 32, float, or 0 for\n"
           "                   the input's; default 16 for 8- and 16-bit inputs, the input's\n"
           "                   own format for wider ones (what the container holds)\n"
           "  --residue FILE   also write what was removed (input minus result, in the\n"
           "                   result's format) to FILE; with one INPUT\n"
           "  --spectrogram FILE.png\n"
           "                   also draw the input's, the result's and the removed part's\n"
           "                   spectrograms into one picture; with one INPUT\n"
           "  --threads N      one input at a time on N threads; by default several\n"
           "                   inputs at once on one thread per processor\n"
           "  --force          replace existing outputs (an input is never replaced)\n"
           "  -q, --quiet      no progress line, no summary line per file, no warning\n"
           "                   of an unchanged result (errors are still told)\n"
           "  -h, --help       show this text\n"
           "  --version        show the version\n"
           "\n"
           "A lossy input (MP3, Ogg Vorbis, Opus) gives a result in its own format, encoded\n"
           "again at a high quality, unless -o names a lossless one (.wav, .flac).\n"
           "In a pipe:  ffmpeg -i talk.m4a -f wav - | tidalux-cli - -o - | ffmpeg -f wav -i - "
           "out.m4a\n"
           "\n"
           "Exit status: 0 when every input was cleaned, 1 when some input failed (each is\n"
           "named on standard error with the reason; also a closed output pipe), 2 for a\n"
           "usage error. An interrupted run (SIGINT, SIGTERM) removes its unfinished result\n"
           "and ends by that signal.\n"
           "\n"
           "On standard error: a progress line while a file is cleaned (when it is a\n"
           "terminal), then one summary line per file, and a warning when a result came\n"
           "out as its input, with the strength to try.\n";
}

// Stops at the first error, leaving options partly filled, so they are to be used only after Run.
// Help and Version also return at once, before the inputs are checked: "--help --bits 7" shows the
// help, while "--bits 7 --help" is a usage error.
ParseResult ParseArguments(int argc, const char* const* argv, CliOptions& options,
                           std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is an input and not an option. After "--" everything is an input, so a file
        // named "--force" can be given as "-- --force".
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == kStandardStream) {
            options.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" is the same as "--name value".
        std::string value;
        bool inlineValue = false;
        // rfind with position 0 tests only for the prefix. Short options are not split, so "-o=x"
        // ends up as an unknown option. The first '=' divides the text: "--residue=a=b.wav"
        // becomes "--residue" with the value "a=b.wav". Cutting arg down to the bare name lets the
        // comparisons below match and keeps the value out of the messages.
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                inlineValue = true;
            }
        }
        // Takes the inline value or else the next argument, moving the loop's own i so that the
        // value is not read again as an input. The next argument is taken whatever it looks like:
        // this is what makes "-o -" work, and it also means that "--strength --force" tries
        // "--force" as the strength. An inline value may be empty, as in "--residue=", so options
        // that take a path check for that themselves.
        auto takeValue = [&](std::string& out) {
            if (inlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // Tests the flag and not the text of the value, so that "--force=" is refused just like
        // "--force=1".
        auto noValue = [&]() {
            if (inlineValue) {
                error = "option " + arg + " takes no value";
                return false;
            }
            return true;
        };

        if (arg == "-h" || arg == "--help") {
            return ParseResult::Help;
        } else if (arg == "--version") {
            return ParseResult::Version;
        } else if (arg == "--clarify" || arg == "--no-clarify") {
            if (!noValue()) {
                return ParseResult::UsageError;
            }
            options.clarify = (arg == "--clarify");
        } else if (arg == "--scrub") {
            if (!noValue()) {
                return ParseResult::UsageError;
            }
            options.scrub = true;
        } else if (arg == "-q" || arg == "--quiet") {
            if (!noValue()) {
                return ParseResult::UsageError;
            }
            options.quiet = true;
        } else if (arg == "--force") {
            if (!noValue()) {
                return ParseResult::UsageError;
            }
            options.force = true;
        } else if (arg == "--strength") {
            std::string text;
            if (!takeValue(text)) {
                return ParseResult::UsageError;
            }
            if (text == "auto") {
                // The number from an earlier --strength stays in options.strength; autoStrength is
                // what tells that it is not the one asked for.
                options.autoStrength = true;
            } else if (!ParseInt(text, options.strength) || options.strength < 0 ||
                       options.strength > 100) {
                error = "--strength wants a whole number from 0 to 100 or auto, not '" + text + "'";
                return ParseResult::UsageError;
            } else {
                options.autoStrength = false;  // the last --strength counts
            }
        } else if (arg == "--method") {
            std::string text;
            if (!takeValue(text)) {
                return ParseResult::UsageError;
            }
            if (text != "adaptive" && text != "threshold") {
                error = "--method wants threshold or adaptive, not '" + text + "'";
                return ParseResult::UsageError;
            }
            options.adaptive = text == "adaptive";
        } else if (arg == "--reduction") {
            std::string text;
            if (!takeValue(text)) {
                return ParseResult::UsageError;
            }
            // Parsed into a local int because options.reduction is a double, which ParseInt cannot
            // fill.
            int db = 0;
            if (!ParseInt(text, db) || db < 1 || db > 60) {
                error = "--reduction wants a whole number of dB from 1 to 60, not '" + text + "'";
                return ParseResult::UsageError;
            }
            options.reduction = db;
        } else if (arg == "--analyse" || arg == "--analyze") {
            if (!noValue()) {
                return ParseResult::UsageError;
            }
            options.analyse = true;
        } else if (arg == "--residue") {
            if (!takeValue(options.residue)) {
                return ParseResult::UsageError;
            }
            // An empty path means "no residue" to the checks at the end, so "--residue=" would
            // otherwise be dropped without a word.
            if (options.residue.empty()) {
                error = "option --residue needs a non-empty path";
                return ParseResult::UsageError;
            }
            if (options.residue == kStandardStream) {
                error = "--residue - : standard output can carry only the result (-o -)";
                return ParseResult::UsageError;
            }
        } else if (arg == "--spectrogram") {
            if (!takeValue(options.spectrogram)) {
                return ParseResult::UsageError;
            }
            if (options.spectrogram.empty() || options.spectrogram == kStandardStream) {
                error = "option --spectrogram needs the name of a PNG file";
                return ParseResult::UsageError;
            }
        } else if (arg == "--threads") {
            std::string text;
            if (!takeValue(text)) {
                return ParseResult::UsageError;
            }
            // 0 is refused because it is the field's default and stands for several inputs at
            // once; leaving the option out is the way to get that.
            if (!ParseInt(text, options.threads) || options.threads < 1 || options.threads > 4096) {
                error = "--threads wants a whole number from 1 to 4096, not '" + text + "'";
                return ParseResult::UsageError;
            }
        } else if (arg == "--bits") {
            std::string text;
            if (!takeValue(text)) {
                return ParseResult::UsageError;
            }
            // An explicit 0 differs from leaving the option out: for an 8-bit input, 0 keeps 8
            // bits, while the default kOutDefault gives 16. "float" has its own constant, since 32
            // is already a choice of its own.
            if (text == "float") {
                options.bits = kOutFloat;
            } else if (!ParseInt(text, options.bits) ||
                       (options.bits != 0 && options.bits != 8 && options.bits != 16 &&
                        options.bits != 24 && options.bits != 32)) {
                error = "--bits wants 8, 16, 24, 32, float or 0, not '" + text + "'";
                return ParseResult::UsageError;
            }
        } else if (arg == "-o" || arg == "-d") {
            std::string& target = (arg == "-o") ? options.output : options.directory;
            // A filled target means that the option was seen before, which holds because empty
            // paths are refused below. Options such as --strength let the last one count, but a
            // second -o or -d is an error, so that no destination is silently dropped.
            if (!target.empty()) {
                error = "option " + arg + " given twice";
                return ParseResult::UsageError;
            }
            if (!takeValue(target)) {
                return ParseResult::UsageError;
            }
            if (target.empty()) {
                error = "option " + arg + " needs a non-empty path";
                return ParseResult::UsageError;
            }
            // Only -o may name the standard stream; for -d the same "-" would have to be a folder.
            if (arg == "-d" && target == kStandardStream) {
                error = "-d - is not a folder: use -o - for standard output";
                return ParseResult::UsageError;
            }
        } else {
            error = "unknown option " + arg;
            return ParseResult::UsageError;
        }
    }

    // Looks at the text alone, so a "-" that came after "--" means standard input too. A file of
    // that name can be given as "./-".
    const bool standardInput = std::find(options.inputs.begin(), options.inputs.end(),
                                         kStandardStream) != options.inputs.end();
    // The first rule that matches supplies the message, and each branch that does not return Run
    // falls through to UsageError. Order matters: the branch for --analyse comes before the one
    // that demands a destination, because analysing needs none, and the later rules can rely on
    // the earlier ones having passed.
    if (options.inputs.empty()) {
        error = "no input file";
    } else if (standardInput && options.inputs.size() != 1) {
        error = "standard input (-) is the one input of a run";
    } else if (options.analyse) {
        if (options.output.empty() && options.directory.empty() && options.residue.empty() &&
            options.spectrogram.empty()) {
            return ParseResult::Run;
        }
        error = "--analyse writes nothing: leave out -o, -d, --residue and --spectrogram";
    } else if (standardInput && !options.directory.empty()) {
        error = "standard input has no name to write under in a folder: use -o OUTPUT";
    } else if (options.output.empty() == options.directory.empty()) {
        // Equal emptiness covers both wrong cases, neither option given and both given. Beyond
        // this rule exactly one of the two is set.
        error = "give either -o OUTPUT or -d DIRECTORY";
    } else if (!options.output.empty() && options.inputs.size() != 1) {
        error = "-o takes one input; use -d DIRECTORY for several";
    } else if (!options.residue.empty() && options.inputs.size() != 1) {
        // Applies to -d as well: a folder with one input may have a residue, but several inputs
        // would all share the one residue path.
        error = "--residue takes one input";
    } else if (!options.spectrogram.empty() && options.inputs.size() != 1) {
        error = "--spectrogram takes one input";
    } else {
        return ParseResult::Run;
    }
    return ParseResult::UsageError;
}
