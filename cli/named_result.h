// tidalux-cli's result sink: a WAV file that takes its name only when it is complete and on
// disk (platform/os/result_file.h), and its failures in the program's words.
#pragma once

#include <string>

#include "audio/waveform.h"
#include "engine/wave_sinks.h"
#include "platform/os/result_file.h"

// The result (or, as `residue`, what the cleaning removed) for the host path `host`. It is
// written into an unnamed file in that folder and named on Commit; an existing file there
// is replaced only with `force`, and only when it is a regular file.
class NamedResult : public WaveFileSink {
  public:
    NamedResult(std::string host, bool force, bool residue);

    bool Commit(std::string& why) override;
    void Discard() override;

  private:
    bool Open(std::string& why) override;

    Waveform_ m_wave;
    plat::ResultFile m_result;
    std::string m_host;
    bool m_force, m_residue;
};

// Gives the complete result in `file` its name `host` (plat::ResultFile::Commit); false with
// why in the program's words. `residue`: the result has its name already.
bool CommitNamedResult(plat::ResultFile& file, const std::string& host, bool force, bool residue,
                       std::string& why);

// Why an existing file at `host` stops a result from taking its name ("X exists (use
// --force to replace it)", or what stands there when it is not a regular file), or "" when
// nothing does: the check before an input is cleaned.
std::string RefusalToReplace(const std::string& host, bool force);
// Its words, also for the commit that finds the file there: `notRegular` with --force.
std::string ReplaceRefusal(const std::string& host, bool notRegular);

// "is a FIFO", "is a symbolic link", ...: what stands at `host`, for a refusal to replace
// it.
std::string NotRegularText(const std::string& host);
