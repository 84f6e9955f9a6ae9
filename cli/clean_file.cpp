#include "cli/clean_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "cli/formats.h"
#include "cli/named_result.h"
#include "cli/options.h"
#include "cli/sound_ends.h"
#include "cli/spectrogram_ends.h"
#include "cli/spectrogram_png.h"
#include "engine/open_failure.h"
#include "engine/run_rules.h"
#include "engine/wave_sinks.h"
#include "platform/os/errno_text.h"
#include "platform/os/files.h"
#include "platform/os/result_file.h"
#include "platform/os/stream_io.h"

namespace fs = std::filesystem;

namespace {

// "" when the stream's samples are what its header claims; otherwise a note that the file
// ended before the claimed size and its real length was taken.
std::string DataLengthNote(const Waveform_& stream) {
    if (stream.m_dataClaimed < 0 || stream.m_dataBytes < 0) {
        return {};
    }
    char text[200];
    if (stream.m_dataClaimed == 0) {
        // The claim holds, but a writer that never came back to its header looks the same.
        if (!stream.m_channelStart) {
            return {};
        }
        const int64_t after = stream.FileLength() - stream.m_channelStart[0];
        if (after <= 0) {
            return {};
        }
        std::snprintf(text, sizeof text,
                      "its header claims no samples although %lld bytes follow; the result is "
                      "empty",
                      static_cast<long long>(after));
        return text;
    }
    if (stream.m_dataClaimed == stream.m_dataBytes) {
        return {};
    }
    std::snprintf(text, sizeof text,
                  "its header claims %lld bytes of samples but the file holds %lld; the file's "
                  "length is used",
                  static_cast<long long>(stream.m_dataClaimed),
                  static_cast<long long>(stream.m_dataBytes));
    return text;
}

// True when our WAV reader refused the file in a way that another reader may take: no RIFF
// header or no WAVE type (another container, RF64, W64), or WAV data of 2 GiB or more.
bool OtherReaderMayTake(const Waveform_& stream) {
    return stream.m_error == Waveform_::ErrorHeader &&
           (stream.m_errorDetail == DetailOf(HeaderFault::Riff) ||
            stream.m_errorDetail == DetailOf(HeaderFault::Wave) ||
            (stream.m_errorDetail == DetailOf(HeaderFault::Data) &&
             stream.m_dataClaimed > kWaveformDataLimit));
}

// The input as tidalux-cli opens it: a WAV stream on standard input, a WAV file through our
// reader (float samples accepted, with a note on standard error when its header claims more
// than it holds), or any other file through libsndfile.
class CliInput {
  public:
    // False with file.reason (and the outcome Failed). `spool`: the stream is read more than
    // once, so it is kept in a temporary file first.
    bool Open(CliFile& file, bool spool) {
        file.outcome = CleanOutcome::Failed;
        if (file.input == kStandardStream) {
            return OpenStream(file, spool);
        }
        std::string path;
        if (!plat::ToDrivePath(file.input, path)) {
            file.reason = "its path cannot be used (" + plat::ErrnoText(errno) + ")";
            return false;
        }
        m_stream.m_acceptFloat = true;
        if (m_stream.OpenRead(path, 0)) {  // a shortcut's path becomes its target's
            const std::string note = DataLengthNote(m_stream);
            if (!note.empty()) {
                std::fprintf(stderr, "tidalux-cli: %s: %s\n", file.input.c_str(), note.c_str());
            }
            m_wave.emplace(m_stream, path);
            m_source = &*m_wave;
            ReadChannelMask(file.input);
            return true;
        }
        std::string ours = OpenFailureReason(m_stream, true);
        if (!OtherReaderMayTake(m_stream)) {
            file.reason = ours;
            return false;
        }
        m_stream.Close();
        std::string host;
        if (!plat::ToHostPath(path, host)) {
            host = file.input;
        }
        m_sound.emplace(host);
        std::string why;
        if (!m_sound->Open(why)) {
            const std::string hint = UnreadableFileHint(host);
            file.reason = !hint.empty()
                              ? hint
                              : ours + ", nor a sound file that libsndfile reads (" + why + ")";
            return false;
        }
        m_source = &*m_sound;
        const int format = m_sound->File().Info().format;
        const int major = format & SF_FORMAT_TYPEMASK;
        m_container = ContainerOfInput(format);
        if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64) {
            ReadChannelMask(host);
            m_note = std::string("read through libsndfile (") +
                     (major == SF_FORMAT_RF64 ? "an RF64 file" : "WAV data of 2 GiB or more") + ")";
        }
        return true;
    }

