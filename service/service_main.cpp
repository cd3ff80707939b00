// hrxsim-service: the simulated boards as a service for every program of the user. Started by
// `hrx sim start` (in the background: it tells the tool on the descriptor of --ready-fd when
// it listens, or why it cannot) or `hrx sim run` (in the foreground, logging to standard
// error too); stopped by SIGINT, SIGTERM or `hrx sim stop`. With --panel it also serves the
// front panel, whose address with its token goes to the tool (or the terminal), never the log.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "hrxsim.h"
#include "panel/panel.h"
#include "service/hosted_simulator.h"
#include "service/location.h"
#include "service/log.h"
#include "service/server.h"
#include "sim/requester.h"
#include "simulator.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

void tell(int fd, const std::string& line) {
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
}

int serve(int argc, char** argv) {
    CLI::App app("hrxsim-service: the simulated boards for every program of this user",
                 "hrxsim-service");
    int readyFd = -1;
    bool foreground = false;
    hrx::tool::SimulatorOptions options;
    std::string panelAddress;
    app.add_option("--ready-fd", readyFd, "Descriptor to report readiness on (hrx sim start)");
    app.add_flag("--foreground", foreground, "Log to standard error too (hrx sim run)");
    CLI::Option* panelOption =
        app.add_option("--panel", panelAddress,
                       "Serve the front panel at ADDRESS:PORT (default 127.0.0.1 and a free port)")
            ->expected(0, 1);
    hrx::tool::addSimulatorOptions(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    std::string problem;
    const auto location = hrx::service::serviceLocation(&problem);
    if (!location || location->disabled) {
        if (location) problem = "HRXSIM_SERVICE is none: no service is wanted";
        tell(readyFd, "error " + problem);
        std::cerr << "hrx sim: " << problem << "\n";
        return kExitFailed;
    }

    hrx::panel::PanelOptions panelOptions;
    if (panelOption->count() && !panelAddress.empty() &&
        !hrx::panel::parseAddress(panelAddress, &panelOptions, &problem)) {
        tell(readyFd, "error --panel " + panelAddress + ": " + problem);
        std::cerr << "hrx sim: --panel " << panelAddress << ": " << problem << "\n";
        return kExitUsage;
    }

    hrx::service::HostedSimulator boards;
    try {
        boards.withControls([&] { hrx::tool::applySimulatorOptions(options); });
    } catch (const hrx::tool::UsageError& e) {
        tell(readyFd, std::string("error ") + e.what());
        std::cerr << "hrx sim: " << e.what() << "\n";
        return kExitUsage;
    }

    hrx::service::Log log;
    log.toStandardError(foreground);
    hrx::service::Server server(boards, log);
    server.holdLockUntilExit();
    bool alreadyRunning = false;
    problem = server.listen(*location, &alreadyRunning);
    if (!problem.empty()) {
        tell(readyFd, "error " + problem);
        std::cerr << "hrx sim: " << problem << "\n";
        return kExitFailed;
    }
    std::unique_ptr<hrx::panel::Panel> panel;
    if (panelOption->count()) {
        panelOptions.withBoards = [&boards](const std::function<void()>& work) {
            boards.withControls(work);
        };
        panelOptions.clientOf = [&server](uint64_t sequence) {
            const uint32_t client = hrx::sim::requesterOf(sequence);
            return client ? server.clientName(client) : std::string();
        };
        panelOptions.clients = [&server] {
            hrx::panel::ClientList list;
            for (auto& client : server.clients()) list.emplace_back(client.name, client.devices);
            return list;
        };
        panel = std::make_unique<hrx::panel::Panel>(panelOptions);
        problem = panel->start();
        if (!problem.empty()) {
            tell(readyFd, "error front panel: " + problem);
            std::cerr << "hrx sim: front panel: " << problem << "\n";
            return kExitFailed;
        }
        log.write("front panel at " + panel->address() + ", listening at " + panel->listening() +
                  " (its token is not logged)");
        server.setPanel(panel->address(), panel->url());
        tell(readyFd, "panel " + panel->url());
        // Every address of the machine: anyone who can reach it and learns the URL may change
        // the boards. Said where the URL is.
        const std::string warning = "the front panel listens at " + panel->listening() +
                                    ", every address of this machine: whoever reaches it with "
                                    "the URL can change the boards";
        if (panel->everyAddress()) tell(readyFd, "warning " + warning);
        if (readyFd < 0) {
            std::cout << "front panel: " << panel->url() << std::endl;
            if (panel->everyAddress()) std::cerr << "hrx sim: warning: " << warning << std::endl;
        }
    }
    tell(readyFd, "ready " + location->socket);
    if (readyFd >= 0) close(readyFd);
    const int stoppedBy = server.run(/*signals=*/true);
    if (panel) panel->stop();
    // Ctrl-C ends it as it ends the tool's other commands.
    return stoppedBy == SIGINT ? kExitInterrupted : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A client that goes away mid-frame must not end the service.
    signal(SIGPIPE, SIG_IGN);
    return serve(argc, argv);
}
