// File dialogs, the folder browser, dropped files and the desktop's default handler.
#include <unistd.h>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/gui/src/internal.h"
#include "platform/gui/src/script.h"

// Provides the file dialog, the folder browser, dropped-file handles and the opening of files and
// addresses, on top of Qt. Callers deal in drive-form paths, which are converted to host form
// where Qt or the kernel needs them. The dialogs and ShellExecuteA run on the user-interface
// thread, record the call in the shared Script and prefer a queued test answer to the real thing.
// DoModal leaves its selection in the buffer behind m_ofn.lpstrFile, and the path getters read it
// from there. Drop handles stay valid from NewDrop until DragFinish.
struct HDROP__ {
    std::vector<std::string> files;  // drive form
    POINT point;
};

// Allocated by SHBrowseForFolderA and owned by the caller, who releases it with CoTaskMemFree.
struct ITEMIDLIST {
    std::string path;  // drive form
};

namespace gui {
namespace {

// Guards the set of handles, not the contents of a drop, which do not change after NewDrop.
std::mutex g_dropMutex;
std::set<HDROP> g_drops;  // live drop handles, so a stale or doubled DragFinish is harmless

// Checks the handle by its address alone, so a stale one is not dereferenced. The lock ends on
// return: the result is good until the drop is finished.
HDROP LiveDrop(HDROP drop) {
    std::lock_guard<std::mutex> lock(g_dropMutex);
    return g_drops.count(drop) ? drop : nullptr;
}

// "Waveform files (*.wav)\0*.wav\0\0" -> Qt name filters.
QStringList QtFilters(const char* filter) {
    QStringList out;
    if (!filter)
        return out;
    const char* p = filter;
    // An empty description marks the end of the list, which is the second of the two closing NULs.
    while (*p) {
        const QString description = Q(p);
        p += std::strlen(p) + 1;
        // A description with no patterns after it ends the list and is dropped.
        if (!*p)
            break;
        // Qt separates patterns by spaces: "*.wav;*.mp3" becomes "*.wav *.mp3".
        QString patterns = Q(p).replace(QLatin1Char(';'), QLatin1Char(' ')).simplified();
        p += std::strlen(p) + 1;
        // Qt reads the patterns from the last parentheses of the text.
        const QString tail = QStringLiteral("(") + patterns + QStringLiteral(")");
        // "Waveform files (*.wav)" already ends with its patterns and stays as it is. "Audio
        // (*.wav;*.mp3)" does not match the spaced form, so " (*.wav *.mp3)" is appended.
        out << (description.endsWith(tail) ? description
                                           : description + QStringLiteral(" ") + tail);
    }
    return out;
}

// "Z:\a\b.wav" gives "Z:\a" and "Z:\b.wav" gives "Z:\". A bare name gives empty text, which
// DoModal uses to tell it from a path.
std::string FolderOf(const std::string& drivePath) {
    const std::size_t slash = drivePath.find_last_of('\\');
    if (slash == std::string::npos)
        return std::string();
    // A drive root keeps its separator ("Z:\").
    return slash == 2 && drivePath.size() > 1 && drivePath[1] == ':' ? drivePath.substr(0, 3)
                                                                     : drivePath.substr(0, slash);
}

// Text without a backslash is returned whole; text that ends in one gives an empty name.
std::string NameOf(const std::string& drivePath) {
    const std::size_t slash = drivePath.find_last_of('\\');
    return slash == std::string::npos ? drivePath : drivePath.substr(slash + 1);
}

// Tries the strictest encoding first. Shift_JIS text seldom happens to be valid UTF-8, while
// Latin-1 accepts any bytes and so has to come last.
QString DecodeTitle(const char* title) {
    if (!title)
        return QString();
    const QByteArray bytes(title);
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The QString type matters here: the decoder's call returns a lazy object, and converting it
    // does the decoding that hasError() reports on.
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder sjis("Shift_JIS");
    // Whether this codec exists depends on how Qt was built.
    if (sjis.isValid()) {
        const QString decoded = sjis(bytes);
        if (!sjis.hasError())
            return decoded;
    }
    return QString::fromLatin1(bytes);
}

// Qt's own file dialog sizes the columns of its detailed view for short values ("mp3Folder"
// as the type), so "Waveform audio" and longer dates were cut off. The size, type and date
// columns follow their contents, the name keeps a width of its own, and the dialog opens wide
// enough for all four at the dialog's font.
void WidenColumns(QFileDialog& dialog) {
    const QFontMetrics metrics(dialog.font());
    const int nameWidth = metrics.horizontalAdvance(QStringLiteral("w").repeated(30));
    for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
        QHeaderView* header = view->header();
        // Otherwise the last column would take up the spare width instead of following its
        // contents.
        header->setStretchLastSection(false);
        header->resizeSection(0, nameWidth);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // Name, size ("999.9 MiB"), type ("Waveform Audio File"), date and the side bar.
    const int wanted = nameWidth +
                       metrics.horizontalAdvance(QStringLiteral("999.9 MiB  Waveform Audio File  "
                                                                "31/12/2026 23:59  ")) +
                       metrics.horizontalAdvance(QStringLiteral("w").repeated(16));
    // Grows the dialog where needed but does not shrink it; the height allows for about 30 lines
    // of text.
    dialog.resize(std::max(dialog.width(), wanted),
                  std::max(dialog.height(), 30 * metrics.height()));
}

// How long the desktop's launcher may take to say that it cannot open a page. A launcher
// still running then has handed the page to a program that shows it (xdg-open waits for
// some of them), and the request counts as taken.
constexpr int kLauncherVerdictMs = 5000;

// Opens `url` with the desktop's launcher (xdg-open), started in `folder` (the current
// folder when empty). True when the launcher took the request: it ended with status 0, or it
// is still running after kLauncherVerdictMs. The window keeps dispatching meanwhile. Without
// xdg-open, Qt's own opener decides.
bool Launch(const QUrl& url, const std::string& folder) {
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) {
        if (folder.empty())
            return QDesktopServices::openUrl(url);
        // Qt's opener starts programs in the current folder.
        const QString kept = QDir::currentPath();
        // The current folder belongs to the whole process, so it is changed just for this call and
        // put back right after.
        QDir::setCurrent(Q(folder));
        const bool opened = QDesktopServices::openUrl(url);
        QDir::setCurrent(kept);
        return opened;
    }
    auto* process = new QProcess;
    process->setProgram(launcher);
    // A local file is passed as a plain path, anything else as the text of its URL.
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    if (!folder.empty())
        process->setWorkingDirectory(Q(folder));
    // The launcher must not read the program's own standard input; its output still goes to the
    // program's streams.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The process object lives as long as the launcher runs, also after the verdict.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // QProcess does not emit finished() when the program fails to start, so this case needs its
    // own deletion.
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process](QProcess::ProcessError e) {
                         if (e == QProcess::FailedToStart)
                             process->deleteLater();
                     });
    // The verdict is taken while `verdict` lives; its connections end with it.
    bool ended = false, failed = false;
    {
        // The two handlers below write to local variables by reference. As their context object,
        // `verdict` cuts the connections at the end of this block, so a launcher that ends later
        // cannot write to a stack frame that is gone.
        QObject verdict;
        QObject::connect(process, &QProcess::finished, &verdict,
                         [&](int code, QProcess::ExitStatus how) {
                             ended = true;
                             // A crash counts as a refusal, and so does a non-zero exit code.
                             failed = how != QProcess::NormalExit || code != 0;
                         });
        QObject::connect(process, &QProcess::errorOccurred, &verdict,
                         [&](QProcess::ProcessError e) {
                             if (e == QProcess::FailedToStart)
                                 ended = failed = true;
                         });
        // Started after the handlers are connected, because a failed start may be reported from
        // within start() itself.
        process->start();
        // Returns once `ended` is set or the time is up. QProcess needs the event loop to run to
        // notice the exit, so a plain blocking wait would not do.
        AfxPumpMessagesUntil([&ended] { return ended; }, kLauncherVerdictMs);
    }
    // After a timeout both flags are still false, so a launcher that is still running counts as
    // success.
    return !failed;
}

}  // namespace

