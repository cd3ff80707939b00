// The service's event loop (standalone Asio): sessions, request channels, shared buffers and
// the checks on every frame a client sends.
#include "service/server/event_loop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <asio.hpp>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "contract/display_text.h"
#include "contract/win32_errors.h"
#include "hrxsim.h"
#include "service/server/time_runner.h"
#include "service/wire/lock_file.h"
#include "service/wire/shared_buffers.h"
#include "service/wire/sim_ops.h"
#include "service/wire/transport.h"
#include "sim/names.h"

namespace hrx::service {

namespace {

using Socket = asio::local::stream_protocol::socket;

// Descriptors a link may hold that no frame has claimed yet.
constexpr std::size_t kFdLimit = 4;
// Frames of one connection handled before the others have their turn.
constexpr int kFramesInTurn = 32;
// A link's queue of unsent bytes keeps at most this much storage once it has gone out.
constexpr std::size_t kKeptOutBytes = std::size_t{64} << 10;
// How often a wait for a number of pending requests looks again.
constexpr auto kPendingCountPoll = std::chrono::milliseconds(1);
// Memory given back to the system after clients went: once things have been quiet this long.
constexpr auto kTrimDelay = std::chrono::seconds(1);
// How long the service waits before it takes connections again after it could not.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// How often the service looks whether its socket is still there.
constexpr int kSocketCheckMs = 500;

struct Session;

// One connection: the session connection or a request channel.
struct Link {
    explicit Link(asio::io_context& io) : socket(io) {}
    Socket socket;
    FrameAssembler frames;
    std::deque<Fd> fds;  // descriptors received that no frame has claimed yet
    Bytes out;           // frames not yet sent: from outOffset on
    std::size_t outOffset = 0;
    bool readArmed = false;
    bool writeArmed = false;
    bool busy = false;  // a request is being carried out: no further frame is read
    bool closed = false;
    bool closeWhenFlushed = false;
    bool isMain = false;
    uint32_t number = 0;  // the channel's number in the session, for the log
    std::weak_ptr<Session> session;
    std::size_t unsent() const { return out.size() - outOffset; }
};

struct OpenDevice {
    uint64_t device;
    std::string name;
    uint32_t shareMode;
};

struct PendingRequest {
    uint32_t handle = 0;
    uint32_t serial = 0;  // the low half of its PendingKey
    bool shared = false;
    PlacedBuffers buffers;
};

// A request of the session on the time thread: its stop flag, and the pending request it
// waits for (0 for a simulator call).
struct TimeJob {
    TimeRunner::Stop stop;
    PendingKey waitsFor;
};

struct Session {
    explicit Session(asio::io_context& io) : helloTimer(io), unreadTimer(io) {}
    uint32_t id = 0;
    pid_t pid = 0;
    std::string program;  // escaped for showing
    bool welcomed = false;
    bool gone = false;
    std::shared_ptr<Link> main;
    std::vector<std::shared_ptr<Link>> channels;
    uint32_t nextChannel = 1;
    std::map<uint32_t, OpenDevice> opens;
    uint32_t nextHandle = 1;
    // By the client's number of the request, and that number by the service's serial.
    std::map<uint32_t, std::unique_ptr<PendingRequest>> pending;
    std::unordered_map<uint32_t, uint32_t> requestOfSerial;
    uint32_t nextSerial = 1;
    uint64_t sharedBytes = 0;
    // The client's segments of transfers that ended, kept mapped for its next ones.
    SegmentCache segments;
    std::vector<TimeJob> timeJobs;
    // Bytes of its links' frames not yet sent; while over the limit its requests are not read.
    std::size_t unsent = 0;
    bool heldBack = false;
    asio::steady_timer helloTimer;
    asio::steady_timer unreadTimer;
};

// Keeps a finished request's segments with its session (the boards are done with them).
void keepSegments(Session& s, PlacedBuffers& buffers) {
    for (Segment& segment : buffers.segments) s.segments.keep(std::move(segment));
}

// A device name as a client opened it ("\\.\PCIPIO0_550A") in its short form ("PIO0_550A").
std::string shortNameOf(const std::string& name) {
    return name.rfind("\\\\.\\PCI", 0) == 0 ? name.substr(7) : name;
}

// How a client is named to others: its program and pid, "hrx[4242]".
std::string nameOf(const Session& s) {
    return (s.program.empty() ? "client " + std::to_string(s.id) : s.program) + "[" +
           std::to_string(s.pid) + "]";
}

// A control that changes what every client shares: the board set, the clock, the noise seed.
struct BoardSetChange {
    std::string what;  // for the log: "set the boards to PIO0,ADC0"; empty for other controls
    bool removesBoards = false;
    std::string board;  // the board that goes, "*" for every board
};

BoardSetChange describeChange(SimOp op, const Bytes& args) {
    static const char* const kClocks[] = {"real time", "virtual time", "virtual time (automatic)"};
    Reader r(args.data(), args.size());
    switch (op) {
        case SimOp::kReset: {
            const int set = r.i32();
            return {set == HRXSIM_SET_NONE ? "reset the boards, leaving none"
                                           : "reset the boards to the default set",
                    true, "*"};
        }
        case SimOp::kSetBoards:
            return {"set the boards to \"" + r.text(kMaxSimText) + "\"", true, "*"};
        case SimOp::kRemoveBoard:
        case SimOp::kAddBoard: {
            const int kind = r.i32(), number = r.i32();
            const auto k = sim::kindFromNumber(kind);
            const std::string board = k ? sim::boardName(*k, number) : std::string("?");
            if (op == SimOp::kAddBoard) return {"added " + board, false, ""};
            return {"removed " + board, true, board};
        }
        case SimOp::kUseVirtualTime: {
            const int mode = r.i32();
            return {std::string("switched the clock to ") +
                        (mode >= 0 && mode <= 2 ? kClocks[mode] : "an unknown mode"),
                    false, ""};
        }
        case SimOp::kSetNoiseSeed:
            return {"set the noise seed to " + std::to_string(r.u64()), false, ""};
        default:
            return {};
    }
}

std::string describeSession(const Session& s) {
    std::string text = "client " + std::to_string(s.id) + ": pid " + std::to_string(s.pid);
    if (!s.program.empty()) text += " (" + s.program + ")";
    return text;
}

// What the boards said of a pending request, for the loop to hand on.
struct Ended {
    PendingKey key;
    bool delivered;  // completed with `error` and `reply`; else released after its abandonment
    uint32_t error;
    Bytes reply;
};

}  // namespace

class Server::Impl final : public Completions {
public:
    Impl(HostedBoards& boards, Log& log, ServerLimits limits)
        : boards_(boards),
          log_(log),
          limits_(limits),
          acceptor_(io_),
          acceptTimer_(io_),
          progressTimer_(io_),
          socketTimer_(io_),
          trimTimer_(io_) {
        boards_.setCompletions(this);
    }

    ~Impl() override {
        boards_.setCompletions(nullptr);
        // Let go of by the system when the process ends, not before: whoever waits for the
        // lock to be free knows that the service has exited.
        if (lockUntilExit_) (void)lock_.release();
    }
    void holdLockUntilExit() { lockUntilExit_ = true; }