    CleanSource& Source() { return *m_source; }
    // The container of its result under -d: the input's own.
    const ResultContainer& Container() const { return m_container; }
    bool Lossy() const { return m_container.Lossy(); }
    SoundTags Tags() const { return m_sound ? m_sound->File().Tags() : SoundTags{}; }
    std::vector<int> ChannelMap() const {
        return m_sound ? m_sound->File().ChannelMap() : std::vector<int>{};
    }
    uint32_t ChannelMask() const { return m_mask; }
    // Our WAV reader took it (not libsndfile, not a stream).
    bool OurReader() const { return m_wave.has_value(); }
    // Which reader took it, when that is worth saying; "" otherwise.
    const std::string& Note() const { return m_note; }
    // The frames a stream's header states, kUnknownFrames for "until the end" and files.
    int64_t StatedFrames() const { return m_pipe ? m_pipe->StatedFrames() : kUnknownFrames; }
    // After the cleaning: a stream that ended before the size its header stated.
    bool EndedEarly() const { return m_pipe && m_pipe->EndedEarly(); }

  private:
    bool OpenStream(CliFile& file, bool spool) {
        if (plat::IsTerminal(0)) {
            file.reason = "standard input is a terminal: pipe a WAV stream into it";
            return false;
        }
        m_pipe.emplace(0);
        std::string why;
        if (!m_pipe->Open(why)) {
            file.reason = why == "not a WAV stream (no RIFF/WAVE header)"
                              ? why +
                                    ": convert it on the way in, as in ffmpeg -i IN -f wav - | "
                                    "tidalux-cli - -o OUT"
                              : why;
            return false;
        }
        if (spool) {
            std::fprintf(stderr,
                         "tidalux-cli: standard input: kept in an unnamed temporary file, "
                         "which it is read from more than once\n");
            if (!m_pipe->Spool(why)) {
                file.reason = why;
                return false;
            }
        }
        m_mask = m_pipe->Wave().channelMask;
        m_source = &*m_pipe;
        return true;
    }

    // The speaker positions of a WAV file's extensible header.
    void ReadChannelMask(const std::string& host) {
        const int fd = plat::OpenForReading(host.c_str());
        WaveFormat wave;
        std::string why;
        if (fd >= 0 && ReadWaveHeader(fd, wave, why)) {
            m_mask = wave.channelMask;
        }
        plat::CloseFile(fd);
    }

    Waveform_ m_stream;
    std::optional<WaveformInput> m_wave;
    std::optional<SoundInput> m_sound;
    std::optional<StreamInput> m_pipe;
    CleanSource* m_source = nullptr;
    ResultContainer m_container{SF_FORMAT_WAV, 0};
    uint32_t m_mask = 0;
    std::string m_note;
};

// The output setting that gives results of `format`.
int OutBitsFor(SampleFormat format) {
    switch (format) {
        case SampleFormat::Unsigned8:
            return 8;
        case SampleFormat::Signed16:
            return 16;
        case SampleFormat::Signed24:
            return 24;
        case SampleFormat::Signed32:
            return 32;
        default:
            return kOutFloat;
    }
}

// The sink of a result (or the residue) at `host` in `container`, for a result of `format`:
// standard output, our WAV writers, or libsndfile.
std::unique_ptr<ResultSink> SinkFor(const std::string& host, bool residue, bool force,
                                    const ResultContainer& container, const FrameFormat& format,
                                    const CliInput& input) {
    if (host == kStandardStream) {
        return std::make_unique<StreamResult>(1, input.ChannelMask(), input.StatedFrames());
    }
    if (container.Wav()) {
        const int64_t bytes = format.frames * format.channels * ((format.bits + 7) / 8);
        if (format.channels <= 2 && format.frames >= 0 && bytes < kWaveformDataLimit) {
            return std::make_unique<NamedResult>(host, force, residue);
        }
        return std::make_unique<StreamResult>(host, force, residue, input.ChannelMask());
    }
    return std::make_unique<SoundResult>(host, force, residue, container, input.Tags(),
                                         input.ChannelMap());
}

// The container of the result at `host`: its extension's, or for -d (`ownFormat`) the
// input's. False with file.reason.
bool ContainerFor(const std::string& host, bool ownFormat, const CliInput& input,
                  ResultContainer& container, std::string& reason) {
    if (host == kStandardStream) {
        container = {SF_FORMAT_WAV, 0};
        return true;
    }
    if (ownFormat) {
        container = input.Container();
        return true;
    }
    return ContainerForPath(host, container, reason);
}

