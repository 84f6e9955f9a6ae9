// tidalux-cli's inputs and results beyond the WAV files that Waveform_ reads and writes:
// files of the other containers through libsndfile, WAV streams on standard input and
// output, and WAV results of more than two channels or beyond 4 GiB (RF64). Each plugs into
// CleanOne (engine/result_sink.h) as the WAV ends do, so that every input is cleaned alike.
//
// Results that have a name are written into an unnamed file in the output's folder and
// named only when complete and synced (platform/os/result_file.h), as WAV results are.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/formats.h"
#include "engine/result_sink.h"
#include "engine/sound_file.h"
#include "engine/wave_stream.h"
#include "platform/os/result_file.h"

// An input read through libsndfile, at a host path.
class SoundInput : public CleanSource {
  public:
    explicit SoundInput(std::string host);

    // False with libsndfile's reason when it cannot read the file.
    bool Open(std::string& why);
    const SoundFile& File() const { return m_file; }

    FrameFormat Format() const override;
    std::unique_ptr<FrameSource> Reader(const FrameFormat& result, bool alongside,
                                        std::string& why) override;

  private:
    std::string m_host;
    SoundFile m_file;
    std::vector<std::unique_ptr<SoundFile>> m_again;  // opened for readers alongside
};

// A WAV stream on a descriptor (standard input): its header is read by Open. It is read
// once, front to back, unless it was spooled: then every reader reads the unnamed
// temporary file that holds its samples.
class StreamInput : public CleanSource {
  public:
    explicit StreamInput(int fd);
    ~StreamInput() override;

    bool Open(std::string& why);
    // Copies the stream's samples into an unnamed temporary file, for a cleaning that reads
    // its input more than once (--strength auto, --residue). False with the reason.
    bool Spool(std::string& why);
    const WaveFormat& Wave() const { return m_wave; }
    // The frames its header states, kUnknownFrames when it says "until the end".
    int64_t StatedFrames() const;
    // After the run: the stream ended before the size its header stated.
    bool EndedEarly() const;

    FrameFormat Format() const override;
    std::unique_ptr<FrameSource> Reader(const FrameFormat& result, bool alongside,
                                        std::string& why) override;

  private:
    int m_fd;
    WaveFormat m_wave;
    int m_spool = -1;
    int64_t m_spooledFrames = 0;
    bool m_read = false;  // the stream's one reading has been handed out
    bool m_endedEarly = false;
};

// A result named `host` when complete, written through libsndfile in `container` with the
// input's tags and channel positions. Lossy containers are written at a high quality.
class SoundResult : public ResultSink {
  public:
    SoundResult(std::string host, bool force, bool residue, ResultContainer container,
                SoundTags tags, std::vector<int> channelMap);

    bool Create(const FrameFormat& format, std::string& why) override;
    FrameTarget& Writer() override { return *m_writer; }
    bool Seal(std::string& why) override;
    bool Commit(std::string& why) override;
    void Discard() override;

  private:
    std::string m_host;
    bool m_force, m_residue;
    ResultContainer m_container;
    SoundTags m_tags;
    std::vector<int> m_map;
    plat::ResultFile m_result;
    SoundFile m_file;
    std::unique_ptr<SoundTarget> m_writer;
};

// A WAV result written by our stream writer: to a descriptor (standard output; nothing to
// name, nothing that can be taken back), or, with a host path, to a file named when
// complete (for more than two channels with their positions, data of 2 GiB or more, RF64
// beyond 4 GiB, and results whose length is known only at their end).
class StreamResult : public ResultSink {
  public:
    // Standard output; `statedFrames` (kUnknownFrames: none) goes into the header when the
    // result's own length is not known, as a stream whose header stated it passes it on.
    StreamResult(int fd, uint32_t channelMask, int64_t statedFrames);
    // A named file.
    StreamResult(std::string host, bool force, bool residue, uint32_t channelMask);
    ~StreamResult() override;

    bool Create(const FrameFormat& format, std::string& why) override;
    FrameTarget& Writer() override { return *m_writer; }
    bool Seal(std::string& why) override;
    bool Commit(std::string& why) override;
    void Discard() override;

    // The errno of a write to the stream that failed (EPIPE: the reader went away).
    int WriteError() const { return m_writer ? m_writer->WriteError() : 0; }

  private:
    int m_fd = -1;
    bool m_named = false;
    std::string m_host;
    bool m_force = false, m_residue = false;
    uint32_t m_mask;
    int64_t m_statedFrames = kUnknownFrames;
    plat::ResultFile m_result;
    std::unique_ptr<WaveStreamTarget> m_writer;
};

// Why a write to standard output failed, in words (EPIPE: its reader went away).
std::string StreamWriteFailure(int error);

// Data of this many bytes or more is not written through Waveform_, whose sizes are signed
// 32-bit counts.
inline constexpr int64_t kWaveformDataLimit = 0x7FFFFFFFLL;
