// Preparing the completion event of an HRXDEVICE.
#pragma once

#include <cstdint>

#include "platform/os_calls.h"

namespace hrx {

// Creates the block's manual-reset event when it has none, or resets the one it has; then
// clears Offset and OffsetHigh. 0; HRXERR_FAILED_CREATE_OVERLAP_EVENT (92) or
// HRXERR_FAILED_RESET_OVERLAP (93), with nothing changed.
int32_t prepareEvent(OVERLAPPED& overlapped);

}  // namespace hrx
