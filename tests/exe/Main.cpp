#include "TestedExe.h"

#include <gtest/gtest.h>

namespace {
std::string testedExePath;
}

const std::string& TestedExePath()
{
    return testedExePath;
}

// Usage: exe_tests [GoogleTest options] PATH_OF_UPDATER_EXE
// The path may be missing only when the tests are merely listed.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        testedExePath = argv[1];
    return RUN_ALL_TESTS();
}
