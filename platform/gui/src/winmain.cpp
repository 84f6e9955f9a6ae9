// The program's entry point: the platform's start-up around the application object.
//
// The start, step by step (each step a function below, so that a new one slots in):
//   1. what the arguments ask for (automatic mode);
//   2. the display: Qt's offscreen platform for automatic mode without one, a refusal for
//      the window without one;
//   3. Qt, with its fatal start-up errors (a display that does not answer, a platform
//      plugin that cannot be used) told in our words and status 1 instead of an abort;
//   4. the application object's names and arguments, InitInstance, and the exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gui/src/internal.h"
#include "platform/os/signals.h"

using namespace gui;

namespace {

struct Arguments {
    bool automatic = false;  // "-b" or "-B"
};

Arguments ReadArguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-b" || arg == "-B")
            a.automatic = true;
    }
    return a;
}

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Picks Qt's platform when the environment does not. false: the program cannot start (said
// on standard error).
bool ChooseDisplay(const Arguments& arguments) {
    if (Env("QT_QPA_PLATFORM") || Env("DISPLAY") || Env("WAYLAND_DISPLAY"))
        return true;
    if (!arguments.automatic) {
        std::fprintf(stderr,
                     "Tidalux: no display (DISPLAY and WAYLAND_DISPLAY are not set); set one, "
                     "or set QT_QPA_PLATFORM. tidalux-cli cleans files without a display, and "
                     "so does Tidalux -b FILE...\n");
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

// XDG_RUNTIME_DIR, which Qt and the sound server's clients read, comes with a desktop
// session. Without one (root through su or sudo, a shell over ssh) the user's own private
// /run/user/<uid> is taken where it exists. Otherwise the variable stays unset, so that the
// sound server's client still looks where it would, and Qt's notice that it uses a folder of
// its own instead is not shown: true then.
bool g_quietRuntimeFolder = false;

void ChooseRuntimeFolder() {
    if (Env("XDG_RUNTIME_DIR"))
        return;
    const uid_t uid = getuid();
    const std::string own = "/run/user/" + std::to_string(uid);
    struct stat st;
    if (lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
        (st.st_mode & 0777) == 0700) {
        setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
        return;
    }
    g_quietRuntimeFolder = true;
}

QtMessageHandler g_qtHandler = nullptr;  // Qt's own, for messages after the start

// Qt's notices that say nothing to the person running the program: the fallback runtime
// folder above, and the offscreen platform's remark, for every window that has a minimum
// or maximum size, that it keeps no size hints (it shows no window anyway).
bool IsIdleNotice(const QString& text) {
    if (g_quietRuntimeFolder &&
        text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return true;
    return text == QLatin1String("This plugin does not support propagateSizeHints()") &&
           QGuiApplication::platformName() == QLatin1String("offscreen");
}

void QuietIdleNotices(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (!IsIdleNotice(text))
        g_qtHandler(type, context, text);
}

// Qt's messages while it starts: kept back, and a fatal one (Qt would abort) is turned into
// our own report and status 1. After the start, the kept messages go out as Qt would have
// written them, and Qt's own handler takes over.
std::vector<std::string> g_startMessages;
bool g_starting = true;

void StartMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (IsIdleNotice(text))
        return;
    if (!g_starting) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    if (type != QtFatalMsg) {
        g_startMessages.push_back(text.toLocal8Bit().toStdString());
        return;
    }
    const char* platform = Env("QT_QPA_PLATFORM");
    if (platform) {
        std::fprintf(stderr,
                     "Tidalux: cannot start on the window platform \"%s\" (QT_QPA_PLATFORM): it "
                     "is unknown or cannot be used here. Unset QT_QPA_PLATFORM, or set it to "
                     "xcb, wayland or offscreen.\n",
                     platform);
    } else {
        const char* display = Env("DISPLAY") ? Env("DISPLAY") : Env("WAYLAND_DISPLAY");
        std::fprintf(stderr,
                     "Tidalux: cannot open the display \"%s\": no display server answers "
                     "there, or it refuses this program. Check DISPLAY (or WAYLAND_DISPLAY); "
                     "without a display, unset it and run Tidalux -b FILE... or tidalux-cli.\n",
                     display ? display : "");
    }
    for (const std::string& kept : g_startMessages)
        std::fprintf(stderr, "  (%s)\n", kept.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// The application name: the program file's name without its extension.
std::string ProgramName(const char* argv0) {
    std::string exeName = QFileInfo(QString::fromLocal8Bit(argv0)).completeBaseName().toStdString();
    char module[MAX_PATH] = {};
    if (GetModuleFileNameA(nullptr, module, MAX_PATH) > 0) {
        std::string m = module;
        const std::size_t slash = m.find_last_of('\\');
        m = slash == std::string::npos ? m : m.substr(slash + 1);
        const std::size_t dot = m.find_last_of('.');
        exeName = dot == std::string::npos || dot == 0 ? m : m.substr(0, dot);
    }
    return exeName;
}

// One argument as the program sees it: a host path in drive form (resolved as the kernel
// resolves it), a relative path with backslashes, switches as they are. False, with the
// reason on standard error, for a path that cannot be taken: a name holding '\\' (the
// drive form would read it as a separator and name another file), a folder that is not
// there, a path too long for 260 characters.
bool DriveArgument(std::string arg, std::string* taken) {
    if (arg.empty() || arg[0] == '-') {
        *taken = arg;
        return true;
    }
    std::string drive;
    if (ToDrive(arg, drive)) {
        *taken = drive;
        return true;
    }
    const int error = errno;
    const char* why = error == ENAMETOOLONG ? "the path is longer than 259 characters"
                      : error != EINVAL     ? std::strerror(error)
                      : arg.find('\\') != std::string::npos
                          ? "a name holding \"\\\" cannot be written in the drive form, "
                            "where it would name another file"
                          : "it would read as a drive path";
    std::fprintf(stderr, "Tidalux: %s: not taken: %s\n", arg.c_str(), why);
    return false;
}

// What "--help" prints.
const char kUsage[] =
    "Usage: Tidalux [FILE...]\n"
    "       Tidalux -b FILE...\n"
    "Reduces steady background noise in PCM WAV files.\n"
    "\n"
    "Without -b the window opens with the FILEs as its inputs (none: choose them with Open\n"
    "or drop them on the window), and nothing changes on disk until Save.\n"
    "With -b (or -B) the run starts at once, each result replaces its input, and the\n"
    "program ends: with status 0 when every input was replaced, otherwise 1, each input\n"
    "left as it was named on standard error. Without a display it runs unattended.\n"
    "\n"
    "  -b, -B      automatic mode (above)\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Environment:\n"
    "  DISPLAY, WAYLAND_DISPLAY  the display the window opens on\n"
    "  QT_QPA_PLATFORM           the window platform (xcb, wayland, offscreen)\n"
    "  TIDALUX_SOUND_DEVICE      the ALSA device the Play buttons use (default \"default\")\n"
    "  TIDALUX_DRIVES            further drive letters, e.g. D=/mnt/data,E=/media/cd:cdrom\n"
    "  XDG_CONFIG_HOME           holds the settings, Orvatek/QX4/Tidalux.ini\n"
    "  XDG_DATA_HOME             holds the temporary folder, Tidalux/temp\n"
    "  XDG_MUSIC_DIR             where the Open dialog first starts (else the home folder)\n"
    "\n"
    "tidalux-cli cleans files from scripts, with more options (tidalux-cli --help).\n";

std::atomic<int> g_stopSignal{0};

// SIGTERM, SIGINT and SIGHUP (and SIGPIPE, SIGALRM) reach the main window as the end of
// the session, once, from the user-interface thread.
void WatchStopSignals() {
    plat::CatchStopSignals(&g_stopSignal);
    auto* watch = new QTimer(qApp);
    QObject::connect(watch, &QTimer::timeout, [watch] {
        CWnd* main = AfxGetMainWnd();
        if (g_stopSignal.load() == 0 || main == nullptr)
            return;  // (before the window exists nothing of ours is on disk yet)
        watch->stop();
        main->PostMessage(WM_ENDSESSION, TRUE, 0);
    });
    watch->start(50);
}

}  // namespace

int AfxWinMain(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--version")
        return PrintProgramVersion();
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const Arguments arguments = ReadArguments(argc, argv);
    if (!ChooseDisplay(arguments))
        return 1;
    ChooseRuntimeFolder();

    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    g_qtHandler = qInstallMessageHandler(StartMessage);
    QApplication qtApp(qtArgc, qtArgv);
    g_starting = false;
    qInstallMessageHandler(QuietIdleNotices);
    for (const std::string& kept : g_startMessages)
        std::fprintf(stderr, "%s\n", kept.c_str());
    g_startMessages.clear();
    EnsureApp();

    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "Tidalux: no application object\n");
        return 1;
    }
    const std::string exeName = ProgramName(argv[0]);
    std::vector<CString> list;
    std::string cmdLine;
    for (int i = 1; i < argc; ++i) {
        std::string arg;
        if (!DriveArgument(argv[i], &arg)) {
            if (arguments.automatic)
                AfxSetExitStatus(1);  // an input named but not cleaned
            continue;
        }
        list.emplace_back(arg.c_str());
        if (!cmdLine.empty())
            cmdLine += ' ';
        cmdLine += arg;
    }
    app->SetStartupInfo(app->m_pszAppName ? app->m_pszAppName : exeName.c_str(), exeName.c_str(),
                        cmdLine.c_str());
    app->SetArguments(std::move(list));
    // Automatic mode ends cleanly when it is told to stop: the run stops, its results go,
    // the inputs not yet replaced stay as they were, and the signal ends the process once
    // the window has closed, so that a calling script sees what ended it.
    if (arguments.automatic)
        WatchStopSignals();
    const int result = app->InitInstance() ? app->Run() : app->ExitInstance();
    if (const int signal = plat::CaughtSignal()) {
        std::fflush(nullptr);
        plat::EndBySignal(signal);
    }
    const int status = AfxGetExitStatus();
    return status != 0 ? status : result;
}

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