    std::string listen(const Location& location, bool* alreadyRunning);
    void run();
    void stop(const std::string& why) {
        asio::post(io_, [this, why] { shutdown(why); });
    }
    void onStop(std::function<void()> notice) { onStop_ = std::move(notice); }
    void removeSocket();
    Counts counts();
    void setPanel(const std::string& address, const std::string& url) {
        asio::post(io_, [this, address, url] {
            panelAddress_ = address;
            panelUrl_ = url;
        });
    }
    std::vector<Server::ClientView> clients() {
        std::lock_guard<std::mutex> guard(viewsMutex_);
        std::vector<Server::ClientView> list;
        for (const auto& [id, view] : views_)
            list.push_back({view.name, {view.devices.begin(), view.devices.end()}});
        return list;
    }
    std::string clientName(uint32_t id) {
        std::lock_guard<std::mutex> guard(namesMutex_);
        const auto found = names_.find(id);
        return found == names_.end() ? std::string() : found->second;
    }

    void complete(PendingKey key, const uint8_t* reply, uint32_t bytes, uint32_t error) override {
        Ended e{key, true, error, {}};
        if (reply && bytes) e.reply.assign(reply, reply + std::min(bytes, kMaxRequestBytes));
        hand(std::move(e));
    }
    void released(PendingKey key) override { hand(Ended{key, false, 0, {}}); }

private:
    void accept();
    void watchSocket();
    void putBackSocket();
    void startSession(Socket socket);
    void arm(const std::shared_ptr<Link>& link);
    void drain(const std::shared_ptr<Link>& link);
    void onFrame(Session& s, const std::shared_ptr<Link>& link, const FrameAssembler::Frame& f);
    void onSessionFrame(Session& s, const std::shared_ptr<Link>& link,
                        const FrameAssembler::Frame& f);
    void onHello(Session& s, const std::shared_ptr<Link>& link, const FrameAssembler::Frame& f);
    void onAttach(Session& s, const std::shared_ptr<Link>& link);
    void onChannelFrame(Session& s, const std::shared_ptr<Link>& link,
                        const FrameAssembler::Frame& f);
    void onOpen(Session& s, const std::shared_ptr<Link>& link, uint32_t tag, const Open& m);
    void onClose(Session& s, const std::shared_ptr<Link>& link, uint32_t tag, const Close& m);
    void onControl(Session& s, const std::shared_ptr<Link>& link, uint32_t tag, Control& m);
    void onWait(Session& s, const std::shared_ptr<Link>& link, uint32_t tag, const Wait& m);
    void onSimCall(Session& s, const std::shared_ptr<Link>& link, uint32_t tag, SimCall m);
    // Who holds `name` (a board: any of its devices; or a device) open, other than `except`:
    // "hrx[4242], python3[77]", empty for nobody.
    std::string holders(const std::string& name, const Session* except = nullptr);
    // hrxsim_wait_pending: a real-time wait, looked at on the loop until it is over.
    void waitForPendingCount(const std::shared_ptr<Link>& link, uint32_t tag, int count,
                             std::chrono::steady_clock::time_point deadline);
    // Runs `work` on the time thread; its answer goes back on the link from the loop, after
    // `then` (on the loop) when there is one.
    void runOnTimeThread(Session& s, const std::shared_ptr<Link>& link, PendingKey waitsFor,
                         std::function<Bytes()> work, std::function<void()> then = {});
    void stopTimeJobs(Session& s, PendingKey waitsFor);

    // What the boards said of pending requests, from any thread: handed on from the loop.
    void hand(Ended e);
    // Hands on what has come so far. Called before every answer: what a request, a wait or
    // a simulator call completed goes out before the answer to it.
    void handEnded();
    void onEnded(Ended& e);

    // Sends at once what the socket takes; the rest waits (in order behind what does).
    void send(const std::shared_ptr<Link>& link, const uint8_t* frame, std::size_t size);
    void send(const std::shared_ptr<Link>& link, const Bytes& frame) {
        send(link, frame.data(), frame.size());
    }
    // The last frame on a link: the link closes once it has gone out.
    void sendAndClose(const std::shared_ptr<Link>& link, const Bytes& frame);
    void flush(const std::shared_ptr<Link>& link);
    void armWrite(const std::shared_ptr<Link>& link);
    // Keeps count of a session's unsent bytes, holding back its requests and letting them go.
    void unsentChanged(const std::shared_ptr<Link>& link, std::ptrdiff_t change);
    void closeLink(const std::shared_ptr<Link>& link);
    // A send found the peer gone.
    void peerGone(const std::shared_ptr<Link>& link);
    void violation(Session& s, const std::string& why);
    void endSession(Session& s, const std::string& why);
    // `abandoned`: its device was closed before it completed. The boards may still be at
    // work on it (another handle holds the device open): its memory files go at once, and
    // the placeholders of its buffers when the boards release it.
    void dropPending(Session& s, uint32_t request, bool abandoned);
    void scanProgress();
    void armProgress();
    void trimLater();
    std::string statusText();
    std::vector<std::string> installedBoards();
    void runDeferredOpens();
    void rememberName(const Session& s);
    void shutdown(const std::string& why);