// "strength 40, Clarify; noise -47.3 dBFS": the picture's title.
std::string SpectrogramTitle(const std::string& input, const CleanReport& report,
                             const CleanReport& measured, bool clarify) {
    std::string title = (input == kStandardStream ? std::string("standard input")
                                                  : fs::path(input).filename().string()) +
                        ": strength " + std::to_string(report.strength) +
                        (report.scrub ? " with Scrub" : "") + (clarify ? ", Clarify" : ", gate");
    if (measured.end == CleanEnd::Completed) {
        char noise[64];
        if (std::isinf(measured.noise.levelDb)) {
            std::snprintf(noise, sizeof noise, "; no noise (digital silence)");
        } else {
            std::snprintf(noise, sizeof noise, "; noise %.1f dBFS", measured.noise.levelDb);
        }
        title += noise;
    }
    return title;
}

// Draws the picture into a file named `host` once complete; false with the reason.
bool WriteSpectrogram(const SpectrogramRecorder& recorder, const std::string& title,
                      const std::string& host, bool force, std::string& reason) {
    plat::ResultFile file;
    if (!file.Create(host)) {
        reason = "cannot create the spectrogram " + host + " (" + plat::ErrnoText(errno) + ")";
        return false;
    }
    std::string why;
    if (!WriteSpectrogramPng(recorder, title, file.WritePath(), why)) {
        reason = "the spectrogram " + host + ": " + why;
        file.Discard();
        return false;
    }
    if (!CommitNamedResult(file, host, force, true, why)) {
        reason = why;
        return false;
    }
    return true;
}

CleanJob JobFor(const CliRun& run, CleanSource& input) {
    CleanJob job;
    job.threads = run.threads;
    job.input = &input;
    job.settings = run.settings;
    job.window = run.window;
    job.stopRequested = run.stop;
    return job;
}

// The report's end as the file's outcome, and a failure in the program's words.
void TakeOutcome(const CleanReport& report, CliFile& file) {
    file.outcome = CleanOutcome::Failed;
    switch (report.end) {
        case CleanEnd::Completed:
            file.outcome = CleanOutcome::Done;
            return;
        case CleanEnd::Stopped:
            file.outcome = CleanOutcome::Interrupted;
            return;
        case CleanEnd::ReadFailed:
            file.reason = "cannot be read to its end: " + report.reason;
            return;
        case CleanEnd::WriteFailed:
            file.reason = std::string(report.residueFailed ? "the residue" : "the result") +
                          " could not be written (" + report.reason + ")";
            return;
        case CleanEnd::Unsupported:
        case CleanEnd::CannotCreate:
        case CleanEnd::CannotCommit:
            file.reason = report.reason;  // in the words of the part that refused
            return;
    }
}

}  // namespace

