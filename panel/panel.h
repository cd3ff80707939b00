// The front panel: a small web server, hosted in the process that holds the simulated boards,
// that serves one page showing every board live and lets a person flip input lines, set
// signals and inject faults. Every request must carry the panel's random token (a GET in the
// query, a POST in the X-Panel-Token header) and name the panel's own address in its Host
// header; anything else gets 403.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "panel/address.h"

namespace hrx::panel {

// Programs by name ("hrx[4242]"), each with the short names of the devices it holds open.
using ClientList = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct PanelOptions {
    std::string address = "127.0.0.1";  // loopback unless the user names another address
    int port = 0;                       // 0: a free port
    std::string token;                  // empty: 128 random bits in hex
    int pollMs = 50;                    // how often the state is compared while a page listens
    int maxListeners = 8;               // pages listening at once
    // Runs each look at the boards and each change to them. A process that hosts the boards
    // for others passes its own seam here; by default it runs on the panel's thread.
    std::function<void(const std::function<void()>&)> withBoards;
    // The client that sent the traced request `sequence`, as the trace shows it ("" when the
    // process itself sent it). By default every request is the process's own.
    std::function<std::string(uint64_t sequence)> clientOf;
    // The programs that use the boards and the devices each holds open ("PIO0_550B"), as the
    // page lists them. By default there are none (the boards are the process's own).
    std::function<ClientList()> clients;
};

// "ADDRESS:PORT" (panel/address.h) into the options; false, with `why`, for anything else.
inline bool parseAddress(const std::string& text, PanelOptions* options, std::string* why) {
    return parseAddress(text, &options->address, &options->port, why);
}

class Panel {
public:
    explicit Panel(PanelOptions options = {});
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Binds and serves from a thread of its own. Returns "" or why not.
    std::string start();
    // Ends every page's event stream and stops serving; also done by the destructor.
    void stop();

    // The page's address with the token: "http://127.0.0.1:40123/?token=...".
    std::string url() const;
    // The same without the token, for logs: "http://127.0.0.1:40123/".
    std::string address() const;
    // Where it listens, "0.0.0.0:40123"; and whether that is every address of the machine
    // (0.0.0.0 or ::), not only this machine's own loopback or one chosen address.
    std::string listening() const;
    bool everyAddress() const;
    int port() const;
    const std::string& token() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace hrx::panel
