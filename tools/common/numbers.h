// Numbers on the command line: decimal, 0x hex or 0b binary, for the tool's arguments and the
// simulated boards' options alike.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace hrx::tool {

// Rewrites decimal, 0x hex and 0b binary text as decimal; false when it is no number. A
// leading 0 does not make octal of it.
bool normaliseNumber(std::string& text);

// A transformer that accepts a number in any of those forms and hands the option's type the
// number in decimal, which then checks its range.
CLI::Validator Number();

}  // namespace hrx::tool
