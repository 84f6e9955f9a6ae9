// The WAV-file ends of CleanOne (engine/result_sink.h): an input read from an opened
// Waveform_, and a result written as a WAV file through a Waveform_.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/waveform.h"
#include "engine/result_sink.h"
#include "engine/wave_frames.h"

// An input opened by its owner (OpenRead) from `drivePath`, the path it was opened with (a
// shortcut's target). Readers one after another read `stream` itself; a reader alongside
// opens the file once more (refused with OpenFailureReason's words).
class WaveformInput : public CleanSource {
  public:
    WaveformInput(Waveform_& stream, std::string drivePath);

    FrameFormat Format() const override;
    std::unique_ptr<FrameSource> Reader(const FrameFormat& result, bool alongside,
                                        std::string& why) override;
    std::string OtherChunks() const override;

  private:
    Waveform_& m_stream;
    std::string m_path;
    std::vector<std::unique_ptr<Waveform_>> m_again;  // opened for readers alongside
};

// A result written through `file` (closed) as a WAV file, at a drive path, with its header
// brought up to date as `commits` says: with EveryHop the file can be played while it grows.
// Seal closes the file (its header written once more) and gives the system's reason when
// that fails; Commit leaves it where it is; Discard closes it and removes the file.
//
// Placing the file elsewhere is a subclass's: it overrides Open (and Commit, Discard).
class WaveFileSink : public ResultSink {
  public:
    WaveFileSink(Waveform_& file, std::string drivePath, HeaderCommits commits);
    ~WaveFileSink() override = default;

    bool Create(const FrameFormat& format, std::string& why) override;
    FrameTarget& Writer() override { return *m_writer; }
    bool Seal(std::string& why) override;
    bool Commit(std::string&) override { return true; }
    void Discard() override;
    // Written after the result's data chunk when the file is sealed.
    void Carry(const std::string& chunks) override { m_file.m_trailer = chunks; }

    const std::string& Path() const { return m_path; }

  protected:
    // Opens m_file, whose format is set, for writing; false with `why` ("cannot create
    // PATH (reason)") when it cannot.
    virtual bool Open(std::string& why);
    // Closes m_file, as it is, and lets go of the writer.
    void CloseFile();

    Waveform_& m_file;
    std::string m_path;

  private:
    HeaderCommits m_commits;
    std::unique_ptr<FrameTarget> m_writer;
};
