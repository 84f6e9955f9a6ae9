// Whether the standard streams are terminals, for programs that draw on them.
#pragma once

namespace plat {

// True when standard error is a terminal (a progress line can be redrawn in place there).
bool StderrIsTerminal();

// Columns of the terminal on standard error; 80 when it says none.
int StderrColumns();

}  // namespace plat
