// Where the service listens, and the checks that keep another user out of it: the socket is
// $HRXSIM_SERVICE when set, else $XDG_RUNTIME_DIR/hrxsim/service.sock, else
// /tmp/hrxsim-UID/service.sock; "none" means never use a service. The service's directory is
// its user's alone (0700), the socket 0600, the log and the lock file beside the socket.
#pragma once

#include <optional>
#include <string>

namespace hrx::service {

struct Location {
    bool disabled = false;  // HRXSIM_SERVICE=none
    std::string socket;     // the socket's path
    std::string directory;  // the folder it is in
    // The folder is the service's own (created by it, 0700): the default places. A path given
    // in HRXSIM_SERVICE sits in a folder the user chose.
    bool ownDirectory = false;
    std::string log() const { return directory + "/service.log"; }
    std::string lock() const { return socket + ".lock"; }
};

// The location from the environment (HRXSIM_SERVICE, XDG_RUNTIME_DIR) and the user's id.
// `error` says why there is none (a path too long for a socket, a relative path).
std::optional<Location> serviceLocation(std::string* error);

// Checks a folder the service may use: it must be a real directory (not a symbolic link) of
// this user (or, for a folder the user chose, of the system). For the service's own folder
// also: no access for group and others. `create` makes it (0700) when it is missing. Returns an
// empty string or what is wrong.
std::string checkDirectory(const std::string& path, bool own, bool create);

// The longest socket path the system takes.
std::size_t maxSocketPath();

}  // namespace hrx::service