// The caller receives the handle and must end it with DragFinish, which frees the drop.
HDROP NewDrop(std::vector<std::string> drivePaths, POINT point) {
    auto* drop = new HDROP__{std::move(drivePaths), point};
    std::lock_guard<std::mutex> lock(g_dropMutex);
    g_drops.insert(drop);
    return drop;
}

}  // namespace gui

using namespace gui;

// ---- CFileDialog ----------------------------------------------------------------------------

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defExt, LPCTSTR fileName, DWORD flags,
                         LPCTSTR filter, CWnd* parent)
    : m_bOpenFileDialog(openFileDialog), m_parent(parent) {
    if (filter) {
        m_filter = filter;
        // Edited in place: "Waves (*.wav)|*.wav||" becomes two NUL-terminated strings followed by
        // an empty one, the form QtFilters walks.
        char* p = m_filter.GetBuffer(0);
        for (int i = 0; i < m_filter.GetLength(); ++i) {
            if (p[i] == '|')
                p[i] = '\0';
        }
    }
    m_defExt = defExt ? defExt : "";
    // A name longer than the buffer is cut off but still terminated.
    if (fileName)
        std::snprintf(m_fileBuffer, sizeof m_fileBuffer, "%s", fileName);
    m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
    m_ofn.lpstrFilter = filter ? m_filter.GetString() : nullptr;
    m_ofn.nFilterIndex = 1;
    // m_ofn points into this object's own members, so they must keep their storage while it is in
    // use. DoModal reads the m_ofn fields, so a caller that supplies another buffer must set
    // nMaxFile to match.
    m_ofn.lpstrFile = m_fileBuffer;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.Flags = flags | OFN_EXPLORER;
    m_ofn.lpstrDefExt = defExt ? m_defExt.GetString() : nullptr;
}

