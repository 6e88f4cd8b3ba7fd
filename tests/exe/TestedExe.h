#pragma once

#include <string>

// Path of the Updater.exe under test, as given on the test program's command line.
const std::string& TestedExePath();