    HostedBoards& boards_;
    Log& log_;
    ServerLimits limits_;
    asio::io_context io_;
    asio::local::stream_protocol::acceptor acceptor_;
    asio::steady_timer acceptTimer_;
    bool acceptFailing_ = false;
    asio::steady_timer progressTimer_;
    asio::steady_timer socketTimer_;
    bool progressArmed_ = false;
    asio::steady_timer trimTimer_;
    bool trimArmed_ = false;
    std::map<uint32_t, std::shared_ptr<Session>> sessions_;
    uint32_t nextSession_ = 1;
    int sharedTransfers_ = 0;
    // Transfers whose device was closed before they completed, until the boards release them.
    std::unordered_map<PendingKey, std::unique_ptr<PendingRequest>> abandoned_;
    // Kept from request to request, so that one answered at once allocates nothing: the
    // CONTROL decoded, the record it would get should it go pending, its reply, the answer.
    Control control_;
    std::unique_ptr<PendingRequest> spareRequest_ = std::make_unique<PendingRequest>();
    Bytes reply_;
    Bytes answerFrame_;
    bool stopping_ = false;
    // Board-set changes under way on the time thread, and the opens that wait for them.
    int boardChanges_ = 0;
    std::vector<std::function<void()>> deferredOpens_;
    std::function<void()> onStop_;
    Fd lock_;
    bool lockUntilExit_ = false;
    std::string socketPath_;
    std::string panelAddress_;  // without its token
    std::string panelUrl_;      // with it
    // What each welcomed client holds open, kept for readers on other threads (the panel).
    struct View {
        std::string name;
        std::multiset<std::string> devices;
    };
    std::mutex viewsMutex_;
    std::map<uint32_t, View> views_;
    dev_t socketDev_ = 0;
    ino_t socketIno_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // The names of the latest clients, kept after they go for the requests they left in the
    // trace; read from other threads.
    std::mutex namesMutex_;
    std::map<uint32_t, std::string> names_;
    // What the boards said, from their threads; `endedWaiting_` is read without the lock.
    std::mutex endedMutex_;
    std::vector<Ended> ended_;
    std::atomic<bool> endedWaiting_{false};
    // The one thread for requests that run time. Last: joined first, while everything its
    // jobs post to still exists.
    TimeRunner timeRunner_;
};

// ---- Listening -------------------------------------------------------------------------------

std::string Server::Impl::listen(const Location& location, bool* alreadyRunning) {
    if (alreadyRunning) *alreadyRunning = false;
    if (location.disabled) return "HRXSIM_SERVICE is none: no service";
    const std::string problem =
        checkDirectory(location.directory, location.ownDirectory, /*create=*/true);
    if (!problem.empty()) return problem;
    // One service per socket: the lock is held for the service's life, and a stale socket is
    // only removed by whoever holds it.
    Fd lock;
    std::optional<pid_t> holder;
    const std::string locked = takeServiceLock(location.lock(), &lock, &holder);
    if (holder) {
        if (alreadyRunning) *alreadyRunning = true;
        return "a service already runs at " + location.socket +
               (*holder ? " (pid " + std::to_string(*holder) + ")" : std::string());
    }
    if (!locked.empty()) return locked;
    std::string error;
    Fd fd = listenAt(location.socket, &error);
    if (!fd) return error;
    struct stat st {};
    if (stat(location.socket.c_str(), &st) == 0) {
        socketDev_ = st.st_dev;
        socketIno_ = st.st_ino;
    }
    const std::string logProblem = log_.openFile(location.log());
    if (!logProblem.empty()) log_.write(logProblem);
    lock_ = std::move(lock);
    socketPath_ = location.socket;
    acceptor_.assign(asio::local::stream_protocol(), fd.release());
    acceptor_.non_blocking(true);
    return {};
}

void Server::Impl::run() {
    log_.write("started, pid " + std::to_string(getpid()) + ", protocol " +
               std::to_string(kProtocolVersion) + ", listening at " + socketPath_);
    accept();
    watchSocket();
    io_.run();
    removeSocket();
    // Its running job was told to stop with the rest.
    timeRunner_.end();
}

void Server::Impl::removeSocket() {
    // Only the service that still owns the path removes it.
    struct stat st {};
    if (!socketPath_.empty() && stat(socketPath_.c_str(), &st) == 0 && st.st_dev == socketDev_ &&
        st.st_ino == socketIno_)
        unlink(socketPath_.c_str());
}

void Server::Impl::accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, Socket socket) {
        // Aborted: the listening socket was closed, to stop or for a new one.
        if (stopping_ || ec == asio::error::operation_aborted) return;
        if (!ec) {
            startSession(std::move(socket));
            accept();
            return;
        }
        // Out of descriptors (or the like): the connection waits in the backlog while the
        // service takes a breath, rather than trying again at once for ever.
        if (!acceptFailing_) log_.write("cannot take a connection: " + ec.message());
        acceptFailing_ = true;
        acceptTimer_.expires_after(kAcceptPause);
        acceptTimer_.async_wait([this](const asio::error_code& timer) {
            if (!timer && !stopping_) accept();
        });
    });
}

// Clients find the service by its socket: one that was removed (or replaced) is put back, so
// that the service is never out of reach while it runs. A look twice a second costs nothing.
void Server::Impl::watchSocket() {
    socketTimer_.expires_after(std::chrono::milliseconds(kSocketCheckMs));
    socketTimer_.async_wait([this](const asio::error_code& ec) {
        if (ec || stopping_) return;
        struct stat st {};
        if (lstat(socketPath_.c_str(), &st) != 0 || st.st_dev != socketDev_ ||
            st.st_ino != socketIno_)
            putBackSocket();
        if (!stopping_) watchSocket();
    });
}

void Server::Impl::putBackSocket() {
    std::string error;
    Fd fd = listenAt(socketPath_, &error);
    if (!fd) {
        // No new client could reach it: it stops, as its clients learn.
        shutdown("stopped: its socket " + socketPath_ + " is gone and cannot be put back (" +
                 error + ")");
        return;
    }
    struct stat st {};
    if (stat(socketPath_.c_str(), &st) == 0) {
        socketDev_ = st.st_dev;
        socketIno_ = st.st_ino;
    }
    asio::error_code ec;
    acceptor_.close(ec);
    acceptor_.assign(asio::local::stream_protocol(), fd.release(), ec);
    if (!ec) acceptor_.non_blocking(true, ec);
    if (ec) {
        shutdown("stopped: cannot listen at " + socketPath_ + " again (" + ec.message() + ")");
        return;
    }
    log_.write("the socket " + socketPath_ + " was removed or replaced: listening there again");
    accept();
}

void Server::Impl::startSession(Socket socket) {
    acceptFailing_ = false;
    const int fd = socket.native_handle();
    const int64_t uid = peerUid(fd);
    if (uid != static_cast<int64_t>(getuid())) {
        log_.write("refused a connection from uid " + std::to_string(uid) + " (pid " +
                   std::to_string(peerPid(fd)) + "): only uid " + std::to_string(getuid()) +
                   " may use this service");
        return;
    }
    auto s = std::make_shared<Session>(io_);
    s->id = nextSession_++;
    s->pid = peerPid(fd);
    s->segments = SegmentCache(4, limits_.sharedBytesPerSession);
    s->main = std::make_shared<Link>(io_);
    s->main->socket = std::move(socket);
    s->main->socket.non_blocking(true);
    s->main->isMain = true;
    s->main->session = s;
    sessions_[s->id] = s;
    s->helloTimer.expires_after(std::chrono::milliseconds(limits_.helloTimeoutMs));
    s->helloTimer.async_wait([this, weak = std::weak_ptr<Session>(s)](const asio::error_code& ec) {
        auto session = weak.lock();
        if (ec || !session || session->welcomed || session->gone) return;
        endSession(*session, "sent no HELLO in time");
    });
    arm(s->main);
}

// ---- Reading frames --------------------------------------------------------------------------

void Server::Impl::arm(const std::shared_ptr<Link>& link) {
    if (link->readArmed || link->closed) return;
    link->readArmed = true;
    link->socket.async_wait(Socket::wait_read, [this, link](const asio::error_code& ec) {
        link->readArmed = false;
        if (ec || link->closed) return;
        drain(link);
    });
}