CFileDialog::~CFileDialog() = default;

// Works out the starting folder and name, gets the selection from the script or from a Qt dialog,
// and writes it back into the caller's buffer. An offscreen run without a scripted answer ends as
// cancelled.
INT_PTR CFileDialog::DoModal() {
    return OnUi([this]() -> INT_PTR {
        EnsureApp();
        // The filter was copied with its "|" turned into NULs; the buffer's length is that of
        // the original text, so walk it by the NULs.
        const QStringList filters = QtFilters(m_ofn.lpstrFilter);
        std::string initialName = m_ofn.lpstrFile && m_ofn.nMaxFile ? m_ofn.lpstrFile : "";
        std::string folder = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "";
        if (initialName.find_first_of("*?") != std::string::npos) {
            initialName.clear();  // a pattern names no file
        } else if (!FolderOf(initialName).empty()) {
            // An explicit initial folder wins over the one in the file name. With none given,
            // "Z:\a\x.wav" opens "Z:\a" with "x.wav" selected.
            if (folder.empty())
                folder = FolderOf(initialName);
            initialName = NameOf(initialName);
        }
        if (folder.empty())
            folder = DriveOrEmpty(S(QDir::currentPath()));
        std::string ext = m_ofn.lpstrDefExt ? m_ofn.lpstrDefExt : "";
        // The dot is added again when the extension is appended, so ".wav" and "wav" must come out
        // alike.
        while (!ext.empty() && ext.front() == '.')
            ext.erase(ext.begin());

        guitest::FileDialogCall call{m_bOpenFileDialog != FALSE,
                                     folder,
                                     initialName,
                                     S(filters.join(QStringLiteral(";;"))),
                                     ext,
                                     m_ofn.Flags,
                                     false};
        std::vector<std::string> chosen;
        Script& script = TestScript();
        {
            // Released before the dialog opens, since its nested event loop may run code that
            // takes the same lock.
            std::lock_guard<std::mutex> lock(script.m);
            if (!script.fileAnswers.empty()) {
                // A scripted empty list stands for a cancelled dialog: `chosen` stays empty and
                // IDCANCEL follows.
                chosen = std::move(script.fileAnswers.front());
                script.fileAnswers.pop_front();
                call.scripted = true;
            }
            script.fileDialogs.push_back(call);
        }
        if (!call.scripted && !IsOffscreen()) {
            std::string hostFolder;
            ToHost(folder, hostFolder);
            QWidget* parent = IsWindow(m_ofn.hwndOwner) ? m_ofn.hwndOwner->widget.data() : nullptr;
            CancelMode();
            QFileDialog dialog(parent, Q(m_ofn.lpstrTitle), Q(hostFolder));
            dialog.setNameFilters(filters);
            if (m_bOpenFileDialog) {
                dialog.setAcceptMode(QFileDialog::AcceptOpen);
                dialog.setFileMode((m_ofn.Flags & OFN_ALLOWMULTISELECT)
                                       ? QFileDialog::ExistingFiles
                                       : QFileDialog::ExistingFile);
            } else {
                dialog.setAcceptMode(QFileDialog::AcceptSave);
                dialog.setFileMode(QFileDialog::AnyFile);
                // Qt asks before overwriting by default, so the question is switched off unless
                // the caller wanted it.
                if (!(m_ofn.Flags & OFN_OVERWRITEPROMPT))
                    dialog.setOption(QFileDialog::DontConfirmOverwrite);
            }
            if (!initialName.empty())
                dialog.selectFile(Q(initialName));
            WidenColumns(dialog);
            if (dialog.exec() == QDialog::Accepted) {
                for (const QString& f : dialog.selectedFiles()) {
                    std::string drive;
                    // A selected path that has no drive form is left out; if none remains, the
                    // result is IDCANCEL.
                    if (ToDrive(S(f), drive))
                        chosen.push_back(drive);
                }
            }
        }
        if (chosen.empty() || !m_ofn.lpstrFile || m_ofn.nMaxFile == 0) {
            return IDCANCEL;
        }
        if (!m_bOpenFileDialog && !ext.empty()) {
            std::string& name = chosen.front();
            // Looks at the name alone, so a dot in a folder name does not count. With "wav",
            // "Z:\v1.0\song" becomes "Z:\v1.0\song.wav", while "song.old" stays as it is.
            if (NameOf(name).find('.') == std::string::npos)
                name += "." + ext;
        }
        // The selection in the platform's buffer form.
        std::string out;
        // A single file is stored as one full path. Several are stored as the folder and then the
        // bare names, each ended by a NUL: "Z:\a", "x.wav", "y.wav". The folder comes from the
        // first path, so the files are expected to share it.
        if (chosen.size() == 1 || !(m_ofn.Flags & OFN_ALLOWMULTISELECT)) {
            out = chosen.front();
            out.push_back('\0');
        } else {
            out = FolderOf(chosen.front());
            out.push_back('\0');
            for (const std::string& path : chosen) {
                out += NameOf(path);
                out.push_back('\0');
            }
        }
        // The extra NUL closes the list; GetNextPathName stops at it.
        out.push_back('\0');
        // The size includes both closing NULs. On overflow the buffer is emptied, so
        // GetStartPosition finds nothing to walk.
        if (out.size() > m_ofn.nMaxFile) {
            m_ofn.lpstrFile[0] = '\0';
            return IDCANCEL;  // the names do not fit the caller's buffer
        }
        std::memcpy(m_ofn.lpstrFile, out.data(), out.size());
        // Unless told otherwise, the process moves to the folder of the selection, and later
        // relative paths start from there.
        if (!(m_ofn.Flags & OFN_NOCHANGEDIR)) {
            std::string hostFolder;
            if (ToHost(FolderOf(chosen.front()), hostFolder) && ::chdir(hostFolder.c_str()) != 0) {
                // The folder may have vanished meanwhile; the current folder stays.
            }
        }
        return IDOK;
    });
}

