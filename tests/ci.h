// What the tests know of the machine they run on. In CI (CI=true) the machine is made for
// them: what they need is there, so a test that finds it missing fails instead of skipping;
// and two cores share the whole suite and its sanitizer runs, so the long tests (many
// rounds) run at a reduced size there. TIDALUX_TEST_SIZE=full (scripts/test-full) asks for
// the full size anywhere.
#pragma once

#include <cstdlib>
#include <cstring>

namespace testci {

inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// True in CI unless the full size is asked for.
inline bool Reduced() {
    const char* size = std::getenv("TIDALUX_TEST_SIZE");
    return InCi() && !(size != nullptr && std::strcmp(size, "full") == 0);
}

// `full`, or `reduced` where the long tests are reduced.
inline int Size(int full, int reduced) {
    return Reduced() ? reduced : full;
}

}  // namespace testci
