// The table of the nine OS calls with every entry null: each call goes to the function of its own
// name (kernel32's, the POSIX platform's, or the one a test of the core defines).
#include "platform/os_calls.h"

namespace hrx::os {

CallTable gCalls = {};

}  // namespace hrx::os