// A position is a pointer into the file buffer, so it is valid as long as that buffer is
// unchanged.
POSITION CFileDialog::GetStartPosition() const {
    return m_ofn.lpstrFile && m_ofn.lpstrFile[0] ? static_cast<POSITION>(m_ofn.lpstrFile) : nullptr;
}

// Returns the path at `pos` and moves on, setting `pos` to null after the last one. For "Z:\a",
// "x.wav", "y.wav" the first call gives "Z:\a\x.wav" and leaves `pos` at "y.wav"; the second gives
// "Z:\a\y.wav" and null.
CString CFileDialog::GetNextPathName(POSITION& pos) const {
    char* p = static_cast<char*>(pos);
    if (!p)
        return CString();
    if (p == m_ofn.lpstrFile) {
        if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT)) {
            pos = nullptr;
            return CString(m_ofn.lpstrFile);
        }
        // At the start of the buffer, the first string is either the folder or a lone full path.
        // Nothing after it means a lone path.
        p += std::strlen(p) + 1;
        if (*p == '\0') {
            pos = nullptr;
            return CString(m_ofn.lpstrFile);
        }
    }
    CString folder(m_ofn.lpstrFile);
    CString name(p);
    p += std::strlen(p) + 1;
    pos = *p ? static_cast<POSITION>(p) : nullptr;
    // A drive root such as "Z:\" already ends in a separator.
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '\\')
        folder += '\\';
    return folder + name;
}