// Reads and handles each whole frame; stops while the link is busy with a request or (a
// request channel) its session is held back, and goes on when that is over. A read that did not
// fill the space took everything there was, so once its frames are handled the link waits for more:
// arming it looks at the socket afresh (the loop's readiness is edge-triggered, and arming
// re-checks it), which saves a read that would only find the socket empty.
void Server::Impl::drain(const std::shared_ptr<Link>& link) {
    bool readAll = false;
    int handled = 0;
    for (;;) {
        auto session = link->session.lock();
        // A session held back still hears its session connection: it goes when that closes.
        if (!session || session->gone || link->closed || (session->heldBack && !link->isMain))
            return;
        while (!link->busy) {
            // One connection with many requests queued does not keep the others waiting.
            if (handled == kFramesInTurn) {
                asio::post(io_, [this, link] {
                    if (!link->busy) drain(link);
                });
                return;
            }
            auto frame = link->frames.next();
            if (!frame) break;
            ++handled;
            onFrame(*session, link, *frame);
            if (session->gone || link->closed || (session->heldBack && !link->isMain)) return;
        }
        if (link->frames.failed()) {
            violation(*session, "malformed frame: " + link->frames.error());
            return;
        }
        if (link->busy) return;
        if (readAll) {
            arm(link);
            return;
        }
        const FrameAssembler::Space space = link->frames.space();
        bool truncated = false;
        const ssize_t n = receiveSome(link->socket.native_handle(), space.data, space.size,
                                      &link->fds, kFdLimit, &truncated);
        if (n > 0) {
            link->frames.commit(static_cast<std::size_t>(n));
            if (truncated) {
                violation(*session, "malformed frame: more descriptors than its frames claim");
                return;
            }
            readAll = static_cast<std::size_t>(n) < space.size;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            arm(link);
            return;
        }
        // The end of the stream, or a broken connection.
        if (link->isMain) {
            endSession(*session, link->frames.pending() ? "went away in the middle of a frame"
                                                        : "disconnected");
        } else {
            closeLink(link);
            auto& channels = session->channels;
            channels.erase(std::remove(channels.begin(), channels.end(), link), channels.end());
        }
        return;
    }
}

void Server::Impl::onFrame(Session& s, const std::shared_ptr<Link>& link,
                           const FrameAssembler::Frame& f) {
    if (link->isMain)
        onSessionFrame(s, link, f);
    else
        onChannelFrame(s, link, f);
    // Descriptors belong to the frame they came with: one that claimed none leaves none.
    if (!s.gone && !link->busy && !link->fds.empty() && link->frames.pending() == 0)
        violation(s, std::string("malformed frame: descriptors sent with ") +
                         frameTypeName(f.header.type));
}

void Server::Impl::onSessionFrame(Session& s, const std::shared_ptr<Link>& link,
                                  const FrameAssembler::Frame& f) {
    if (!s.welcomed) {
        if (f.header.type != FrameType::kHello) {
            Refused r{RefusalReason::kMalformed, kProtocolVersion,
                      "the first frame must be a HELLO"};
            log_.write(describeSession(s) + ": out-of-order frame " + frameTypeName(f.header.type) +
                       " before HELLO; disconnected");
            sendAndClose(link, encodeFrame(FrameType::kRefused, f.header.tag, encode(r)));
            return;
        }
        onHello(s, link, f);
        return;
    }
    if (f.header.type == FrameType::kAttach && decodeEmpty(f.payload, f.payloadSize)) {
        onAttach(s, link);
        return;
    }
    violation(s, std::string("out-of-order frame: ") + frameTypeName(f.header.type) +
                     " on the session connection");
}

void Server::Impl::onHello(Session& s, const std::shared_ptr<Link>& link,
                           const FrameAssembler::Frame& f) {
    auto hello = decodeHello(f.payload, f.payloadSize);
    Refused refusal;
    refusal.version = kProtocolVersion;
    if (!hello) {
        refusal.reason = RefusalReason::kMalformed;
        refusal.message = "a HELLO that does not parse";
    } else if (hello->version != kProtocolVersion) {
        refusal.reason = RefusalReason::kVersion;
        refusal.message = "it speaks protocol version " + std::to_string(kProtocolVersion) +
                          ", this program's library version " + std::to_string(hello->version) +
                          ": use a library and a service of the same release";
    } else if (hello->pointerBits != sizeof(void*) * 8) {
        refusal.reason = RefusalReason::kPointerWidth;
        refusal.message = "it is a " + std::to_string(sizeof(void*) * 8) +
                          "-bit program and this one " + std::to_string(hello->pointerBits) +
                          "-bit: start a service of the program's width";
    } else if (stopping_) {
        refusal.reason = RefusalReason::kStopping;
        refusal.message = "it is stopping";
    } else if (static_cast<int>(sessions_.size()) > limits_.sessions) {
        refusal.reason = RefusalReason::kTooManyClients;
        refusal.message = std::to_string(limits_.sessions) + " clients already";
    } else {
        s.welcomed = true;
        // Shown in the log, the status and the trace: escaped once, here.
        s.program = displayText(hello->program);
        s.helloTimer.cancel();
        rememberName(s);
        {
            std::lock_guard<std::mutex> guard(viewsMutex_);
            views_[s.id].name = nameOf(s);
        }
        Welcome w{kProtocolVersion, static_cast<uint32_t>(getpid()), s.id};
        send(link, encodeFrame(FrameType::kWelcome, f.header.tag, encode(w)));
        log_.write(describeSession(s) + " connected");
        return;
    }
    log_.write("refused " + describeSession(s) + ": " + refusal.message);
    sendAndClose(link, encodeFrame(FrameType::kRefused, f.header.tag, encode(refusal)));
}

