// The service process's event loop: the listening socket, one session per client program
// (its session connection and its request channels), the bookkeeping of what each client holds
// (open devices, pending requests, shared buffers), released when the client goes, and the
// checks that disconnect a client whose frames are malformed, oversized or out of order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/server/hosted_boards.h"
#include "service/server/log.h"
#include "service/wire/location.h"

namespace hrx::service {

struct ServerLimits {
    int sessions = 256;
    int channelsPerSession = 64;
    int opensPerSession = 1024;
    int pendingPerSession = 1024;
    uint64_t sharedBytesPerSession = uint64_t{4} << 30;
    // A client that does not read its answers: once this much waits for it, its requests are
    // no longer read until it has read most of it...
    std::size_t holdBackBytes = std::size_t{64} << 10;
    // ... and it is disconnected when it has not within this time, or when this much waits.
    int unreadTimeoutMs = 10000;
    std::size_t unsentBytesPerSession = std::size_t{1} << 20;
    int helloTimeoutMs = 5000;
    int progressIntervalUs = 1000;
};

class Server {
public:
    Server(HostedBoards& boards, Log& log, ServerLimits limits = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Takes the location's lock (one service per socket; the lock file holds this process's
    // pid) and listens there. Returns an empty string, or why not (another service runs there:
    // `alreadyRunning`, and the message names its pid).
    std::string listen(const Location& location, bool* alreadyRunning = nullptr);
    // Keeps the lock (and so the pid in its file) held until the process exits, past this
    // object, so that its end tells that the service has exited: for the service program.
    void holdLockUntilExit();
    // Serves until stop() or a client's STOP. Then every client gets a SHUTDOWN frame and its
    // connections close, the socket is removed, time that a request runs stops, and the
    // clients' devices are closed. A socket removed while it serves is put back (or, if that
    // fails, it stops).
    void run();
    // From any thread.
    void stop(const std::string& why);
    // Called on the loop's thread as the stop begins (before run() returns), whoever asked.
    void onStop(std::function<void()> notice);
    // Removes the socket if it is still this service's. From any thread, for a process that
    // must end before run() returns.
    void removeSocket();

    // The front panel's address (without its token) for the status, and its URL (with the
    // token) for SIMCALL op kPanelUrl, which only a client of the service's own user can send;
    // from any thread.
    void setPanel(const std::string& address, const std::string& url);

    // The clients and the devices each holds open (short names, "PIO0_550B"), for the front
    // panel; from any thread.
    struct ClientView {
        std::string name;  // "hrx[4242]"
        std::vector<std::string> devices;
    };
    std::vector<ClientView> clients();

    // How client `id` (the session a request came in) is named in the trace: "hrx[4711]",
    // also once it has gone; "" for an id never seen. From any thread.
    std::string clientName(uint32_t id);

    // For tests: what the service holds now.
    struct Counts {
        int sessions;
        int channels;
        int opens;
        int pending;
        uint64_t sharedBytes;
        int abandonedTransfers;  // closed before they completed, the boards not done with them
        std::size_t unsentBytes;
    };
    Counts counts();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace hrx::service
