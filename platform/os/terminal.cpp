/*
 * Queries standard error afresh on each call, so a resized terminal is noticed.
 */
#include "platform/os/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace plat {

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

int StderrColumns() {
    struct winsize size = {};
    // The call can succeed yet report 0 columns.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

}  // namespace plat
