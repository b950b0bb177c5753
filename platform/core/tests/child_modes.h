// The child side of the cross-process tests (see test_main.cpp).
#pragma once
#include <string>
#include <vector>

namespace platform_test {

// argv[0] is the mode; answers the process exit code.
int RunChild(int argc, char** argv);
// Runs this test program as a child with the given mode and arguments; answers its exit code,
// or -1 when it could not be started or did not end in time.
int RunChildProcess(const std::vector<std::string>& args);

}  // namespace platform_test
