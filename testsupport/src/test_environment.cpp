// What every test program needs of its environment, set by the program itself before anything else runs, so
// that it passes however it is started (by ctest, from a shell in any folder, under a debugger): the time
// zone and locale the tests are written for, the offscreen window system, and the source tree's folder for
// reference data. The window system and the source folder may be overridden from outside (a real display
// to watch a test; a copy of the reference data); the time zone and locale may not, as tests depend on them.
#include <stdlib.h>
#include <time.h>

namespace {

__attribute__((constructor(101))) void SetTestEnvironment() {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("VX_SOURCE_DIR", VX_TEST_SOURCE_DIR, 0);
}

}  // namespace