void CleanFile(const CliRun& run, CliFile& file) {
    CliInput input;
    // A stream is read once; what reads its input more than once reads a copy.
    const bool spool = run.settings.autoStrength || run.settings.adaptive ||
                       !file.residue.empty() || !file.spectrogram.empty();
    if (!input.Open(file, spool)) {
        return;
    }
    const FrameFormat format = input.Source().Format();
    file.facts.frames = format.frames;
    file.facts.rate = format.rate;
    file.facts.channels = format.channels;
    file.facts.inBits = format.bits;
    file.facts.inFloat = format.floating;

    // The containers and the result's format, refused before any work when they do not fit.
    file.reason = WideUnsupportedReason(format, run.settings.outBits);
    if (!file.reason.empty()) {
        return;
    }
    ResultContainer container, residueContainer;
    if (!ContainerFor(file.output, file.ownFormat, input, container, file.reason) ||
        (!file.residue.empty() &&
         !ContainerFor(file.residue, false, input, residueContainer, file.reason))) {
        return;
    }
    const SampleFormat samples =
        ResultFormatIn(container, run.settings.outBits, FormatOf(format), file.reason);
    if (samples == SampleFormat::Other) {
        return;
    }
    if (!file.residue.empty() && !residueContainer.Wav() &&
        SoundFormatOf(residueContainer, samples) == 0) {
        file.reason = "the residue cannot be written as " + ContainerName(residueContainer) +
                      " in the result's format (" + SampleFormatName(samples, 0) + ")";
        return;
    }
    CliRun settled = run;
    settled.settings.outBits = OutBitsFor(samples);
    FrameFormat resultFormat = WideOutputFormat(format, settled.settings.outBits);

    const std::unique_ptr<ResultSink> result =
        SinkFor(file.output, false, run.force, container, resultFormat, input);
    const std::unique_ptr<ResultSink> residue =
        file.residue.empty()
            ? nullptr
            : SinkFor(file.residue, true, run.force, residueContainer, resultFormat, input);

    // The measurement for the picture's title, unless the cleaning makes one.
    CleanReport measured;
    if (!file.spectrogram.empty() && !settled.settings.autoStrength) {
        CleanJob job = JobFor(settled, input.Source());
        job.settings.autoStrength = true;
        measured = MeasureInput(job);
    }
    std::optional<SpectrogramInput> pictured;
    std::optional<SpectrogramSink> picturedResult;
    CleanSource* source = &input.Source();
    ResultSink* sink = result.get();
    if (!file.spectrogram.empty()) {
        pictured.emplace(input.Source());
        picturedResult.emplace(*result, *pictured);
        source = &*pictured;
        sink = &*picturedResult;
    }

    CleanJob job = JobFor(settled, *source);
    job.result = sink;
    job.residue = residue.get();
    job.progress = file.progress;
    file.report = CleanOne(job);
    file.facts.frames = file.report.framesWritten;
    file.facts.outBits = file.report.output.bits;
    file.facts.outFloat = file.report.output.floating;
    file.facts.strength = file.report.strength;
    file.facts.scrub = file.report.scrub;
    if (settled.settings.adaptive) {
        file.facts.reductionDb = settled.settings.reductionDb;
    }
    if (input.Lossy()) {
        file.facts.inCoding = ContainerName(input.Container());
    }
    if (container.Lossy()) {
        file.facts.outCoding = ContainerName(container);
    }
    if (!container.Wav()) {
        file.facts.note = container.Lossy() && input.Lossy()
                              ? "encoded again as " + ContainerName(container) + " (lossy)"
                              : ContainerName(container);
    } else if (!input.Note().empty()) {
        file.facts.note = input.Note();
    }
    file.facts.comparable = input.OurReader() && container.Wav() && file.output != kStandardStream;
    TakeOutcome(file.report, file);
    if (input.EndedEarly() && file.outcome == CleanOutcome::Done) {
        std::fprintf(stderr,
                     "tidalux-cli: standard input: the stream ended before the size its header "
                     "stated; all of it was cleaned\n");
    }
    if (file.outcome == CleanOutcome::Done && pictured && pictured->Recorder() != nullptr) {
        if (settled.settings.autoStrength) {
            measured = file.report;
        }
        if (!WriteSpectrogram(
                *pictured->Recorder(),
                SpectrogramTitle(file.input, file.report, measured, run.settings.clarify),
                file.spectrogram, run.force, file.reason)) {
            file.outcome = CleanOutcome::Failed;
        }
    }
}

void AnalyseFile(const CliRun& run, CliFile& file) {
    CliInput input;
    if (!input.Open(file, false)) {
        return;
    }
    file.report = MeasureInput(JobFor(run, input.Source()));
    TakeOutcome(file.report, file);
}

std::string MeasureText(const CleanReport& report) {
    char text[120];
    if (std::isinf(report.noise.levelDb)) {
        std::snprintf(text, sizeof text, "no noise (digital silence); --strength %d%s",
                      report.strength, report.scrub ? " --scrub" : "");
    } else {
        std::snprintf(text, sizeof text, "noise %.1f dBFS; --strength %d%s", report.noise.levelDb,
                      report.strength, report.scrub ? " --scrub" : "");
    }
    return text;
}

std::string AdaptiveText(const AdaptiveAnalysis& analysis) {
    std::string text;
    const size_t channels = analysis.channels.size();
    for (size_t c = 0; c < channels; ++c) {
        const AdaptiveChannel& ch = analysis.channels[c];
        char part[160];
        text += "  ";
        if (channels > 1) {
            std::snprintf(part, sizeof part, "channel %zu: ", c + 1);
            text += part;
        }
        if (ch.tones.empty()) {
            text += "no steady tones";
        } else {
            std::snprintf(part, sizeof part, "%zu steady tone%s:", ch.tones.size(),
                          ch.tones.size() == 1 ? "" : "s");
            text += part;
            for (size_t i = 0; i < ch.tones.size(); ++i) {
                const AdaptiveTone& t = ch.tones[i];
                std::snprintf(part, sizeof part, "%s %.2f Hz %.1f dBFS%s", i == 0 ? "" : ",",
                              t.frequency, t.levelDbfs, t.mains ? " (mains)" : "");
                text += part;
            }
        }
        if (std::isfinite(ch.noiseDbfs)) {
            std::snprintf(part, sizeof part, "; noise %.1f dBFS RMS, ", ch.noiseDbfs);
            text += part + DescribeNoiseShape(ch);
        } else {
            text += "; no steady noise";
        }
        text += "\n";
    }
    return text;
}
