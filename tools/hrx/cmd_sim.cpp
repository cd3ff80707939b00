// hrx sim: the simulated boards as a service shared by every program of the user. `start` runs
// the service program in the background and returns once it answers, `run` runs it in the
// foreground, `stop` asks it to stop, `status` shows its boards, clients and open devices.
// `start --panel` and `run --panel` also serve the front panel, a live web page of the boards.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "commands.h"
#include "common/simulator_options.h"
#include "contract/display_text.h"
#include "output.h"
#include "panel/address.h"
#include "service/wire/connection.h"
#include "service/wire/location.h"
#include "service/wire/lock_file.h"
#include "service/wire/sim_ops.h"

#ifndef HRX_SERVICE_BUILD_PROGRAM
#define HRX_SERVICE_BUILD_PROGRAM ""
#endif
#ifndef HRX_SERVICE_INSTALLED_PROGRAM
#define HRX_SERVICE_INSTALLED_PROGRAM ""
#endif

namespace hrx::tool {

namespace {

constexpr int kExitNotRunning = 3;
// How long the tool waits for a service that is there to answer.
constexpr int kAnswerMs = 2000;
constexpr int kStartMs = 10000;
constexpr const char* kProgramName = "hrxsim-service";

service::Location locationOrThrow() {
    std::string problem;
    auto location = service::serviceLocation(&problem);
    if (!location) throw std::runtime_error(problem);
    if (location->disabled) throw std::runtime_error("HRXSIM_SERVICE is none: no service is used");
    return *location;
}

bool executable(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// The service program: HRXSIM_SERVICE_PROGRAM, else beside this tool (in the build), else where
// an install puts it (HRX_SERVICE_INSTALLED_PROGRAM, relative to this tool's folder: e.g.
// ../libexec/hrxdll32/hrxsim-service), else where the build put it.
std::string serviceProgram() {
    if (const char* given = std::getenv("HRXSIM_SERVICE_PROGRAM"); given && *given) return given;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<std::size_t>(n));
        dir = dir.substr(0, dir.find_last_of('/'));
        if (executable(dir + "/" + kProgramName)) return dir + "/" + kProgramName;
        const std::string installed = HRX_SERVICE_INSTALLED_PROGRAM;
        if (!installed.empty() && executable(dir + "/" + installed)) return dir + "/" + installed;
    }
    if (executable(HRX_SERVICE_BUILD_PROGRAM)) return HRX_SERVICE_BUILD_PROGRAM;
    throw std::runtime_error(std::string("cannot find the service program ") + kProgramName +
                             " (set HRXSIM_SERVICE_PROGRAM)");
}

// The simulator options given to hrx, for the service program's command line.
std::vector<std::string> optionArguments(const SimulatorOptions& o) {
    std::vector<std::string> args;
    if (o.boards) args.insert(args.end(), {"--boards", *o.boards});
    if (o.seed) args.insert(args.end(), {"--seed", std::to_string(*o.seed)});
    if (o.virtualTime) args.emplace_back("--virtual-time");
    for (const auto& s : o.signals) args.insert(args.end(), {"--signal", s});
    for (const auto& s : o.lines) args.insert(args.end(), {"--lines", s});
    for (const auto& s : o.wires) args.insert(args.end(), {"--wire", s});
    if (o.trace) args.emplace_back("--trace");
    return args;
}

// `--panel [ADDRESS:PORT]` of start and run: given or not, and where.
struct PanelArgument {
    CLI::Option* option = nullptr;
    std::string address;
    bool given() const { return option && option->count() > 0; }
};

void addPanelOption(CLI::App& command, PanelArgument& panel) {
    panel.option = command
                       .add_option("--panel", panel.address,
                                   "Also serve the front panel, a live web page of the boards, "
                                   "at ADDRESS:PORT (default 127.0.0.1 and a free port); the "
                                   "URL printed carries the page's access token")
                       ->expected(0, 1)
                       ->type_name("[ADDRESS:PORT]");
}

// A bad address is a usage error, found before anything starts.
void checkPanelAddress(const PanelArgument& panel) {
    if (!panel.given() || panel.address.empty()) return;
    std::string address = "127.0.0.1", why;
    int port = 0;
    if (!panel::parseAddress(panel.address, &address, &port, &why))
        throw UsageError("--panel " + panel.address + ": " + why);
}

// The service program's arguments for the panel: always with an address, so that nothing
// after --panel is taken for one.
void addPanelArguments(const PanelArgument& panel, std::vector<std::string>& args) {
    if (!panel.given()) return;
    args.insert(args.end(), {"--panel", panel.address.empty() ? "127.0.0.1:0" : panel.address});
}

std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// A session with the service and one request channel.
struct Session {
    std::unique_ptr<service::Connection> connection;
    std::unique_ptr<service::Channel> channel;
    pid_t pid = 0;
};

// Looks for the service at `location`: a session with it, or what was found instead.
struct Found {
    service::Reached reached;
    std::optional<Session> session;
};
Found findService(const service::Location& location) {
    Found found{service::reachService(location, "hrx", kAnswerMs), std::nullopt};
    if (found.reached.kind != service::Reached::kConnected) return found;
    Session s;
    s.pid = static_cast<pid_t>(found.reached.connection->welcome().servicePid);
    s.connection = std::move(found.reached.connection);
    std::string error;
    s.channel = s.connection->attach(kAnswerMs, &error);
    if (!s.channel) {
        found.reached.kind = service::Reached::kSilent;
        found.reached.why = "the simulator service at " + location.socket + " (pid " +
                            std::to_string(s.pid) + ") did not take a request channel: " + error;
        return found;
    }
    found.session = std::move(s);
    return found;
}

// The session with the service that runs at `location`. Throws ExitWith 3 when none runs there,
// and a failure naming the reason when one is there that cannot be used.
Session runningSession(const service::Location& location) {
    Found found = findService(location);
    if (found.session) return std::move(*found.session);
    if (found.reached.kind == service::Reached::kNone)
        throw ExitWith(kExitNotRunning, "no service runs at " + location.socket);
    throw std::runtime_error(found.reached.why);
}

std::string pidText(pid_t pid) {
    return pid > 0 ? " (pid " + std::to_string(pid) + ")" : "";
}

void refuseWhenRunning(const service::Location& location) {
    if (auto holder = service::serviceLockHolder(location.lock()))
        throw std::runtime_error("a service already runs at " + location.socket + pidText(*holder) +
                                 " (hrx sim stop stops it)");
    Found found = findService(location);
    if (found.reached.kind != service::Reached::kNone)
        throw std::runtime_error("a service already runs at " + location.socket +
                                 pidText(found.reached.pid) + " (hrx sim stop stops it)");
}

void start(Output& out, const SimulatorOptions& options, const PanelArgument& panel) {
    const service::Location location = locationOrThrow();
    refuseWhenRunning(location);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    std::vector<std::string> args{serviceProgram(), "--ready-fd", "3"};
    for (auto& a : optionArguments(options)) args.push_back(a);
    addPanelArguments(panel, args);
    std::vector<char*> argv = argvOf(args);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (child == 0) {
        // The service outlives this tool: a session of its own, no terminal, the ready pipe at
        // descriptor 3, and a grandchild so that nothing waits for it.
        setsid();
        if (fork() != 0) _exit(0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(ready[1], 3);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ready[1]);
    waitpid(child, nullptr, 0);
    // The service tells "panel URL" (with --panel), then "ready SOCKET" or "error WHY".
    std::string reply, panelUrl, warning;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    for (bool ended = false; !ended;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{ready[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) break;
        char buffer[512];
        const ssize_t n = read(ready[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; !ended && (end = reply.find('\n')) != std::string::npos;) {
            const std::string line = reply.substr(0, end);
            if (line.rfind("panel ", 0) == 0) {
                panelUrl = line.substr(6);
                reply.erase(0, end + 1);
            } else if (line.rfind("warning ", 0) == 0) {
                warning = line.substr(8);
                reply.erase(0, end + 1);
            } else {
                ended = true;
            }
        }
    }
    close(ready[0]);
    if (reply.rfind("ready ", 0) != 0) {
        if (reply.rfind("error ", 0) == 0)
            throw std::runtime_error(reply.substr(6, reply.find('\n') - 6));
        throw std::runtime_error("the service did not start (" + args[0] + ")");
    }
    // It listens; it also answers once it has taken the first client.
    Found found = findService(location);
    if (!found.session) throw std::runtime_error(found.reached.why);
    const pid_t pid = found.session->pid;
    out.line("simulator service" + pidText(pid) + " listening at " + location.socket);
    out.line("log: " + location.log());
    out.data()["socket"] = location.socket;
    out.data()["log"] = location.log();
    out.data()["pid"] = pid;
    if (!panelUrl.empty()) {
        out.line("front panel: " + panelUrl);
        out.data()["panel"] = panelUrl;
    }
    if (!warning.empty()) {
        out.err() << "hrx: warning: " << warning << '\n';
        out.data()["warning"] = warning;
    }
}

[[noreturn]] void runInForeground(const SimulatorOptions& options, const PanelArgument& panel) {
    std::vector<std::string> args{serviceProgram(), "--foreground"};
    for (auto& a : optionArguments(options)) args.push_back(a);
    addPanelArguments(panel, args);
    std::vector<char*> argv = argvOf(args);
    std::cout.flush();
    execv(argv[0], argv.data());
    throw std::runtime_error("cannot run " + args[0] + ": " + std::strerror(errno));
}

// The service's process, by a descriptor that names it and no later process of its number.
class ServiceProcess {
public:
    explicit ServiceProcess(pid_t pid)
        : pid_(pid), fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ~ServiceProcess() {
        if (fd_ >= 0) close(fd_);
    }
    pid_t pid() const { return pid_; }
    // True once the process has ended, within `ms`.
    bool endsWithin(int ms) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (ended()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            if (fd_ >= 0) {
                pollfd p{fd_, POLLIN, 0};
                poll(&p, 1, static_cast<int>(left));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(left, 20)));
            }
        }
    }
    bool signal(int number) const {
        if (fd_ >= 0) return syscall(SYS_pidfd_send_signal, fd_, number, nullptr, 0) == 0;
        return kill(pid_, number) == 0;
    }

private:
    bool ended() const {
        if (fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            return poll(&p, 1, 0) == 1;
        }
        return kill(pid_, 0) != 0 && errno == ESRCH;
    }
    pid_t pid_;
    int fd_;
};

// How long the service may take to end after each step of `sim stop`.
constexpr int kStopMs = 3000;
constexpr int kTermMs = 2000;
constexpr int kKillMs = 2000;

void stop(Output& out) {
    const service::Location location = locationOrThrow();
    Found found = findService(location);
    // The process: the one that answers there, else the one whose lock file names it (it
    // refuses, does not answer, or lost its socket), else the one that listens at the socket.
    pid_t pid = 0;
    if (found.session) {
        pid = service::peerPid(found.session->connection->sessionFd());
        if (pid <= 0) pid = found.session->pid;
    } else if (const auto holder = service::serviceLockHolder(location.lock())) {
        pid = *holder;
    } else if (found.reached.kind != service::Reached::kNone) {
        std::string error;
        if (service::Fd probe = service::connectTo(location.socket, &error))
            pid = service::peerPid(probe.get());
    }
    if (pid <= 0) {
        if (found.reached.kind == service::Reached::kNone)
            throw ExitWith(kExitNotRunning, "no service runs at " + location.socket);
        throw std::runtime_error(found.reached.why + "; its process is not known");
    }
    const ServiceProcess service(pid);
    const std::string who = "the simulator service" + pidText(pid);
    std::string error;
    bool asked = false;
    if (found.session) {
        asked = static_cast<bool>(found.session->channel->call(
            service::FrameType::kStop, {}, service::FrameType::kStopping, kAnswerMs, &error));
        found.session.reset();
    }
    // Stopped only once the process has ended: asked, then SIGTERM, then SIGKILL.
    std::string how = "stop";
    if (!asked) {
        out.err() << "hrx: "
                  << (found.reached.why.empty() ? who + " did not take the stop (" + error + ")"
                                                : found.reached.why)
                  << ": sending SIGTERM\n";
    } else if (!service.endsWithin(kStopMs)) {
        out.err() << "hrx: " << who << " did not end within " << kStopMs / 1000
                  << " s of the stop: sending SIGTERM\n";
        asked = false;
    }
    // A signal that finds no process comes after the process ended of itself.
    if (!asked && service.signal(SIGTERM)) {
        how = "SIGTERM";
        // A stopped process handles the signal once it runs again.
        service.signal(SIGCONT);
        if (!service.endsWithin(kTermMs)) {
            out.err() << "hrx: " << who << " did not end within " << kTermMs / 1000
                      << " s of SIGTERM: sending SIGKILL\n";
            how = "SIGKILL";
            service.signal(SIGKILL);
            if (!service.endsWithin(kKillMs))
                throw std::runtime_error(who + " did not end even after SIGKILL");
        }
    }
    out.line("simulator service" + pidText(pid) + " at " + location.socket +
             (how == "SIGKILL" ? " killed by SIGKILL" : " stopped"));
    out.data()["socket"] = location.socket;
    out.data()["pid"] = pid;
    out.data()["ended"] = how;
}

void set(Output& out, const SimulatorOptions& options, bool realTime) {
    if (!options.boards && !options.seed && !options.virtualTime && !realTime)
        throw UsageError("nothing to set: give --boards, --virtual-time, --real-time or --seed");
    if (options.virtualTime && realTime)
        throw UsageError("--virtual-time and --real-time: one clock at a time");
    if (!options.signals.empty() || !options.lines.empty() || !options.wires.empty() ||
        options.trace)
        throw UsageError(
            "hrx sim set changes the boards, the clock and the noise seed; --signal, --lines and "
            "--wire are given to any command, and stay");
    std::vector<std::string> done;
    setServiceBoards(options, realTime, &done);
    Json changed = Json::array();
    for (const std::string& what : done) {
        out.line("set " + what);
        changed.push_back(what);
    }
    out.data()["set"] = changed;
}

// The front panel's URL with its token, from the service (which serves only its own user).
void panelUrl(Output& out) {
    const service::Location location = locationOrThrow();
    Session session = runningSession(location);
    std::string error;
    const auto reply = session.channel->call(
        service::FrameType::kSimCall,
        service::encode(service::SimCall{static_cast<uint16_t>(service::SimOp::kPanelUrl), {}}),
        service::FrameType::kSimResult, kAnswerMs, &error);
    auto result = reply ? service::decodeSimResult(reply->data(), reply->size()) : std::nullopt;
    if (!result) throw std::runtime_error("the service gave no answer: " + error);
    service::Reader r(result->data.data(), result->data.size());
    const std::string url = r.text(service::kMaxSimText);
    if (url.empty())
        throw std::runtime_error("the simulator service" + pidText(session.pid) + " at " +
                                 location.socket +
                                 " serves no front panel (hrx sim stop, then hrx sim start "
                                 "--panel)");
    out.line("front panel: " + url);
    out.data()["panel"] = url;
}

void status(Output& out) {
    const service::Location location = locationOrThrow();
    Session session = runningSession(location);
    std::string error;
    auto reply = session.channel->call(service::FrameType::kStatus, {},
                                       service::FrameType::kStatusReply, kAnswerMs, &error);
    auto text = reply ? service::decodeStatusReply(reply->data(), reply->size()) : std::nullopt;
    if (!text) throw std::runtime_error("the service gave no status: " + error);
    std::size_t start = 0;
    Json lines = Json::array();
    while (start < text->text.size()) {
        std::size_t end = text->text.find('\n', start);
        if (end == std::string::npos) end = text->text.size();
        // Names of the service's clients are whatever their programs sent: shown escaped.
        const std::string line = displayText(text->text.substr(start, end - start));
        out.line(line);
        lines.push_back(line);
        start = end + 1;
    }
    out.data()["socket"] = location.socket;
    out.data()["status"] = lines;
}

}  // namespace

