// hrx sim: the simulated boards as a service shared by every program of the user. `start` runs
// the service program in the background and returns once it answers, `run` runs it in the
// foreground, `stop` asks it to stop, `status` shows its boards, clients and open devices.
// `start --panel` and `run --panel` also serve the front panel, a live web page of the boards.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "commands.h"
#include "contract/display_text.h"
#include "output.h"
#include "panel/address.h"
#include "service/client.h"
#include "service/location.h"
#include "simulator.h"

#ifndef HRX_SERVICE_BUILD_PROGRAM
#define HRX_SERVICE_BUILD_PROGRAM ""
#endif

namespace hrx::tool {

namespace {

constexpr int kExitNotRunning = 3;
constexpr int kAnswerMs = 5000;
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

// The service program: HRXSIM_SERVICE_PROGRAM, else beside this tool, else where the build
// put it.
std::string serviceProgram() {
    if (const char* given = std::getenv("HRXSIM_SERVICE_PROGRAM"); given && *given) return given;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<std::size_t>(n));
        dir = dir.substr(0, dir.find_last_of('/'));
        if (executable(dir + "/" + kProgramName)) return dir + "/" + kProgramName;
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

// A session with the service and one request channel, or null when none answers.
struct Session {
    std::unique_ptr<service::Connection> connection;
    std::unique_ptr<service::Channel> channel;
};
std::optional<Session> connectToService(const service::Location& location, std::string* error) {
    Session s;
    s.connection = service::Connection::open(location, "hrx", kAnswerMs, error);
    if (!s.connection) return std::nullopt;
    s.channel = s.connection->attach(kAnswerMs, error);
    if (!s.channel) return std::nullopt;
    return s;
}

// The session with the service that runs at `location`. Throws ExitWith when none answers.
Session runningSession(const service::Location& location) {
    std::string error;
    auto session = connectToService(location, &error);
    if (!session) throw ExitWith(kExitNotRunning, "no service runs at " + location.socket);
    return std::move(*session);
}

void refuseWhenRunning(const service::Location& location) {
    std::string error;
    if (connectToService(location, &error))
        throw std::runtime_error("a service already runs at " + location.socket +
                                 " (hrx sim stop stops it)");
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
    std::string reply, panelUrl;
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
    std::string error;
    if (!connectToService(location, &error))
        throw std::runtime_error("the service does not answer: " + error);
    out.line("simulator service listening at " + location.socket);
    out.line("log: " + location.log());
    out.data()["socket"] = location.socket;
    out.data()["log"] = location.log();
    if (!panelUrl.empty()) {
        out.line("front panel: " + panelUrl);
        out.data()["panel"] = panelUrl;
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

void stop(Output& out) {
    const service::Location location = locationOrThrow();
    Session session = runningSession(location);
    std::string error;
    if (!session.channel->call(service::FrameType::kStop, {}, service::FrameType::kStopping,
                               kAnswerMs, &error))
        throw std::runtime_error("the service did not stop: " + error);
    // Stopped once it has closed the connections, which it does last.
    service::FrameAssembler frames;
    service::FrameHeader header;
    service::Bytes payload;
    while (service::readFrame(session.connection->sessionFd(), frames, kStartMs, &header, &payload,
                              &error)) {
    }
    out.line("simulator service at " + location.socket + " stopped");
    out.data()["socket"] = location.socket;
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
                       *sim, "run", "Run the service in the foreground until SIGINT or SIGTERM",
                       [&options](Output&) { runInForeground(options, runPanel); },
                       [](bool) { checkPanelAddress(runPanel); }),
                   runPanel);
    commands.add(*sim, "stop", "Stop the service; its clients' pending requests fail",
                 [](Output& out) { stop(out); });
    commands.add(*sim, "status",
                 "Show the service's boards, clients and open devices (exit 3: none runs)",
                 [](Output& out) { status(out); });
}

}  // namespace hrx::tool
