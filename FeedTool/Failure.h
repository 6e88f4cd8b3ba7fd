#pragma once

#include <stdexcept>
#include <string>

namespace feedtool {

// Ends a command: the message goes to standard error, the code is the exit status.
struct Failure : std::runtime_error {
    enum Code { Refused = 1, Usage = 2 };
    Failure(Code code, const std::string& message) : std::runtime_error(message), code(code) {}
    Code code;
};

[[noreturn]] inline void Refuse(const std::string& message)
{
    throw Failure(Failure::Refused, message);
}

[[noreturn]] inline void UsageError(const std::string& message)
{
    throw Failure(Failure::Usage, message);
}

} // namespace feedtool
