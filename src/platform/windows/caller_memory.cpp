// Whether the caller's memory can be read and written, inside a Windows DLL: the caller is
// trusted, as a program's own buffers are.
#include "platform/caller_buffer.h"

namespace hrx::driver {

bool accessible(uint8_t*, uint64_t) {
    return true;
}

}  // namespace hrx::driver