void addSimCommands(CLI::App& app, Commands& commands, const SimulatorOptions& options) {
    CLI::App* sim = commands.add(
        app, "sim", "The simulated boards as a service that keeps their state between programs");
    sim->require_subcommand(1);
    static PanelArgument startPanel, runPanel;
    addPanelOption(*commands.add(
                       *sim, "start",
                       "Start the service in the background with the boards and "
                       "settings given (--boards, --virtual-time, ...)",
                       [&options](Output& out) { start(out, options, startPanel); },
                       [](bool) { checkPanelAddress(startPanel); }),
                   startPanel);
    addPanelOption(*commands.add(
                       *sim, "run",
                       "Run the service in the foreground until Ctrl-C (exit 130), SIGTERM or "
                       "hrx sim stop (exit 0)",
                       [&options](Output&) { runInForeground(options, runPanel); },
                       [](bool) { checkPanelAddress(runPanel); }),
                   runPanel);
    static bool realTime = false;
    commands
        .add(*sim, "set",
             "Change the running service's boards (--boards), clock (--virtual-time, "
             "--real-time) or noise seed (--seed) for every program; refused while another "
             "program holds a board that would go",
             [&options](Output& out) { set(out, options, realTime); })
        ->add_flag("--real-time", realTime, "Switch the boards back to real time");
    commands.add(*sim, "panel",
                 "Print the front panel's URL with its access token again (the service tells "
                 "it only to its own user)",
                 [](Output& out) { panelUrl(out); });
    commands.add(*sim, "stop",
                 "Stop the service and wait until it has ended; its clients' pending requests "
                 "fail (exit 3: none runs)",
                 [](Output& out) { stop(out); });
    commands.add(*sim, "status",
                 "Show the service's boards, clients and open devices (exit 3: none runs; 1: "
                 "one is there that refuses this program or does not answer, said why)",
                 [](Output& out) { status(out); });
}

}  // namespace hrx::tool
