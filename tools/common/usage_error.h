// How a command ends other than by success: a bad argument found after parsing, or an exit
// status of its own.
#pragma once

#include <stdexcept>
#include <string>

namespace hrx::tool {

// A bad argument found after parsing: reported with the usage, exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command that ends the tool with an exit status of its own, and a message.
class ExitWith : public std::runtime_error {
public:
    ExitWith(int status, const std::string& message)
        : std::runtime_error(message), status(status) {}
    int status;
};

}  // namespace hrx::tool
