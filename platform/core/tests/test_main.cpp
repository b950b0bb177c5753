// Test program entry. With "--child <mode> ..." it plays the other process of a cross-process test
// and reports through its exit code; otherwise it runs the tests.
#include <gtest/gtest.h>

#include <cstring>

#include "child_modes.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return platform_test::RunChild(argc - 2, argv + 2);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
