// CWinApp: the application object, its settings store and the platform's start.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/gui/src/internal.h"

using namespace gui;

namespace {

// Holds the process's application object and gives it its names, its command line and a settings
// store kept in an INI file, with helpers for worker threads and the exit status. The first
// CWinApp built registers itself in g_app, and the AfxGet functions read it from there. The
// profile methods work out the file path anew on each call from the registry key and the
// application name. SetRegistryKey and SetStartupInfo therefore have to run before the first
// setting is read or written, or the values go to a different file.
std::atomic<CWinApp*> g_app{nullptr};
std::atomic<int> g_exitStatus{0};

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask. The fallback is .config under HOME,
// or under the working directory when HOME is not set.
QString ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/')
        return QString::fromLocal8Bit(xdg);
    const char* home = std::getenv("HOME");
    return QString::fromLocal8Bit(home ? home : ".") + QStringLiteral("/.config");
}

}  // namespace

CWinApp::CWinApp(LPCTSTR appName) {
    if (appName) {
        m_appName = appName;
        m_pszAppName = m_appName;
    }
    m_hInstance = AfxGetInstanceHandle();
    CWinApp* expected = nullptr;
    // The exchange succeeds only while no object is registered, so a second CWinApp leaves the
    // first in place. The destructor likewise clears the slot only if it holds this very object.
    g_app.compare_exchange_strong(expected, this);
}

CWinApp::~CWinApp() {
    CWinApp* expected = this;
    g_app.compare_exchange_strong(expected, nullptr);
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}
int CWinApp::ExitInstance() {
    return 0;
}

int CWinApp::Run() {
    // Without a main window of its own there is nothing left to run.
    return ExitInstance();
}

void CWinApp::SetStartupInfo(LPCTSTR appName, LPCTSTR exeName, LPCTSTR cmdLine) {
    if (appName) {
        m_appName = appName;
        // The pointer refers to the CString's own buffer, so it has to be set again after each
        // assignment to the string.
        m_pszAppName = m_appName;
    }
    if (exeName) {
        m_exeName = exeName;
        m_pszExeName = m_exeName;
    }
    m_cmdLine = cmdLine ? cmdLine : "";
    m_lpCmdLine = m_cmdLine.GetBuffer(0);
}

void CWinApp::SetArguments(std::vector<CString> arguments) {
    m_arguments = std::move(arguments);
}

void CWinApp::SetRegistryKey(LPCTSTR key) {
    m_registryKey = key ? key : "";
    m_pszRegistryKey = m_registryKey;
}

// With the key "Vendor\Suite" and the name "Demo" the result is ~/.config/Vendor/Suite/Demo.ini.
// Without a key the file lies directly in the configuration folder.
CString CWinApp::GetProfileFilePath() const {
    QString folder = ConfigHome();
    if (!m_registryKey.IsEmpty()) {
        folder += QLatin1Char('/') +
                  Q(m_registryKey.GetString()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    const QString name = Q(m_pszAppName ? m_pszAppName : "Tidalux") + QStringLiteral(".ini");
    return CString(S(QDir::cleanPath(folder + QLatin1Char('/') + name)));
}

namespace {
// QSettings takes the slash as its group separator: "View" and "Zoom" become "View/Zoom", which is
// entry Zoom in section [View].
QString Key(LPCTSTR section, LPCTSTR entry) {
    return Q(section) + QLatin1Char('/') + Q(entry);
}
}  // namespace

UINT CWinApp::GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue) {
    if (!section || !entry)
        return static_cast<UINT>(defaultValue);
    QSettings settings(Q(GetProfileFilePath().GetString()), QSettings::IniFormat);
    const QVariant v = settings.value(Key(section, entry));
    if (!v.isValid())
        return static_cast<UINT>(defaultValue);
    // A value that is not an integer reads as absent, as a string value does on the
    // original store.
    const QString text = v.toString().trimmed();
    bool ok = false;
    const long long n = text.toLongLong(&ok, 10);
    // The range covers both signed and unsigned 32-bit values. A stored -1 comes back as
    // 4294967295, which a caller can cast to int to get -1 again, while 4294967296 gives the
    // default.
    if (!ok || n < INT32_MIN || n > UINT32_MAX)
        return static_cast<UINT>(defaultValue);
    return static_cast<UINT>(n);
}

BOOL CWinApp::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value) {
    if (!section || !entry)
        return FALSE;
    QSettings settings(Q(GetProfileFilePath().GetString()), QSettings::IniFormat);
    settings.setValue(Key(section, entry), value);
    // Writing out now, rather than when the object goes away, lets status() report a file that
    // cannot be written.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

CString CWinApp::GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue) {
    if (!section || !entry)
        return CString(defaultValue);
    QSettings settings(Q(GetProfileFilePath().GetString()), QSettings::IniFormat);
    const QVariant v = settings.value(Key(section, entry));
    if (!v.isValid())
        return CString(defaultValue);
    return CString(S(v.toString()));
}

BOOL CWinApp::WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value) {
    if (!section)
        return FALSE;
    QSettings settings(Q(GetProfileFilePath().GetString()), QSettings::IniFormat);
    // A null entry deletes the whole section and a null value deletes the one entry; an empty
    // string is stored as a value.
    if (!entry) {
        settings.remove(Q(section));
    } else if (!value) {
        settings.remove(Key(section, entry));
    } else {
        settings.setValue(Key(section, entry), Q(value));
    }
    settings.sync();
    return settings.status() == QSettings::NoError;
}

HICON CWinApp::LoadIcon(UINT id) const {
    return LoadIconA(m_hInstance, MAKEINTRESOURCE(id));
}

CWinApp* AfxGetApp() {
    return g_app.load();
}

LPCTSTR AfxGetAppName() {
    CWinApp* app = g_app.load();
    return app ? app->m_pszAppName : nullptr;
}

CWnd* AfxGetMainWnd() {
    CWinApp* app = g_app.load();
    return app ? app->m_pMainWnd : nullptr;
}

// ---- Threads --------------------------------------------------------------------------------

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int, UINT, DWORD, LPVOID) {
    if (!proc)
        return nullptr;
    auto* thread = new CWinThread;
    try {
        // The thread is detached, so nobody can join it, and the result of proc is dropped. With
        // m_bAutoDelete set the worker deletes the object once proc returns, so the returned
        // pointer is good only until then.
        std::thread([proc, param, thread] {
            proc(param);
            if (thread->m_bAutoDelete)
                delete thread;
        }).detach();
    } catch (...) {
        // std::thread throws when the system cannot start a thread; the object has no worker to
        // delete it then.
        delete thread;
        return nullptr;
    }
    return thread;
}

void AfxSetExitStatus(int status) {
    g_exitStatus.store(status);
}

int AfxGetExitStatus() {
    return g_exitStatus.load();
}

bool AfxIsUnattended() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}