void Server::Impl::onAttach(Session& s, const std::shared_ptr<Link>& link) {
    if (link->fds.empty()) {
        violation(s, "malformed frame: ATTACH without its channel");
        return;
    }
    Fd fd = std::move(link->fds.front());
    link->fds.pop_front();
    int type = 0, domain = 0;
    socklen_t size = sizeof type;
    const bool stream =
        getsockopt(fd.get(), SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
    size = sizeof domain;
    const bool local =
        getsockopt(fd.get(), SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX;
    if (!stream || !local || peerUid(fd.get()) != static_cast<int64_t>(getuid())) {
        violation(s, "malformed frame: ATTACH with something that is not a channel of its own");
        return;
    }
    if (static_cast<int>(s.channels.size()) >= limits_.channelsPerSession) {
        // The client sees its channel closed at once.
        log_.write(describeSession(s) + ": refused a request channel beyond " +
                   std::to_string(limits_.channelsPerSession));
        return;
    }
    auto channel = std::make_shared<Link>(io_);
    asio::error_code ec;
    channel->socket.assign(asio::local::stream_protocol(), fd.release(), ec);
    if (ec) return;
    channel->socket.non_blocking(true, ec);
    channel->number = s.nextChannel++;
    channel->session = link->session;
    s.channels.push_back(channel);
    send(channel, encodeFrame(FrameType::kAttached, 0, {}));
    arm(channel);
}

// ---- Requests ----------------------------------------------------------------------------

void Server::Impl::onChannelFrame(Session& s, const std::shared_ptr<Link>& link,
                                  const FrameAssembler::Frame& f) {
    const uint32_t tag = f.header.tag;
    const uint8_t* p = f.payload;
    const std::size_t n = f.payloadSize;
    auto malformed = [&] {
        violation(s, std::string("malformed frame: ") + frameTypeName(f.header.type) +
                         " that does not parse");
    };
    switch (f.header.type) {
        case FrameType::kOpen:
            if (auto m = decodeOpen(p, n)) return onOpen(s, link, tag, *m);
            return malformed();
        case FrameType::kClose:
            if (auto m = decodeClose(p, n)) return onClose(s, link, tag, *m);
            return malformed();
        case FrameType::kControl:
            if (decodeControlInto(p, n, &control_)) return onControl(s, link, tag, control_);
            return malformed();
        case FrameType::kWait:
            if (auto m = decodeWait(p, n)) return onWait(s, link, tag, *m);
            return malformed();
        case FrameType::kSimCall:
            if (auto m = decodeSimCall(p, n)) return onSimCall(s, link, tag, std::move(*m));
            return malformed();
        case FrameType::kStatus:
            if (!decodeEmpty(p, n)) return malformed();
            send(link,
                 encodeFrame(FrameType::kStatusReply, tag, encode(StatusReply{statusText()})));
            return;
        case FrameType::kPing:
            if (!decodeEmpty(p, n)) return malformed();
            send(link, encodeFrame(FrameType::kPong, tag, {}));
            return;
        case FrameType::kStop:
            if (!decodeEmpty(p, n)) return malformed();
            send(link, encodeFrame(FrameType::kStopping, tag, {}));
            log_.write(describeSession(s) + " asked the service to stop");
            stop("stopped by " + describeSession(s));
            return;
        default:
            violation(s, std::string("out-of-order frame: ") + frameTypeName(f.header.type) +
                             " on a request channel");
    }
}

void Server::Impl::onOpen(Session& s, const std::shared_ptr<Link>& link, uint32_t tag,
                          const Open& m) {
    if (boardChanges_ > 0) {
        // Carried out once the boards have changed; the channel takes no frame meanwhile.
        link->busy = true;
        deferredOpens_.push_back([this, link, tag, m, weak = link->session] {
            link->busy = false;
            auto session = weak.lock();
            if (!session || session->gone || link->closed) return;
            onOpen(*session, link, tag, m);
            if (!link->busy) drain(link);
        });
        return;
    }
    Opened answer;
    if (static_cast<int>(s.opens.size()) >= limits_.opensPerSession) {
        answer.error = ERROR_TOO_MANY_OPEN_FILES;
    } else {
        uint64_t device = 0;
        answer.error = boards_.open(m.name, m.access, m.shareMode, m.flags, &device);
        if (answer.error == 0) {
            answer.handle = s.nextHandle++;
            s.opens[answer.handle] = OpenDevice{device, m.name, m.shareMode};
            std::lock_guard<std::mutex> guard(viewsMutex_);
            views_[s.id].devices.insert(shortNameOf(m.name));
        }
    }
    send(link, encodeFrame(FrameType::kOpened, tag, encode(answer)));
}

void Server::Impl::onClose(Session& s, const std::shared_ptr<Link>& link, uint32_t tag,
                           const Close& m) {
    Closed answer;
    auto found = s.opens.find(m.handle);
    if (found == s.opens.end()) {
        answer.error = ERROR_INVALID_HANDLE;
    } else {
        boards_.close(found->second.device);
        {
            std::lock_guard<std::mutex> guard(viewsMutex_);
            auto& devices = views_[s.id].devices;
            if (auto held = devices.find(shortNameOf(found->second.name)); held != devices.end())
                devices.erase(held);
        }
        for (auto it = s.pending.begin(); it != s.pending.end();) {
            const uint32_t request = it->first;
            const bool onDevice = it->second->handle == m.handle;
            ++it;
            if (onDevice) dropPending(s, request, true);
        }
        s.opens.erase(found);
    }
    handEnded();
    send(link, encodeFrame(FrameType::kClosed, tag, encode(answer)));
}

void Server::Impl::onControl(Session& s, const std::shared_ptr<Link>& link, uint32_t tag,
                             Control& m) {
    if (s.pending.count(m.request) != 0) {
        violation(s, "out-of-order frame: CONTROL reuses the number of a pending request");
        return;
    }
    // The spare record is always as new: a request that holds buffers leaves it so below.
    if (!spareRequest_) spareRequest_ = std::make_unique<PendingRequest>();
    PendingRequest& request = *spareRequest_;
    if (m.sharedBuffers != 0) {
        const std::string problem = placeSharedBuffers(m.code, m.in, m.sharedBuffers, link->fds,
                                                       &request.buffers, &s.segments);
        if (!problem.empty()) {
            request = PendingRequest();
            violation(s, "malformed frame: CONTROL with " + problem);
            return;
        }
        request.shared = true;
    } else {
        // No client address reaches the boards, shared or not.
        placeSharedBuffers(m.code, m.in, 0, link->fds, &request.buffers);
    }
    AnswerKind kind = AnswerKind::kRefused;
    uint32_t error = 0, replyBytes = 0;
    auto found = s.opens.find(m.handle);
    const uint64_t mapped = request.buffers.mappedBytes();
    if (found == s.opens.end()) {
        error = ERROR_INVALID_HANDLE;
    } else if (static_cast<int>(s.pending.size()) >= limits_.pendingPerSession ||
               s.sharedBytes + mapped > limits_.sharedBytesPerSession) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } else {
        // Serials skip 0 and any still in use, should they have come round.
        uint32_t serial = s.nextSerial;
        while (serial == 0 || s.requestOfSerial.count(serial)) ++serial;
        s.nextSerial = serial + 1;
        reply_.assign(m.outSize, 0);
        const HostedBoards::Call call{found->second.device,
                                      m.code,
                                      m.in.data(),
                                      static_cast<uint32_t>(m.in.size()),
                                      reply_.data(),
                                      m.outSize,
                                      (m.flags & kControlOverlapped) != 0,
                                      (m.flags & kControlSynchronous) != 0,
                                      keyOf(s.id, serial)};
        const HostedBoards::Result result = boards_.control(call);
        kind = result.kind;
        if (result.kind == AnswerKind::kRefused)
            error = result.error ? result.error : ERROR_GEN_FAILURE;
        if (result.kind == AnswerKind::kDone) replyBytes = std::min(result.bytes, m.outSize);
        if (result.kind == AnswerKind::kPending) {
            request.handle = m.handle;
            request.serial = serial;
            request.buffers.countsChanged();
            s.sharedBytes += mapped;
            if (request.shared) ++sharedTransfers_;
            s.requestOfSerial[serial] = m.request;
            s.pending[m.request] = std::move(spareRequest_);
            armProgress();
        }
    }
    // A request answered at once holds no shared buffers any longer.
    if (spareRequest_ && request.shared) {
        keepSegments(s, request.buffers);
        request = PendingRequest();
    }
    handEnded();
    beginFrame(answerFrame_, FrameType::kAnswer, tag);
    Writer w(answerFrame_);
    writeAnswer(w, kind, error, reply_.data(), replyBytes);
    endFrame(answerFrame_);
    send(link, answerFrame_);
    scanProgress();
}

void Server::Impl::onWait(Session& s, const std::shared_ptr<Link>& link, uint32_t tag,
                          const Wait& m) {
    auto found = s.pending.find(m.request);
    if (found == s.pending.end() || !boards_.waitMayBlock()) {
        if (found != s.pending.end()) boards_.waiting(keyOf(s.id, found->second->serial));
        handEnded();
        send(link, encodeFrame(FrameType::kWaited, tag, {}));
        return;
    }
    const PendingKey key = keyOf(s.id, found->second->serial);
    runOnTimeThread(s, link, key, [this, key, tag] {
        boards_.waiting(key);
        return encodeFrame(FrameType::kWaited, tag, {});
    });
}

void Server::Impl::onSimCall(Session& s, const std::shared_ptr<Link>& link, uint32_t tag,
                             SimCall m) {
    const auto op = static_cast<SimOp>(m.op);
    if (op == SimOp::kWaitPending) {
        Reader r(m.args.data(), m.args.size());
        const int count = r.i32();
        const uint32_t timeoutMs = r.u32();
        if (r.done()) {
            link->busy = true;
            waitForPendingCount(
                link, tag, count,
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
            return;
        }
    }
    if (op == SimOp::kHolder) {
        // The boards tell whether the name is installed, the sessions who holds it.
        SimResult r = boards_.simCall(s.id, m.op, m.args.data(), m.args.size());
        Reader args(m.args.data(), m.args.size());
        const std::string name = args.text(kMaxSimText);
        const std::string who = r.result >= 0 ? holders(name) : std::string();
        if (r.result >= 0) r.result = who.empty() ? 0 : 1;
        r.data.clear();
        Writer(r.data).text(who.substr(0, kMaxSimText));
        send(link, encodeFrame(FrameType::kSimResult, tag, encode(r)));
        return;
    }
    if (op == SimOp::kPanelUrl) {
        // The token goes only to a client, and every client is the service's own user.
        SimResult r{HRXSIM_OK, {}};
        Writer(r.data).text(panelUrl_);
        send(link, encodeFrame(FrameType::kSimResult, tag, encode(r)));
        return;
    }
    const BoardSetChange change = describeChange(op, m.args);
    if (change.removesBoards) {
        // The boards are every client's: none goes from under another client that holds it.
        for (const std::string& board : installedBoards()) {
            const std::string who = holders(board, &s);
            if (who.empty() || (change.board != "*" && change.board != board)) continue;
            log_.write(describeSession(s) + ": refused to " + change.what + ": " + board +
                       " is held by " + who);
            send(link,
                 encodeFrame(FrameType::kSimResult, tag, encode(SimResult{HRXSIM_ERR_HELD, {}})));
            return;
        }
    }
    const std::string who = describeSession(s);
    auto logged = [this, who, change](int result) {
        if (!change.what.empty() && result == HRXSIM_OK) log_.write(who + " " + change.what);
    };
    if (!boards_.simCallMayBlock(m.op) || op == SimOp::kWaitPending) {
        const SimResult r = boards_.simCall(s.id, m.op, m.args.data(), m.args.size());
        logged(r.result);
        handEnded();
        send(link, encodeFrame(FrameType::kSimResult, tag, encode(r)));
        scanProgress();
        return;
    }
    // Opens wait while boards may be going, so that none is opened on a board on its way out.
    if (change.removesBoards) ++boardChanges_;
    auto result = std::make_shared<int>(0);
    const uint32_t client = s.id;
    runOnTimeThread(
        s, link, 0,
        [this, tag, client, result, m = std::move(m)] {
            const SimResult r = boards_.simCall(client, m.op, m.args.data(), m.args.size());
            *result = r.result;
            return encodeFrame(FrameType::kSimResult, tag, encode(r));
        },
        [this, result, logged, removes = change.removesBoards] {
            logged(*result);
            if (removes && --boardChanges_ == 0) runDeferredOpens();
        });
}

std::string Server::Impl::holders(const std::string& name, const Session* except) {
    const std::string shortName = shortNameOf(name);
    const bool board = shortName.find('_') == std::string::npos;
    std::string who;
    for (auto& [id, session] : sessions_) {
        if (session.get() == except || !session->welcomed || session->gone) continue;
        for (auto& [handle, open] : session->opens) {
            const std::string held = shortNameOf(open.name);
            if (board ? held.rfind(shortName + "_", 0) != 0 : held != shortName) continue;
            who += (who.empty() ? "" : ", ") + nameOf(*session);
            break;
        }
    }
    return who;
}

std::vector<std::string> Server::Impl::installedBoards() {
    std::vector<std::string> boards;
    const SimResult r = boards_.simCall(0, static_cast<uint16_t>(SimOp::kGetBoards), nullptr, 0);
    Reader reader(r.data.data(), r.data.size());
    const std::string text = reader.text(kMaxSimText);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        boards.push_back(item.substr(0, item.find(':')));
        start = end + 1;
    }
    return boards;
}

void Server::Impl::runDeferredOpens() {
    std::vector<std::function<void()>> opens;
    opens.swap(deferredOpens_);
    for (auto& open : opens) open();
}

void Server::Impl::waitForPendingCount(const std::shared_ptr<Link>& link, uint32_t tag, int count,
                                       std::chrono::steady_clock::time_point deadline) {
    if (link->closed) return;
    const SimResult pending =
        boards_.simCall(0, static_cast<uint16_t>(SimOp::kPendingCount), nullptr, 0);
    const bool reached = pending.result >= count;
    if (!reached && !stopping_ && std::chrono::steady_clock::now() < deadline) {
        auto timer = std::make_shared<asio::steady_timer>(io_, kPendingCountPoll);
        timer->async_wait([this, link, tag, count, deadline, timer](const asio::error_code&) {
            waitForPendingCount(link, tag, count, deadline);
        });
        return;
    }
    link->busy = false;
    const SimResult r{reached ? HRXSIM_OK : HRXSIM_ERR_TIMEOUT, {}};
    send(link, encodeFrame(FrameType::kSimResult, tag, encode(r)));
    drain(link);
}

void Server::Impl::runOnTimeThread(Session& s, const std::shared_ptr<Link>& link,
                                   PendingKey waitsFor, std::function<Bytes()> work,
                                   std::function<void()> then) {
    link->busy = true;
    auto stop = std::make_shared<std::atomic<bool>>(stopping_);
    s.timeJobs.push_back({stop, waitsFor});
    timeRunner_.submit(stop, [this, link, stop, work = std::move(work),
                              then = std::move(then)](const std::atomic<bool>& flag) {
        boards_.setInterruption(&flag);
        Bytes frame = work();
        boards_.setInterruption(nullptr);
        asio::post(io_, [this, link, stop, then, frame = std::move(frame)]() mutable {
            link->busy = false;
            if (then) then();
            if (auto s = link->session.lock()) {
                auto& jobs = s->timeJobs;
                jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                                          [&](const TimeJob& j) { return j.stop == stop; }),
                           jobs.end());
            }
            if (link->closed) return;
            // What the work completed goes out first.
            handEnded();
            scanProgress();
            send(link, std::move(frame));
            if (!link->busy) drain(link);
        });
    });
}

