// hrxsim-service: the simulated boards as a service for every program of the user. Started by
// `hrx sim start` (in the background: it tells the tool on the descriptor of --ready-fd when
// it listens, or why it cannot) or `hrx sim run` (in the foreground, logging to standard
// error too); stopped by SIGINT, SIGTERM or `hrx sim stop`. With --panel it also serves the
// front panel, whose address with its token goes to the tool (or the terminal), never the log.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "common/simulator_options.h"
#include "hrxsim.h"
#include "panel/panel.h"
#include "service/server/event_loop.h"
#include "service/server/hosted_simulator.h"
#include "service/server/log.h"
#include "service/wire/location.h"
#include "sim/requester.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

void tell(int fd, const std::string& line) {
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
}

// How long an orderly stop may take before the process ends without it.
constexpr int kStopLimitMs = 900;

// The end of the service. SIGINT or SIGTERM, or a client's STOP, starts an orderly stop (the
// clients told, the socket removed, the devices closed); should that not be over in time (a
// simulator call that does not return), the process ends all the same. One thread of its own,
// so that a signal is heard whatever the loop is doing.
class StopWatch {
public:
    StopWatch() {
        if (pipe2(pipe_, O_CLOEXEC) != 0) return;
        fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
        gWriteEnd = pipe_[1];
        struct sigaction action {};
        action.sa_handler = [](int number) {
            const char c = number == SIGINT ? 'I' : 'T';
            const int saved = errno;
            (void)!write(gWriteEnd, &c, 1);
            errno = saved;
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    ~StopWatch() { finished(); }
    void watch(hrx::service::Server& server, hrx::service::Log& log) {
        if (pipe_[0] < 0) return;
        server.onStop([this] { note('S'); });
        thread_ = std::thread([this, &server, &log] { run(server, log); });
    }
    // The signal that stopped the service (0: none); once finished() has returned.
    int signal() const { return signal_; }
    // The stop is over: the thread ends (and with it the limit).
    void finished() {
        if (!thread_.joinable()) return;
        note('F');
        thread_.join();
    }

private:
    void note(char c) {
        if (pipe_[1] >= 0) (void)!write(pipe_[1], &c, 1);
    }
    void run(hrx::service::Server& server, hrx::service::Log& log) {
        int timeout = -1;  // until a stop begins
        for (;;) {
            pollfd p{pipe_[0], POLLIN, 0};
            const int ready = poll(&p, 1, timeout);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                log.write("the stop did not end within " + std::to_string(kStopLimitMs) +
                          " ms (a simulator call still runs): ending now");
                server.removeSocket();
                _exit(1);
            }
            char c = 0;
            if (read(pipe_[0], &c, 1) != 1 || c == 'F') return;
            if ((c == 'I' || c == 'T') && signal_ == 0) {
                signal_ = c == 'I' ? SIGINT : SIGTERM;
                server.stop(c == 'I' ? "stopped by SIGINT" : "stopped by SIGTERM");
            }
            if (timeout < 0) timeout = kStopLimitMs;
        }
    }
    static int gWriteEnd;
    int pipe_[2] = {-1, -1};
    int signal_ = 0;  // the watching thread's until it has ended
    std::thread thread_;
};

int StopWatch::gWriteEnd = -1;

int serve(int argc, char** argv, StopWatch& stopWatch) {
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
    stopWatch.watch(server, log);
    server.run();
    if (panel) panel->stop();
    stopWatch.finished();
    // Ctrl-C ends it as it ends the tool's other commands.
    return stopWatch.signal() == SIGINT ? kExitInterrupted : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A client that goes away mid-frame must not end the service.
    signal(SIGPIPE, SIG_IGN);
    // Every client may hold a few dozen descriptors (its request channels, its buffers' files).
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    StopWatch stopWatch;
    return serve(argc, argv, stopWatch);
}