// For a multiple selection this is the first file.
CString CFileDialog::GetPathName() const {
    POSITION pos = GetStartPosition();
    return pos ? GetNextPathName(pos) : CString();
}

CString CFileDialog::GetFileName() const {
    return CString(NameOf(GetPathName().str()));
}

// Takes what follows the last dot, without the dot: "a.tar.gz" gives "gz". A name without a dot
// gives empty text.
CString CFileDialog::GetFileExt() const {
    const std::string name = NameOf(GetPathName().str());
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? CString() : CString(name.substr(dot + 1));
}

// ---- Folder browser -------------------------------------------------------------------------

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info) {
    if (!info)
        return nullptr;
    return OnUi([info]() -> LPITEMIDLIST {
        EnsureApp();
        const QString title = DecodeTitle(info->lpszTitle);
        std::string chosen;
        bool scripted = false;
        Script& script = TestScript();
        {
            std::lock_guard<std::mutex> lock(script.m);
            // Recorded before any answer is looked up, so a cancelled or offscreen call leaves its
            // title too.
            script.folderTitles.push_back(S(title));
            if (!script.folderAnswers.empty()) {
                chosen = script.folderAnswers.front();
                script.folderAnswers.pop_front();
                scripted = true;
            }
        }
        if (!scripted && !IsOffscreen()) {
            CancelMode();
            QWidget* parent = IsWindow(info->hwndOwner) ? info->hwndOwner->widget.data() : nullptr;
            const QString folder =
                QFileDialog::getExistingDirectory(parent, title, QDir::currentPath());
            if (!folder.isEmpty())
                ToDrive(S(folder), chosen);
        }
        // Reached empty after a cancel, an empty scripted answer, an offscreen run without an
        // answer, or a folder that has no drive form.
        if (chosen.empty())
            return nullptr;
        if (info->pszDisplayName) {
            std::snprintf(info->pszDisplayName, MAX_PATH, "%s", NameOf(chosen).c_str());
        }
        return new ITEMIDLIST{chosen};
    });
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path) {
    if (!item || !path)
        return FALSE;
    // The terminator must fit as well, so the longest path accepted is MAX_PATH - 1 characters.
    if (item->path.size() >= static_cast<std::size_t>(MAX_PATH)) {
        path[0] = '\0';
        return FALSE;
    }
    std::memcpy(path, item->path.c_str(), item->path.size() + 1);
    return TRUE;
}