void Server::Impl::stopTimeJobs(Session& s, PendingKey waitsFor) {
    for (TimeJob& job : s.timeJobs)
        if (waitsFor == 0 || job.waitsFor == waitsFor) job.stop->store(true);
}

// ---- What the boards said of pending requests ------------------------------------------------

void Server::Impl::hand(Ended e) {
    bool post;
    {
        std::lock_guard<std::mutex> lock(endedMutex_);
        post = ended_.empty();
        ended_.push_back(std::move(e));
        endedWaiting_.store(true, std::memory_order_release);
    }
    if (post) asio::post(io_, [this] { handEnded(); });
}

void Server::Impl::handEnded() {
    if (!endedWaiting_.load(std::memory_order_acquire)) return;
    std::vector<Ended> batch;
    {
        std::lock_guard<std::mutex> lock(endedMutex_);
        batch.swap(ended_);
        endedWaiting_.store(false, std::memory_order_relaxed);
    }
    for (Ended& e : batch) onEnded(e);
}

void Server::Impl::onEnded(Ended& e) {
    auto found = sessions_.find(sessionOf(e.key));
    if (found != sessions_.end() && !found->second->gone) {
        Session& s = *found->second;
        auto request = s.requestOfSerial.find(static_cast<uint32_t>(e.key));
        if (request != s.requestOfSerial.end()) {
            Complete m;
            m.request = request->second;
            // A request released while it was pending: its device went from under it.
            m.error = e.delivered ? e.error : ERROR_OPERATION_ABORTED;
            m.reply = std::move(e.reply);
            // The last samples are in the shared buffers already: the client takes them from
            // there before it completes the request.
            dropPending(s, m.request, false);
            send(s.main, encodeFrame(FrameType::kComplete, 0, encode(m)));
            return;
        }
    }
    // An abandoned request: the boards are done with its buffers.
    abandoned_.erase(e.key);
}

