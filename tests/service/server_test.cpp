// The service in this process on a socket of its own, reached as clients reach it: opens and
// requests of several clients, what a client that goes holds, the refusals at connect, and
// the frames that get a client disconnected while the others go on.
#include "service/server/event_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "hrxioctl.h"
#include "hrxsim.h"
#include "service/server/hosted_simulator.h"
#include "service/wire/connection.h"
#include "service/wire/location.h"
#include "service/wire/lock_file.h"
#include "service/wire/segment.h"
#include "service/wire/shared_buffers.h"
#include "service/wire/sim_ops.h"

namespace hrx::service {
namespace {

// Limit in milliseconds for each connect, call and frame read, so a service that does not answer
// fails a test instead of hanging it.
constexpr int kMs = 5000;
constexpr uint32_t kShareNone = 0;
constexpr uint32_t kShareReadWrite = 3;
constexpr uint32_t kAccess = 0xC0000000u;

// A file that cannot be opened reads as empty text, so a search in a missing log fails its
// expectation.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The hosted boards outlive the tests: the simulator is one per process.
HostedSimulator& boards() {
    // Allocated once and never deleted, so no destructor runs at exit. Each test gets a new Server
    // on these same boards, which is why the fixture resets the simulator before and after.
    static HostedSimulator* hosted = new HostedSimulator;
    return *hosted;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/hrxsim-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        dir_ = dir;
        location_.socket = dir_ + "/service.sock";
        location_.directory = dir_;
        location_.ownDirectory = true;
        hrxsim_reset(HRXSIM_SET_DEFAULT);
        server_ = std::make_unique<Server>(boards(), log_);
        ASSERT_EQ(server_->listen(location_), "");
        thread_ = std::thread([this] { server_->run(); });
    }
    void TearDown() override {
        server_->stop("the test ends");
        thread_.join();
        server_.reset();
        hrxsim_reset(HRXSIM_SET_DEFAULT);
        std::system(("rm -rf " + dir_).c_str());
    }

