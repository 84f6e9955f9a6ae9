// What the sanitizers of a sanitizer build (-DTIDALUX_SANITIZE=...) know about the project
// without any environment variable: every program and test of such a build carries these,
// so a report always means a fault of ours, however the program was started.
//
// Only memory and races inside libraries outside the project are excused here. The
// project's own records that live as long as the process on purpose are declared where
// they are made (KeepForLife in platform/gui).

extern "C" {

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its caches, which Qt's font database fills, until the process ends;
// libdbus keeps a connection's buffers, which Qt's desktop services open for a help page.
const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
// Stack use after return is checked too; a finding ends the program with its report.
const char* __asan_default_options() {
    return "detect_stack_use_after_return=1";
}
const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
#endif

#if defined(__SANITIZE_THREAD__)
// Qt is not built with ThreadSanitizer, so the locks of its own thread pool (QImage's
// conversion, scaling and fill threads) are invisible to it. The windowing layer never
// shares a Qt object between threads: other threads reach it only through our own queues.
// The same holds for PulseAudio's client, which ALSA's plugin runs on its own thread, and
// for the X11 plugin's event reader thread, whose hand-off to the interface thread lies
// inside the plugin and libxcb (only a real X server shows it; offscreen has no such thread),
// and for GLib's main contexts, whose wake-up descriptors Qt's D-Bus thread and the
// interface thread share.
const char* __tsan_default_suppressions() {
    return "race:libQt6Gui.so.6\n"
           "race:libQt6Core.so.6\n"
           "race:QRunnable::create\n"
           "race:libpulsecommon\n"
           "race:libpulse.so\n"
           "race:libasound_module_pcm_pulse.so\n"
           "race:libQt6XcbQpa.so.6\n"
           "race:libxcb.so.1\n"
           "race:libglib-2.0.so.0\n";
}
const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1";
}
#endif
}
