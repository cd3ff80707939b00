// The service's socket location and the checks of its folder.
#include "service/wire/location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hrx::service {

std::size_t maxSocketPath() {
    return sizeof(sockaddr_un{}.sun_path) - 1;
}

std::optional<Location> serviceLocation(std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Location> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    Location l;
    const char* given = std::getenv("HRXSIM_SERVICE");
    if (given && *given) {
        if (std::strcmp(given, "none") == 0) {
            l.disabled = true;
            return l;
        }
        l.socket = given;
        if (l.socket[0] != '/') return fail("HRXSIM_SERVICE must be an absolute path: " + l.socket);
        const auto slash = l.socket.find_last_of('/');
        l.directory = slash == 0 ? "/" : l.socket.substr(0, slash);
        if (slash + 1 == l.socket.size()) return fail("HRXSIM_SERVICE names a folder: " + l.socket);
    } else {
        // A relative XDG_RUNTIME_DIR is to be ignored, as the base directory rules say.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime && runtime[0] == '/') {
            l.directory = std::string(runtime) + "/hrxsim";
        } else {
            l.directory = "/tmp/hrxsim-" + std::to_string(getuid());
        }
        l.socket = l.directory + "/service.sock";
        l.ownDirectory = true;
    }
    if (l.socket.size() > maxSocketPath())
        return fail("the socket path is longer than " + std::to_string(maxSocketPath()) +
                    " bytes: " + l.socket);
    return l;
}

std::string checkDirectory(const std::string& path, bool own, bool create) {
    if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + path + ": " + std::strerror(errno);
    // Opened without following a symbolic link, and checked through the descriptor, so that
    // what is checked is what is there.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return path + " is not a directory (a symbolic link or a file): refusing it";
        return "cannot open " + path + ": " + std::strerror(errno);
    }
    struct stat st {};
    const int statted = fstat(fd, &st);
    close(fd);
    if (statted != 0) return "cannot examine " + path + ": " + std::strerror(errno);
    if (own) {
        if (st.st_uid != getuid())
            return path + " belongs to another user (uid " + std::to_string(st.st_uid) +
                   "): refusing it";
        if ((st.st_mode & 077) != 0)
            return path + " is open to other users (mode " + [&] {
                char mode[8];
                std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
                return std::string(mode);
            }() + "): refusing it; it must be 0700";
        return {};
    }
    // A folder the user chose: theirs or the system's, and not one where others may replace
    // the socket (writable by others without the sticky bit).
    if (st.st_uid != getuid() && st.st_uid != 0)
        return path + " belongs to another user (uid " + std::to_string(st.st_uid) +
               "): refusing it";
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)
        return path + " can be written by other users: refusing it";
    return {};
}

}  // namespace hrx::service
