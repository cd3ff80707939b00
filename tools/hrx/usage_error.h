// A bad argument found after parsing: reported with the usage, exit status 2.
#pragma once

#include <stdexcept>

namespace hrx::tool {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace hrx::tool
