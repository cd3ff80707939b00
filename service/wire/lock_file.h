// The service's lock file beside its socket (SOCKET.lock): locked for the service's life with a
// lock of its open file, which the system lets go however the service ends, and holding the
// service's pid, so that a client and the tool can tell whether a service runs at a place, and
// which one, even when its socket is gone.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "service/wire/transport.h"

namespace hrx::service {

// Takes the lock at `path` (created 0600 when missing) and writes this process's pid into it.
// Returns an empty string, or why not; `holder` is set when another service holds it (its pid,
// 0 when it could not be read).
std::string takeServiceLock(const std::string& path, Fd* lock, std::optional<pid_t>* holder);

// The pid of the service holding the lock at `path` (0 when it could not be read), or nullopt
// when none does: no file, or a file nobody holds (the pid a service left behind means
// nothing then).
std::optional<pid_t> serviceLockHolder(const std::string& path);

}  // namespace hrx::service