// Deletes its argument as an ITEMIDLIST, so it must be given pointers from SHBrowseForFolderA and
// no other memory. Null does nothing.
void CoTaskMemFree(LPVOID memory) {
    delete static_cast<ITEMIDLIST*>(memory);
}

// ---- Drops ----------------------------------------------------------------------------------

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    OnUi([&] {
        if (!IsWindow(hwnd) || !hwnd->widget)
            return;
        // The widget's setting and the style bit below are changed together so that they agree.
        hwnd->widget->setAcceptDrops(accept != FALSE);
        if (accept) {
            hwnd->exStyle |= WS_EX_ACCEPTFILES;
        } else {
            hwnd->exStyle &= ~static_cast<DWORD>(WS_EX_ACCEPTFILES);
        }
    });
}

// Answers three questions: index 0xFFFFFFFF asks for the number of files, a null buffer for a
// path's length, and otherwise the path is copied. Lengths leave out the terminator, so a caller
// must allocate one byte more.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
    HDROP d = LiveDrop(drop);
    if (!d)
        return 0;
    if (index == 0xFFFFFFFF)
        return static_cast<UINT>(d->files.size());
    if (index >= d->files.size())
        return 0;
    const std::string& path = d->files[index];
    if (!buffer)
        return static_cast<UINT>(path.size());
    if (size == 0)
        return 0;
    // Cuts to fit: "Z:\a.wav" with size 5 is stored as "Z:\a" and the result is 4.
    const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
    HDROP d = LiveDrop(drop);
    if (!d || !point)
        return FALSE;
    *point = d->point;
    return TRUE;
}

void DragFinish(HDROP drop) {
    std::lock_guard<std::mutex> lock(g_dropMutex);
    // erase() reports whether the handle was still in the set, so a second call with the same
    // handle deletes nothing.
    if (g_drops.erase(drop))
        delete drop;
}

// ---- Shell ----------------------------------------------------------------------------------

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR directory, int) {
    // By ShellExecute's convention a result above 32 means success, so 42 reports success while 2
    // and 31 report failure.
    auto result = [](int n) { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(n)); };
    if (!file || !*file)
        return result(2);
    if (verb && *verb && std::strcmp(verb, "open") != 0)
        return result(31);
    const std::string target = file;
    // Text with "://" in it, or starting with "mailto:", goes to the launcher as an address;
    // anything else is taken as a file path.
    const bool address = target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0;
    return OnUi([&]() -> HINSTANCE {
        EnsureApp();
        QUrl url;
        std::string shown = target;
        if (address) {
            url = QUrl(Q(target));
        } else {
            std::string path = target;
            // A colon as the second character marks a drive path. Otherwise "notes.txt" with
            // directory "Z:\docs" becomes "Z:\docs\notes.txt".
            const bool absolute = path.size() > 1 && path[1] == ':';
            if (!absolute && directory && *directory)
                path = std::string(directory) + "\\" + path;
            std::string host;
            // Checked before the script is consulted, so a missing file is not recorded and uses
            // up no scripted answer.
            if (!ToHost(path, host) || !QFileInfo::exists(Q(host)))
                return result(2);
            shown = host;
            url = QUrl::fromLocalFile(Q(host));
        }
        Script& script = TestScript();
        {
            std::lock_guard<std::mutex> lock(script.m);
            script.shellOpens.push_back({shown, directory ? directory : ""});
            if (!script.shellAnswers.empty()) {
                const bool accepted = script.shellAnswers.front();
                script.shellAnswers.pop_front();
                return result(accepted ? 42 : 31);
            }
        }
        std::string hostFolder;
        // A directory without a host form is dropped, and the launcher then starts in the current
        // folder.
        if (directory && *directory && !ToHost(directory, hostFolder))
            hostFolder.clear();
        // Called with the script lock released, because Launch dispatches messages while it waits.
        return result(Launch(url, hostFolder) ? 42 : 31);
    });
}
