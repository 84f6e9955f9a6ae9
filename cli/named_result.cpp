/*
 * Writes a cleaning result to a file that gets its destination name only at the end. The sink
 * opens the unnamed file, its base class supplies the writer, and then either Commit gives the
 * file its name or Discard closes the writer and drops the file. The refusal texts are separate
 * functions, so that the check before cleaning and the commit afterwards use the same words.
 */
#include "cli/named_result.h"

#include <cerrno>
#include <filesystem>

#include "platform/os/errno_text.h"

namespace fs = std::filesystem;

// The base is constructed before m_wave, so its constructor must not read or write the wave object
// it is given here.
NamedResult::NamedResult(std::string host, bool force, bool residue)
    : WaveFileSink(m_wave, {}, HeaderCommits::AtEnd),  // nothing reads it before its name
      m_host(std::move(host)),
      m_force(force),
      m_residue(residue) {}

bool NamedResult::Open(std::string& why) {
    // A residue gets the same message whichever step failed; a result gets the text of that step.
    // The system's reason is appended to both.
    const auto fail = [&](const std::string& result, int error) {
        why = m_residue ? "cannot create the residue " + m_host : result;
        why += " (" + plat::ErrnoText(error) + ")";
        return false;
    };
    if (!m_result.Create(m_host)) {
        return fail("cannot create a file in " + fs::path(m_host).parent_path().string(), errno);
    }
    if (!m_file.OpenWriteHost(m_result.WritePath())) {
        // Saved before Discard, whose closing and removing may overwrite errno. A failure to
        // create the file carries its own code in m_errorDetail.
        const int error = m_file.m_error == Waveform_::ErrorCreate ? m_file.m_errorDetail : errno;
        Discard();
        return fail("cannot create the result for " + m_host, error);
    }
    return true;
}

bool NamedResult::Commit(std::string& why) {
    return CommitNamedResult(m_result, m_host, m_force, m_residue, why);
}

bool CommitNamedResult(plat::ResultFile& file, const std::string& host, bool force, bool residue,
                       std::string& why) {
    // Synced before it takes the name, in one step that never leaves a moment with neither
    // the old file nor the new one.
    const plat::CommitEnd end = file.Commit(force);
    if (end == plat::CommitEnd::Done) {
        return true;
    }
    // Read straight after the commit, before other calls can change errno.
    const std::string reason = plat::ErrnoText(errno);
    // The residue is named after the result: the result is there whatever befalls it.
    const std::string written = residue ? "the result is written, but " : "";
    switch (end) {
        case plat::CommitEnd::Exists:
        case plat::CommitEnd::NotRegular:
            why = written + ReplaceRefusal(host, end == plat::CommitEnd::NotRegular);
            break;
        // Also reported as false, although the file is complete: the caller must not take false to
        // mean that there is no result.
        case plat::CommitEnd::NotDurable:
            why = (residue ? "the residue " : "the result ") + host +
                  " is complete, but its folder could not be synced (" + reason + ")" +
                  (residue ? "" : ": it may not survive a power cut");
            break;
        default:
            why = residue
                      ? written + "the residue cannot take the name " + host + " (" + reason + ")"
                      : "cannot give the result the name " + host + " (" + reason + ")";
            break;
    }
    return false;
}

void NamedResult::Discard() {
    CloseFile();
    m_result.Discard();
}

std::string ReplaceRefusal(const std::string& host, bool notRegular) {
    return notRegular ? host + " " + NotRegularText(host) + " (--force replaces only regular files)"
                      : host + " exists (use --force to replace it)";
}

std::string RefusalToReplace(const std::string& host, bool force) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a regular file is refused even with
    // force. A path whose status cannot be read counts as free here.
    const fs::file_status st = fs::symlink_status(host, ec);
    if (!fs::exists(st) || (force && fs::is_regular_file(st))) {
        return {};
    }
    // With force, only something that is not a regular file gets this far, so force doubles as
    // notRegular.
    return ReplaceRefusal(host, force);
}

std::string NotRegularText(const std::string& host) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(host, ec);
    switch (st.type()) {
        case fs::file_type::directory:
            return "is a folder";
        case fs::file_type::symlink:
            return "is a symbolic link";
        case fs::file_type::fifo:
            return "is a FIFO";
        case fs::file_type::socket:
            return "is a socket";
        case fs::file_type::block:
        case fs::file_type::character:
            return "is a device";
        // Reached when the entry changed between the refusal and this second look.
        case fs::file_type::regular:
            return "is a regular file";
        default:
            return "is not a regular file";
    }
}