void Server::Impl::dropPending(Session& s, uint32_t request, bool abandoned) {
    auto found = s.pending.find(request);
    if (found == s.pending.end()) return;
    PendingRequest& r = *found->second;
    const PendingKey key = keyOf(s.id, r.serial);
    s.sharedBytes -= r.buffers.mappedBytes();
    s.requestOfSerial.erase(r.serial);
    if (abandoned) stopTimeJobs(s, key);
    if (r.shared) {
        --sharedTransfers_;
        if (abandoned) {
            boards_.whileStill([&] {
                for (Segment& segment : r.buffers.segments) segment.detach();
            });
            abandoned_[key] = std::move(found->second);
        } else {
            keepSegments(s, r.buffers);
        }
    }
    s.pending.erase(found);
}

// ---- Progress of shared buffers ------------------------------------------------------------

void Server::Impl::scanProgress() {
    if (sharedTransfers_ == 0) return;
    for (auto& [id, session] : sessions_) {
        // One PROGRESS is enough however many came before it (the client reads the counts from
        // the buffers): none is added while frames wait for the client.
        if (session->gone || session->main->unsent() != 0) continue;
        for (auto& [request, pending] : session->pending) {
            if (!pending->shared || !pending->buffers.countsChanged()) continue;
            send(session->main, encodeFrame(FrameType::kProgress, 0, encode(Progress{request})));
        }
    }
}

void Server::Impl::armProgress() {
    if (progressArmed_ || sharedTransfers_ == 0) return;
    progressArmed_ = true;
    progressTimer_.expires_after(std::chrono::microseconds(limits_.progressIntervalUs));
    progressTimer_.async_wait([this](const asio::error_code& ec) {
        progressArmed_ = false;
        if (ec || stopping_) return;
        scanProgress();
        armProgress();
    });
}

// ---- Writing frames --------------------------------------------------------------------------

void Server::Impl::send(const std::shared_ptr<Link>& link, const uint8_t* frame, std::size_t size) {
    if (link->closed) return;
    if (link->unsent() == 0 && !link->writeArmed) {
        const ssize_t n = sendSome(link->socket.native_handle(), frame, size);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return peerGone(link);
        if (n == static_cast<ssize_t>(size)) {
            if (link->closeWhenFlushed) flush(link);
            return;
        }
        if (n > 0) {
            frame += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    link->out.insert(link->out.end(), frame, frame + size);
    unsentChanged(link, static_cast<std::ptrdiff_t>(size));
    if (!link->closed && !link->writeArmed) armWrite(link);
}

void Server::Impl::sendAndClose(const std::shared_ptr<Link>& link, const Bytes& frame) {
    link->closeWhenFlushed = true;
    send(link, frame);
}

void Server::Impl::armWrite(const std::shared_ptr<Link>& link) {
    link->writeArmed = true;
    link->socket.async_wait(Socket::wait_write, [this, link](const asio::error_code& ec) {
        link->writeArmed = false;
        if (!ec) flush(link);
    });
}

void Server::Impl::flush(const std::shared_ptr<Link>& link) {
    std::size_t sent = 0;
    while (link->unsent() != 0 && !link->closed) {
        const ssize_t n = sendSome(link->socket.native_handle(), link->out.data() + link->outOffset,
                                   link->unsent());
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                armWrite(link);
                break;
            }
            if (sent != 0) unsentChanged(link, -static_cast<std::ptrdiff_t>(sent));
            return peerGone(link);
        }
        link->outOffset += static_cast<std::size_t>(n);
        sent += static_cast<std::size_t>(n);
    }
    if (link->unsent() == 0) {
        link->outOffset = 0;
        link->out.clear();
        // A queue that grew for a client that fell behind gives its storage back.
        if (link->out.capacity() > kKeptOutBytes) Bytes().swap(link->out);
    }
    if (sent != 0) unsentChanged(link, -static_cast<std::ptrdiff_t>(sent));
    if (link->unsent() == 0 && link->closeWhenFlushed && !link->closed) {
        if (auto s = link->session.lock()) {
            if (link->isMain) {
                endSession(*s, "refused");
                return;
            }
        }
        closeLink(link);
    }
}

void Server::Impl::unsentChanged(const std::shared_ptr<Link>& link, std::ptrdiff_t change) {
    auto s = link->session.lock();
    if (!s || s->gone) return;
    s->unsent = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s->unsent) + change);
    if (s->unsent > limits_.unsentBytesPerSession) {
        // Ended from the loop, not from within whatever is sending.
        const std::string why =
            "does not read its answers (" + std::to_string(s->unsent) + " bytes waiting)";
        closeLink(link);
        asio::post(io_, [this, weak = std::weak_ptr<Session>(s), why] {
            if (auto session = weak.lock()) violation(*session, why);
        });
        return;
    }
    if (!s->heldBack && s->unsent > limits_.holdBackBytes) {
        // Its requests wait until it reads its answers; for a while.
        s->heldBack = true;
        s->unreadTimer.expires_after(std::chrono::milliseconds(limits_.unreadTimeoutMs));
        s->unreadTimer.async_wait(
            [this, weak = std::weak_ptr<Session>(s)](const asio::error_code& ec) {
                auto session = weak.lock();
                if (ec || !session || session->gone || !session->heldBack) return;
                violation(*session, "does not read its answers (" +
                                        std::to_string(session->unsent) + " bytes waiting for " +
                                        std::to_string(limits_.unreadTimeoutMs / 1000) + " s)");
            });
    } else if (s->heldBack && s->unsent <= limits_.holdBackBytes / 2) {
        s->heldBack = false;
        s->unreadTimer.cancel();
        // Its links read on, from the loop.
        std::vector<std::shared_ptr<Link>> links = s->channels;
        links.push_back(s->main);
        for (auto& l : links)
            asio::post(io_, [this, l] {
                if (!l->busy) drain(l);
            });
    }
}

void Server::Impl::peerGone(const std::shared_ptr<Link>& link) {
    // Nothing more is read from it either (requests it left would be answered to nobody); its
    // session learns of it from the loop.
    closeLink(link);
    asio::post(io_, [this, link] {
        auto s = link->session.lock();
        if (!s || s->gone) return;
        if (link->isMain) {
            endSession(*s, "disconnected");
        } else {
            auto& channels = s->channels;
            channels.erase(std::remove(channels.begin(), channels.end(), link), channels.end());
        }
    });
}

