#pragma once

#include <string>

// Text as a C string literal would write it: printable ASCII as is, every other byte as \xNN.
std::string Escaped(const std::string& text);

// Prints which invariant broke and the input that broke it, then aborts so that libFuzzer keeps
// the input as a crash.
[[noreturn]] void ReportViolation(const std::string& invariant, const std::string& input);