    std::unique_ptr<Connection> connect() {
        std::string error;
        auto c = Connection::open(location_, "test", kMs, &error);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(c) << error;
        return c;
    }
    // Requests go over a channel attached to the session, not over the session connection itself,
    // which carries what the service sends unasked: completions and the shutdown notice.
    std::unique_ptr<Channel> channel(Connection& c) {
        std::string error;
        auto ch = c.attach(kMs, &error);
        EXPECT_TRUE(ch) << error;
        return ch;
    }
    // Takes the name without its common prefix: PIO0_550A is opened as \\.\PCIPIO0_550A. The
    // service's refusal is an ordinary result in the error field; only a missing or undecodable
    // reply fails the test here.
    static Opened open(Channel& ch, const std::string& shortName, uint32_t shareMode) {
        std::string error;
        auto reply =
            ch.call(FrameType::kOpen, encode(Open{kAccess, shareMode, 0, "\\\\.\\PCI" + shortName}),
                    FrameType::kOpened, kMs, &error);
        EXPECT_TRUE(reply) << error;
        auto opened = reply ? decodeOpened(reply->data(), reply->size()) : std::nullopt;
        return opened ? *opened : Opened{0xFFFFFFFF, 0};
    }
    // Sends one request and returns the immediate answer. The overlapped flag is set every time,
    // so the answer may be kPending, with the result following later on the session connection
    // under the same request number.
    static Answer control(Channel& ch, uint32_t handle, uint32_t code, Bytes in, uint32_t outSize,
                          uint32_t request = 1) {
        Control m;
        m.handle = handle;
        m.code = code;
        m.outSize = outSize;
        m.flags = kControlOverlapped;
        m.request = request;
        m.in = std::move(in);
        std::string error;
        auto reply = ch.call(FrameType::kControl, encode(m), FrameType::kAnswer, kMs, &error);
        EXPECT_TRUE(reply) << error;
        auto answer = reply ? decodeAnswer(reply->data(), reply->size()) : std::nullopt;
        // If no usable reply came, callers get a refusal, which cannot be mistaken for the kDone
        // or kPending they expect.
        return answer ? *answer : Answer{AnswerKind::kRefused, 0xFFFFFFFF, {}};
    }
    // The next frame on the session connection, which must be of `type`, decoded.
    template <typename Message>
    static std::optional<Message> sessionMessage(Connection& c, FrameType type,
                                                 std::optional<Message> (*decode)(const uint8_t*,
                                                                                  std::size_t)) {
        FrameAssembler frames;
        FrameHeader h;
        Bytes payload;
        std::string error;
        if (!readFrame(c.sessionFd(), frames, kMs, &h, &payload, &error)) {
            ADD_FAILURE() << error;
            return std::nullopt;
        }
        EXPECT_EQ(h.type, type);
        // A frame of another type is not handed to the decoder, which would read its payload under
        // the wrong layout.
        return h.type == type ? decode(payload.data(), payload.size()) : std::nullopt;
    }
    // Waits until the service's counts satisfy `done`.
    bool eventually(const std::function<bool(const Server::Counts&)>& done) {
        // 500 rounds of 10 ms give the service about 5 s. Polling is needed because it notices a
        // departed client on its own thread, at no fixed moment.
        for (int i = 0; i < 500; ++i) {
            if (done(server_->counts())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // A raw connection that has said nothing yet.
    Fd rawConnection() {
        // Connects without sending HELLO, so a test can choose the first bytes the service sees.
        std::string error;
        Fd fd = connectTo(location_.socket, &error);
        EXPECT_TRUE(fd) << error;
        return fd;
    }
    // True when the service closes `fd` (after any frames it sends first).
    static bool closedByService(int fd) {
        FrameAssembler frames;
        FrameHeader h;
        Bytes payload;
        std::string error;
        // Frames that arrive before the end are read and dropped; the loop ends only when a read
        // fails, and the error text then tells a closed connection from other failures.
        while (readFrame(fd, frames, kMs, &h, &payload, &error)) {
        }
        return error == "the service closed the connection" ||
               error.find("connection to the service failed") != std::string::npos;
    }

    std::string dir_;
    Location location_;
    // Declared before server_, which is constructed with it: members are destroyed in reverse
    // order, so the log outlives the server even if TearDown did not get to reset it.
    Log log_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

TEST_F(ServiceTest, SocketAndLogAreTheUsersAlone) {
    struct stat st {};
    ASSERT_EQ(stat(location_.socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Connecting to a Unix socket on Linux takes write permission on it, so 0600 keeps other
    // unprivileged users out even if they could enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(location_.log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServiceTest, ClientsShareTheBoardsState) {
    auto a = connect();
    auto b = connect();
    auto chA = channel(*a);
    auto chB = channel(*b);
    // Both clients open the port with sharing allowed, and the first still holds it when the
    // second opens it; an exclusive open would turn the second one away.
    const Opened portA = open(*chA, "PIO0_550A", kShareReadWrite);
    ASSERT_EQ(portA.error, 0u);
    // Port A as output, then written by one client and read back by the other.
    const Opened base = open(*chA, "PIO0_0000", kShareReadWrite);
    ASSERT_EQ(base.error, 0u);
    Bytes configure(20, 0);  // unit 0: A output, B input, C as 6 says
    configure[8] = 1;
    configure[16] = 6;
    EXPECT_EQ(control(*chA, base.handle, IOCTL_HRX_INIT_8255_MODES, configure, 4).kind,
              AnswerKind::kDone);
    EXPECT_EQ(control(*chA, portA.handle, IOCTL_HRX_WRITE_PORT, {0x5A}, 4).kind, AnswerKind::kDone);
    const Opened portB = open(*chB, "PIO0_550A", kShareReadWrite);
    ASSERT_EQ(portB.error, 0u);
    const Answer read = control(*chB, portB.handle, IOCTL_HRX_READ_PORT, {}, 1);
    ASSERT_EQ(read.kind, AnswerKind::kDone);
    EXPECT_EQ(read.reply, Bytes{0x5A});
}

TEST_F(ServiceTest, ExclusiveOpenHoldsAcrossClientsUntilItsClientGoes) {
    auto a = connect();
    auto b = connect();
    auto chA = channel(*a);
    auto chB = channel(*b);
    ASSERT_EQ(open(*chA, "PIO0_550A", kShareNone).error, 0u);
    // This client is willing to share, yet it is refused, because the share mode of the open
    // already in place counts too.
    EXPECT_EQ(open(*chB, "PIO0_550A", kShareReadWrite).error, 32u);
    // The client goes without closing: the service closes what it held.
    chA.reset();
    a.reset();
    // Without the wait the next open could reach the service before it has dealt with the
    // disconnect, and be refused with 32 again.
    ASSERT_TRUE(eventually([](const Server::Counts& c) { return c.sessions == 1; }));
    // Asking for exclusive use is the stricter check: it succeeds only if nothing of the departed
    // client's open remains.
    EXPECT_EQ(open(*chB, "PIO0_550A", kShareNone).error, 0u);
    EXPECT_EQ(open(*chB, "PIO0_NOPE", kShareNone).error, 2u);
}

TEST_F(ServiceTest, PendingRequestCompletesOnTheSessionConnection) {
    // Makes port reads complete later instead of at once; it is set before the request because the
    // answer to that request already depends on it.
    hrxsim_set_completion(HRXSIM_REQ_PORT_READ, HRXSIM_COMPLETE_PENDING, 2'000'000);
    auto a = connect();
    auto ch = channel(*a);
    const Opened port = open(*ch, "PIO0_550B", kShareReadWrite);
    hrxsim_set_lines("PIO0_550B", 0xA5);
    // The number 42 differs from the helper's default of 1, so the match further down shows that
    // the completion carries the caller's own number.
    const Answer answer = control(*ch, port.handle, IOCTL_HRX_READ_PORT, {}, 1, 42);
    ASSERT_EQ(answer.kind, AnswerKind::kPending);
    // The pending answer came back on the channel, while the result is expected on the session
    // connection.
    auto complete = sessionMessage(*a, FrameType::kComplete, decodeComplete);
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->request, 42u);
    EXPECT_EQ(complete->error, 0u);
    EXPECT_EQ(complete->reply, Bytes{0xA5});
    EXPECT_EQ(server_->counts().pending, 0);
}

TEST_F(ServiceTest, StoppingTellsClientsWithPendingRequestsTheirError) {
    // The delay is 1,800,000 times the one in the test above, so the request is certain to be
    // still pending when the service stops.
    hrxsim_set_completion(HRXSIM_REQ_PORT_READ, HRXSIM_COMPLETE_PENDING, 3'600'000'000'000ull);
    auto a = connect();
    auto ch = channel(*a);
    const Opened port = open(*ch, "PIO0_550B", kShareReadWrite);
    ASSERT_EQ(control(*ch, port.handle, IOCTL_HRX_READ_PORT, {}, 1).kind, AnswerKind::kPending);
    // Called from the test's thread while the server's own thread is in run(); TearDown calls it
    // again later.
    server_->stop("stopped by the test");
    auto shutdown = sessionMessage(*a, FrameType::kShutdown, decodeShutdown);
    ASSERT_TRUE(shutdown);
    // 1167 is ERROR_DEVICE_NOT_CONNECTED, the error with which the client is to end its pending
    // requests.
    EXPECT_EQ(shutdown->error, 1167u);
    EXPECT_NE(shutdown->message.find("stopped by the test"), std::string::npos);
    EXPECT_TRUE(closedByService(a->sessionFd()));
}

TEST_F(ServiceTest, AnotherProtocolVersionIsRefusedWithAClearMessage) {
    Fd fd = rawConnection();
    Hello hello;
    // Everything else in the HELLO is what a current client sends, so the version is the only
    // ground for a refusal.
    hello.version = kProtocolVersion + 1;
    hello.pointerBits = sizeof(void*) * 8;
    const Bytes frame = encodeFrame(FrameType::kHello, 1, encode(hello));
    ASSERT_TRUE(sendAll(fd.get(), frame.data(), frame.size()));
    FrameAssembler frames;
    FrameHeader h;
    Bytes payload;
    std::string error;
    ASSERT_TRUE(readFrame(fd.get(), frames, kMs, &h, &payload, &error)) << error;
    ASSERT_EQ(h.type, FrameType::kRefused);
    auto refused = decodeRefused(payload.data(), payload.size());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reason, RefusalReason::kVersion);
    EXPECT_NE(refused->message.find("protocol version"), std::string::npos);
    // The explanation has to be sent before the connection closes, or the client would learn only
    // that it was dropped.
    EXPECT_TRUE(closedByService(fd.get()));
}

// Each bad frame gets its client disconnected with a line in the log; a client that behaves is
// served all along.
TEST_F(ServiceTest, MalformedOversizedAndOutOfOrderFramesDisconnectOnlyTheirClient) {
    // Stays connected through all the cases and is pinged after each one, which shows that the
    // disconnects do not spread.
    auto good = connect();
    auto goodChannel = channel(*good);
    struct Case {
        const char* what;
        bool onChannel;  // sent on a request channel (else on a new connection, before HELLO)
        Bytes bytes;
        const char* logged;
    };
    Bytes oversized;
    // Just a header is sent, with none of the announced payload, so the service has to act on the
    // header alone rather than wait for the rest.
    Writer(oversized).u32(kMaxFrameBytes + 1).u16(34).u16(0).u32(1);
    Bytes unknownType;
    Writer(unknownType).u32(kHeaderBytes).u16(500).u16(0).u32(1);
    const Case cases[] = {
        {"oversized", true, oversized, "oversized frame"},
        {"unknown type", true, unknownType, "unknown frame type"},
        {"open before hello", false, encodeFrame(FrameType::kOpen, 1, encode(Open{})),
         "before HELLO"},
        {"control that does not parse", true, encodeFrame(FrameType::kControl, 1, {1, 2, 3}),
         "CONTROL that does not parse"},
        {"an answer sent by a client", true,
         encodeFrame(FrameType::kOpened, 1, encode(Opened{0, 1})), "out-of-order frame: OPENED"},
        {"hello on a channel", true, encodeFrame(FrameType::kHello, 1, encode(Hello{})),
         "out-of-order frame: HELLO"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Connection> bad;
        std::unique_ptr<Channel> badChannel;
        // Declared outside the branches, like the connection and channel above, so that the
        // descriptor stays open on this side until the checks are done; closing it here would hide
        // whether the service did.
        Fd raw;
        int fd;
        if (c.onChannel) {
            bad = connect();
            badChannel = channel(*bad);
            fd = badChannel->fd();
        } else {
            raw = rawConnection();
            fd = raw.get();
        }
        ASSERT_TRUE(sendAll(fd, c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_TRUE(closedByService(fd)) << c.what;
        if (bad) {
            // A bad frame on a channel ends the client's whole session, not just the channel it
            // came in on.
            EXPECT_TRUE(closedByService(bad->sessionFd())) << c.what;
        }
        // The log is read as soon as the close is seen, so the service must write its line before
        // it closes. The log grows over the cases, and each looks for a different text so that an
        // earlier line cannot satisfy it.
        EXPECT_NE(readFile(location_.log()).find(c.logged), std::string::npos) << c.what;
        std::string error;
        EXPECT_TRUE(goodChannel->call(FrameType::kPing, {}, FrameType::kPong, kMs, &error))
            << c.what << ": " << error;
    }
}

// Mappings of the memory file `inode` in this process (the test's own and the service's).
int mappingsOf(ino_t inode) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, dev;
        unsigned long ino = 0;
        fields >> range >> perms >> offset >> dev >> ino;
        if (ino == inode) ++n;
    }
    return n;
}

// Another client keeps the device open, so the board goes on with the block: the memory file
// goes at once all the same, and what the board writes from then on lands elsewhere.
TEST_F(ServiceTest, AClosedTransfersMemoryFileGoesAtOnceThoughTheBoardStillWritesItsBlock) {
    auto a = connect();
    auto b = connect();
    auto chA = channel(*a);
    auto chB = channel(*b);
    const Opened ainA = open(*chA, "ADC0_AI00", kShareReadWrite);
    const Opened ainB = open(*chB, "ADC0_AI00", kShareReadWrite);
    ASSERT_EQ(ainA.error, 0u);
    ASSERT_EQ(ainB.error, 0u);
    // A block of many seconds at the converter's own rate (mode 2), in real time.
    constexpr uint32_t kSamples = 4'000'000;
    Segment segment = Segment::create(8 + 2 * kSamples);
    ASSERT_TRUE(segment);
    storeLe<uint32_t>(segment.data(), 2 * kSamples);
    struct stat file {};
    ASSERT_EQ(fstat(segment.fd(), &file), 0);
    Control m;
    m.handle = ainA.handle;
    m.code = IOCTL_HRX_READ_BLOCK_AIN;
    m.outSize = 4;
    m.flags = kControlOverlapped;
    m.request = 7;
    m.sharedBuffers = 1;
    m.in.assign(HRX_BLOCK_AIN_REQUEST_SIZE, 0);
    m.in[0] = 2;
    storeLe<uint32_t>(m.in.data() + 8, 1);
    storeLe<uint32_t>(m.in.data() + 12, kSamples);
    const int fd = segment.fd();
    std::string error;
    auto reply = chA->call(FrameType::kControl, encode(m), FrameType::kAnswer, kMs, &error, &fd, 1);
    ASSERT_TRUE(reply) << error;
    const auto answer = decodeAnswer(reply->data(), reply->size());
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, AnswerKind::kPending);
    segment.dropFd();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (loadCount(segment.data()) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(loadCount(segment.data()), 0u) << "the block never started";
    EXPECT_EQ(mappingsOf(file.st_ino), 2);

    auto closed =
        chA->call(FrameType::kClose, encode(Close{ainA.handle}), FrameType::kClosed, kMs, &error);
    ASSERT_TRUE(closed) << error;
    EXPECT_EQ(mappingsOf(file.st_ino), 1);  // the test's own
    EXPECT_EQ(server_->counts().abandonedTransfers, 1);
    const uint32_t count = loadCount(segment.data());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(loadCount(segment.data()), count);
    // The last close ends the block: what stood in for its buffer goes.
    ASSERT_TRUE(
        chB->call(FrameType::kClose, encode(Close{ainB.handle}), FrameType::kClosed, kMs, &error))
        << error;
    EXPECT_TRUE(eventually([](const Server::Counts& c) { return c.abandonedTransfers == 0; }));
}

// The simulator takes names as C strings: one with a NUL byte would act on the name before it.
TEST_F(ServiceTest, SimCallNamesWithANulByteAreRefusedAndChangeNothing) {
    auto a = connect();
    auto ch = channel(*a);
    hrxsim_set_lines("PIO0_550B", 0x0F);
    Bytes args;
    Writer(args).text(std::string("PIO0_550B\0x", 11)).u32(0xF0);
    SimCall call{static_cast<uint16_t>(SimOp::kSetLines), args};
    std::string error;
    auto reply = ch->call(FrameType::kSimCall, encode(call), FrameType::kSimResult, kMs, &error);
    ASSERT_TRUE(reply) << error;
    auto result = decodeSimResult(reply->data(), reply->size());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->result, HRXSIM_ERR_ARGUMENT);
    HRXSIM_PORT_STATE port{};
    ASSERT_EQ(hrxsim_get_port("PIO0_550B", &port), HRXSIM_OK);
    EXPECT_EQ(port.lines, 0x0Fu);
}

TEST_F(ServiceTest, DescriptorsThatNoFrameClaimsDisconnect) {
    auto bad = connect();
    auto ch = channel(*bad);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const Bytes ping = encodeFrame(FrameType::kPing, 1, {});
    // The PING itself is well formed; the pipe end sent along with it is the only thing out of
    // place.
    ASSERT_TRUE(sendAll(ch->fd(), ping.data(), ping.size(), &fds[0], 1));
    // A descriptor in transit has its own reference in the kernel, so closing both ends here does
    // not take it away from the service.
    close(fds[0]);
    close(fds[1]);
    EXPECT_TRUE(closedByService(bad->sessionFd()));
    EXPECT_NE(readFile(location_.log()).find("descriptors sent with PING"), std::string::npos);
}

// The socket is the user's alone, so another user cannot reach it; were it opened up, the
// service still serves nobody but its own user.
TEST_F(ServiceTest, ClientsOfAnotherUserAreRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // The folder must be searchable and the socket writable for others; otherwise the kernel would
    // turn the child away and the service's own check would never be reached.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(location_.socket.c_str(), 0666), 0);
    // The child has only the thread that called fork, so the server goes on in the parent. The
    // child must leave through _exit, or it would run the rest of the test program and the
    // fixture's cleanup a second time.
    const pid_t child = fork();
    if (child == 0) {
        if (setuid(65534) != 0) _exit(10);
        std::string error;
        Fd fd = connectTo(location_.socket, &error);
        // The client's own check refuses a service of another user; speak to it all the same.
        if (fd) _exit(11);
        // Connects with plain socket calls, as connectTo has to fail for this user.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, location_.socket.c_str());
        const int raw = socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(12);
        Hello hello;
        hello.pointerBits = sizeof(void*) * 8;
        const Bytes frame = encodeFrame(FrameType::kHello, 1, encode(hello));
        sendAll(raw, frame.data(), frame.size());
        // Each exit code names the step that went wrong: 10 setuid, 11 connectTo accepting the
        // service, 12 the plain connect, 13 a connection that was not closed.
        _exit(closedByService(raw) ? 0 : 13);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WEXITSTATUS has a meaning only for a child that exited by itself, so a death by signal is
    // ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child sees only a closed connection; the log shows that its user id was the reason.
    EXPECT_NE(readFile(location_.log()).find("refused a connection from uid 65534"),
              std::string::npos);
}

// The lock file names the service that holds it, for the refusal and for the tool.
TEST_F(ServiceTest, ASecondServiceAtTheSameSocketIsRefusedNamingTheFirst) {
    Log log;
    Server second(boards(), log);
    bool alreadyRunning = false;
    const std::string pid = "(pid " + std::to_string(getpid()) + ")";
    EXPECT_NE(second.listen(location_, &alreadyRunning).find(pid), std::string::npos);
    EXPECT_TRUE(alreadyRunning);
    EXPECT_EQ(serviceLockHolder(location_.lock()), getpid());
    EXPECT_EQ(readFile(location_.lock()), std::to_string(getpid()) + "\n");
}

}  // namespace
}  // namespace hrx::service