void Server::Impl::closeLink(const std::shared_ptr<Link>& link) {
    if (link->closed) return;
    link->closed = true;
    if (auto s = link->session.lock()) s->unsent -= std::min(s->unsent, link->unsent());
    asio::error_code ec;
    link->socket.close(ec);
    link->fds.clear();
    Bytes().swap(link->out);
    link->outOffset = 0;
}

// ---- Ending sessions -------------------------------------------------------------------------

void Server::Impl::violation(Session& s, const std::string& why) {
    endSession(s, why + "; disconnected");
}

void Server::Impl::endSession(Session& s, const std::string& why) {
    if (s.gone) return;
    s.gone = true;
    s.helloTimer.cancel();
    s.unreadTimer.cancel();
    // Time its requests run stops; closing its devices abandons their pending requests.
    stopTimeJobs(s, 0);
    const std::size_t opens = s.opens.size(), pending = s.pending.size();
    std::string line = describeSession(s) + ": " + why;
    if (opens || pending)
        line += " (released " + std::to_string(opens) + " open devices, " +
                std::to_string(pending) + " pending requests)";
    // Logged before the client sees its connection close.
    if (s.welcomed || why != "disconnected") log_.write(line);
    closeLink(s.main);
    for (auto& channel : s.channels) closeLink(channel);
    s.channels.clear();
    for (auto& [handle, open] : s.opens) boards_.close(open.device);
    s.opens.clear();
    for (auto it = s.pending.begin(); it != s.pending.end();) {
        const uint32_t request = it->first;
        ++it;
        dropPending(s, request, true);
    }
    s.segments.clear();
    boards_.clientGone(s.id);
    {
        std::lock_guard<std::mutex> guard(viewsMutex_);
        views_.erase(s.id);
    }
    s.timeJobs.clear();
    const std::shared_ptr<Session> keep = sessions_[s.id];  // the caller's reference stays good
    sessions_.erase(s.id);
    asio::post(io_, [keep] {});
    handEnded();
    trimLater();
}

// The memory a client's session used goes back to the heap; once things are quiet, the heap
// gives its free pages back to the system, so that the service's size returns to where it was.
void Server::Impl::trimLater() {
#ifdef __GLIBC__
    if (trimArmed_ || stopping_) return;
    trimArmed_ = true;
    trimTimer_.expires_after(kTrimDelay);
    trimTimer_.async_wait([this](const asio::error_code& ec) {
        trimArmed_ = false;
        if (!ec && !stopping_) malloc_trim(0);
    });
#endif
}

void Server::Impl::shutdown(const std::string& why) {
    if (stopping_) return;
    stopping_ = true;
    if (onStop_) onStop_();
    log_.write(why);
    asio::error_code ec;
    acceptor_.close(ec);
    acceptTimer_.cancel();
    progressTimer_.cancel();
    socketTimer_.cancel();
    trimTimer_.cancel();
    // First every client learns why and sees its connections close (it completes its pending
    // requests with the error named here), and the socket goes: nothing of that waits for the
    // boards. Then time that a request runs stops and the devices close.
    Shutdown m{ERROR_DEVICE_NOT_CONNECTED, "the simulator service stopped: " + why};
    const Bytes frame = encodeFrame(FrameType::kShutdown, 0, encode(m));
    std::vector<std::shared_ptr<Session>> sessions;
    for (auto& [id, s] : sessions_) sessions.push_back(s);
    for (auto& s : sessions) {
        stopTimeJobs(*s, 0);
        // Behind what it has not read yet: what does not go out at once is lost with the
        // connection, which tells the same.
        if (s->welcomed) send(s->main, frame);
        closeLink(s->main);
        for (auto& channel : s->channels) closeLink(channel);
    }
    removeSocket();
    for (auto& s : sessions) endSession(*s, "disconnected: the service stops");
    log_.write("stopped");
    io_.stop();
}

void Server::Impl::rememberName(const Session& s) {
    constexpr std::size_t kNamesKept = 4096;
    std::lock_guard<std::mutex> guard(namesMutex_);
    names_[s.id] = nameOf(s);
    if (names_.size() > kNamesKept) names_.erase(names_.begin());
}

// ---- Status --------------------------------------------------------------------------------

std::string Server::Impl::statusText() {
    const auto up = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::steady_clock::now() - started_)
                        .count();
    std::string text = "service: pid " + std::to_string(getpid()) + ", protocol " +
                       std::to_string(kProtocolVersion) + ", up " + std::to_string(up) +
                       " s, socket " + socketPath_ + "\n";
    text += boards_.describe();
    text += "front panel: " + (panelAddress_.empty() ? std::string("none") : panelAddress_) + "\n";
    int clients = 0;
    for (auto& [id, s] : sessions_)
        if (s->welcomed && !s->gone) ++clients;
    text += "clients: " + std::to_string(clients) + "\n";
    for (auto& [id, s] : sessions_) {
        if (!s->welcomed || s->gone) continue;
        text +=
            "  " + describeSession(*s) + ", " + std::to_string(s->pending.size()) + " pending\n";
        for (auto& [handle, open] : s->opens)
            text += "    " + displayText(open.name) + (open.shareMode == 0 ? " (exclusive)" : "") +
                    "\n";
    }
    return text;
}

Server::Counts Server::Impl::counts() {
    std::promise<Counts> promise;
    auto future = promise.get_future();
    asio::post(io_, [this, &promise] {
        handEnded();
        Counts c{0, 0, 0, 0, 0, static_cast<int>(abandoned_.size()), 0};
        for (auto& [id, s] : sessions_) {
            if (s->gone) continue;
            ++c.sessions;
            c.channels += static_cast<int>(s->channels.size());
            c.opens += static_cast<int>(s->opens.size());
            c.pending += static_cast<int>(s->pending.size());
            c.sharedBytes += s->sharedBytes;
            c.unsentBytes += s->unsent;
        }
        promise.set_value(c);
    });
    return future.get();
}

// ---- Server --------------------------------------------------------------------------------

Server::Server(HostedBoards& boards, Log& log, ServerLimits limits)
    : impl_(std::make_unique<Impl>(boards, log, limits)) {}
Server::~Server() = default;
std::string Server::listen(const Location& location, bool* alreadyRunning) {
    return impl_->listen(location, alreadyRunning);
}
void Server::holdLockUntilExit() {
    impl_->holdLockUntilExit();
}
void Server::run() {
    impl_->run();
}
void Server::stop(const std::string& why) {
    impl_->stop(why);
}
void Server::onStop(std::function<void()> notice) {
    impl_->onStop(std::move(notice));
}
void Server::removeSocket() {
    impl_->removeSocket();
}
Server::Counts Server::counts() {
    return impl_->counts();
}
void Server::setPanel(const std::string& address, const std::string& url) {
    impl_->setPanel(address, url);
}
std::vector<Server::ClientView> Server::clients() {
    return impl_->clients();
}
std::string Server::clientName(uint32_t id) {
    return impl_->clientName(id);
}

}  // namespace hrx::service
