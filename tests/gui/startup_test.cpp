// The platform's start-up: the application name from the program file, the command line in
// drive form, and headless behaviour.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct ProbeRun {
    int exitCode;
    QString out;
    QString err;
};

ProbeRun ProbeIn(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(GUI_MAIN_PROBE, args);
    EXPECT_TRUE(p.waitForFinished(20000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

ProbeRun Probe(const QStringList& args, bool withDisplaySettings) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    if (!withDisplaySettings)
        env.remove("QT_QPA_PLATFORM");
    return ProbeIn(args, env);
}

TEST(Startup, WithoutADisplayTheInteractiveProgramRefusesToStart) {
    const ProbeRun r = Probe({"/tmp/a.wav"}, false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("no display")) << r.err.toStdString();
}

TEST(Startup, AutomaticModeRunsOffscreenWithTheCommandLineInDriveForm) {
    const ProbeRun r = Probe({"-b", "/tmp/a.wav", "music/b.wav"}, false);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Name of the program file; host paths in drive form; the unanswered question takes
    // its default button (IDNO = 7) and is shown on standard error.
    EXPECT_EQ(r.out.trimmed(), QString("gui_main_probe|-b Z:\\tmp\\a.wav music\\b.wav|7"));
    EXPECT_TRUE(r.err.contains("gui_main_probe: Overwrite?")) << r.err.toStdString();
}

TEST(Startup, TheExitStatusSetByTheProgramIsItsStatus) {
    EXPECT_EQ(Probe({"-status", "3"}, true).exitCode, 3);
    EXPECT_EQ(Probe({"-b", "-status", "2"}, false).exitCode, 2);
}

// Qt would abort in both cases; the program says what is wrong and ends with status 1.
TEST(Startup, AnUnusableDisplayOrPlatformIsToldNotAborted) {
    const struct {
        const char* display;   // nullptr: unset
        const char* platform;  // nullptr: unset
        const char* told;
    } cases[] = {
        {":97", nullptr, "cannot open the display \":97\""},  // no server on that number
        {nullptr, "nosuch", "cannot start on the window platform \"nosuch\""},
    };
    for (const auto& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (c.display)
            env.insert("DISPLAY", c.display);
        if (c.platform)
            env.insert("QT_QPA_PLATFORM", c.platform);
        for (const QStringList& args : {QStringList{}, QStringList{"-b", "x.wav"}}) {
            const ProbeRun r = ProbeIn(args, env);
            EXPECT_EQ(r.exitCode, 1) << c.told;
            EXPECT_TRUE(r.err.startsWith("Tidalux: ")) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.told)) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty());
        }
    }
}

TEST(Startup, QtPlatformSettingIsHonoured) {
    const ProbeRun r = Probe({"x.wav"}, true);  // ctest sets QT_QPA_PLATFORM=offscreen
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), QString("gui_main_probe|x.wav|0"));
}

}  // namespace
