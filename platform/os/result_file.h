// A result that takes its name only when it is complete and on disk, and leaves nothing
// behind when the program ends before that, whatever ends it.
//
// The result is written into an unnamed file in the destination folder (O_TMPFILE): until
// Commit gives it its name, no other program sees it, and when the process dies the system
// frees it. Where the file system cannot make unnamed files, a hidden name beside the
// output (".NAME.tidalux-N.part") is used instead; each such file is locked by the
// process that writes it, so that a later run can tell the files of dead runs from those
// of live ones and removes the former from the folders it writes into.
//
// Paths here are host paths. The file is written by whoever opens WritePath (the WAV
// writer, through the file layer) while this object keeps its own descriptor and lock.
#pragma once

#include <string>

namespace plat {

enum class CommitEnd {
    Done,        // the output has the result's bytes under its name, synced
    Exists,      // without replace: the output exists and was kept; nothing changed
    NotRegular,  // with replace: the output is not a regular file and was kept
    Failed,      // errno tells why; the output is as it was
    NotDurable,  // the output has its name, but the folder could not be synced (errno)
};

class ResultFile {
  public:
    ResultFile() = default;
    ~ResultFile();  // discards an uncommitted result
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    // Prepares the file for the result that is to be named `outputHost`: an unnamed one
    // when the file system has them and `allowUnnamed`, else a hidden name (after removing
    // the stale hidden files of dead runs from the folder). False with errno when no file
    // can be made in that folder.
    bool Create(const std::string& outputHost, bool allowUnnamed = true);

    // The path to open and write the result through (a /proc/self/fd path for the unnamed
    // file, the hidden name otherwise).
    const std::string& WritePath() const { return m_writePath; }
    // True when the result is an unnamed file, false when it has a hidden name.
    bool Unnamed() const { return m_unnamed; }

    // Call once the writer has closed the file. Syncs it, then gives it the output's name
    // and syncs the folder. Without `replace` an existing output (of any kind) is kept.
    // With it only a regular file is replaced, in one step, and the result takes that
    // file's permission bits; anything else (a folder, a FIFO, a device, a symbolic link)
    // is kept. After any end but Done and NotDurable the result is discarded.
    CommitEnd Commit(bool replace);

    // Removes the result (nothing is left of it); nothing happens after a commit.
    void Discard();

  private:
    bool CreateNamed(const std::string& folder, const std::string& name);
    bool LinkHidden(std::string* hiddenHost);

    int m_fd = -1;  // our descriptor of the result, holding its lock
    bool m_unnamed = false;
    std::string m_outputHost;
    std::string m_folder;      // the output's folder
    std::string m_hiddenHost;  // the hidden name when the result has one
    std::string m_writePath;
};

// Removes from `folder` the hidden result files (".NAME.tidalux-N.part") that no live
// process holds: what runs that were killed left behind. Returns how many it removed.
int RemoveStaleResults(const std::string& folder);

// True when a hidden file named `name` is one of ours (".NAME.tidalux-N.part").
bool IsHiddenResultName(const std::string& name);

}  // namespace plat
