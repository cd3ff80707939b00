// The POSIX platform hosts drivers of the driver interface (platform/driver.h): it serves the
// device names they publish, passes them the control requests on those names and completes
// overlapped requests the way Windows does. The names below are the interface's, for the
// drivers written against this platform.
#pragma once

#include "platform/driver.h"

namespace hrx::posix {

using driver::Answer;
using driver::Clock;
using driver::completeRequest;
using driver::Driver;
using driver::lendClock;
using driver::PendingId;
using driver::pendingId;
using driver::platformFileTime;
using driver::publishDevice;
using driver::Request;
using driver::tellWhenCallersWait;
using driver::withdrawDevice;
using driver::withdrawDriver;

}  // namespace hrx::posix
