// The service under hostile clients, live: a service process of its own (the sanitizer build in
// the fuzz stage) gets mutated frames on many connections, before and after HELLO, with and
// without descriptors, from clients that read their answers or never do, while a good client
// beside them checks every answer it gets. At the end the service must have as many threads
// and descriptors as before and (unless built with a sanitizer, whose allocator keeps what it
// frees) about the memory it had, and it must stop cleanly (a sanitizer's report fails it).
// Usage: hrx_service_fuzz SECONDS SERVICE_PROGRAM [SEED_DIR] [RANDOM_SEED]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hrxioctl.h"
#include "service/wire/connection.h"
#include "service/wire/location.h"
#include "service/wire/protocol.h"
#include "service/wire/sim_ops.h"
#include "service/wire/transport.h"

using namespace hrx::service;
using Clock = std::chrono::steady_clock;

namespace {

// main starts this many hostileClient threads, each with its own random sequence, beside one
// unreadingClient and one goodClient.
constexpr int kHostileClients = 4;
constexpr int kAnswerMs = 10000;  // a sanitizer build is slow, but never this slow
// Allowed growth of the service's memory over the run, in a build without a sanitizer (one
// keeps what is freed for a while, to find later uses; the service is of the same build).
constexpr long kMemoryGrowthKiB = 8 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers by the __SANITIZE_ macros and Clang through __has_feature. The test
// of __has_feature is nested, because a preprocessor that does not know the name could not parse
// its use in the same condition.
#define HRX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HRX_SANITIZED 1
#endif
#endif
#ifdef HRX_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The stop flag of every client loop. main clears it when the time is up and fail() clears it at
// the first failure, so a false value also means that a failure may already be recorded.
std::atomic<bool> gRunning{true};
std::mutex gFailMutex;
// The reason of the first failure, empty while there is none. The client threads touch it only
// under gFailMutex; main reads it without the lock once it has joined them.
std::string gFailure;

// Keeps the first reason and ends the run. Later reasons are dropped because they tend to follow
// from the first: an answer that never came also fails to decode, and only the missing answer
// should be reported.
void fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(gFailMutex);
    if (gFailure.empty()) gFailure = why;
    gRunning = false;
}

// ---- The service process ---------------------------------------------------------------

struct Service {
    // Stays -1 until startService has forked; from then on main uses it to read /proc, to send
    // signals and to reap the process.
    pid_t pid = -1;
    Location location;
};

// Starts the program with its socket in `dir` and waits until it has written a line to the pipe.
// The result is true only if that line begins with "ready ", so no client connects before the
// service says it listens.
bool startService(const std::string& program, const std::string& dir, Service* service) {
    service->location.socket = dir + "/service.sock";
    service->location.directory = dir;
    service->location.ownDirectory = true;
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        // Set after the fork, so only the child's environment carries the socket's path.
        setenv("HRXSIM_SERVICE", service->location.socket.c_str(), 1);
        close(ready[0]);
        // The command line names descriptor 3, so the pipe's write end must have that number. If
        // it already is 3, dup2 changes nothing and the descriptor must stay open, hence the test
        // before the close.
        dup2(ready[1], 3);
        if (ready[1] != 3) close(ready[1]);
        // Only input and output go to /dev/null. Standard error stays the one of this program, so
        // what the service writes there, a sanitizer's report included, can be seen.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execl(program.c_str(), program.c_str(), "--ready-fd", "3", static_cast<char*>(nullptr));
        // Reached only when execl failed. _exit skips the exit handlers and stdio buffers copied
        // from the parent. The pipe closes with the child, so the parent reads end of file and
        // reports that the start failed.
        _exit(127);
    }
    // Without this close the parent would hold a write end itself, and the read below would never
    // see end of file if the child died early.
    close(ready[1]);
    std::string reply;
    char buffer[256];
    ssize_t n;
    // The line may arrive in pieces. The loop ends at the newline, at end of file or on an error,
    // and the check of the prefix then decides.
    while (reply.find('\n') == std::string::npos && (n = read(ready[0], buffer, sizeof buffer)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    close(ready[0]);
    service->pid = child;
    return reply.rfind("ready ", 0) == 0;
}

// The number after `field` in /proc/PID/status, or -1 if the file or the line is not there. The
// field is given with its colon; atol skips the blanks and stops at the unit, so "VmRSS:  5120 kB"
// gives 5120.
long statusField(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Counts the names that do not begin with a dot, which leaves out "." and "..". A directory that
// cannot be opened gives -1, so it cannot be taken for an empty one.
int entries(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// What main compares before and after the run: threads and descriptors must be equal, while memory
// may grow by kMemoryGrowthKiB.
struct Footprint {
    long rssKiB;
    int threads;
    int fds;
};

// The kernel lists one entry in task for each thread and one in fd for each open descriptor. The
// three values are read one after the other, not at one instant, so main reads again while the
// counts still differ.
Footprint footprint(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    return {statusField(pid, "VmRSS:"), entries(proc + "/task"), entries(proc + "/fd")};
}

// ---- Frames to mutate --------------------------------------------------------------------

// Simulator ops a hostile client may not send: they would take the good client's board, or
// make its requests fail or wait (what they do is tested elsewhere).
bool opSpared(uint16_t op) {
    // `op` can be any 16-bit value, because it is read from mutated bytes. Numbers that are no
    // SimOp fall to the default and are sent as they are.
    switch (static_cast<SimOp>(op)) {
        case SimOp::kReset:
        case SimOp::kRemoveBoard:
        case SimOp::kSetBoards:
        case SimOp::kWire:
        case SimOp::kSetCompletion:
        case SimOp::kInjectFault:
            return true;
        default:
            return false;
    }
}

// The frames of the seed files (each a byte of chunk size, then frames).
std::vector<Bytes> seedFrames(const std::string& dir) {
    std::vector<Bytes> frames;
    DIR* d = opendir(dir.c_str());
    // A missing directory is no error: the list stays empty and Mutator::request sends an empty
    // frame where it would have picked a seed.
    if (!d) return frames;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Starts at 1 to step over the chunk size. A frame's first four bytes give its whole
        // length, header included, so a length of 20 at offset 1 puts the next frame at offset 21.
        for (std::size_t at = 1; at + kHeaderBytes <= bytes.size();) {
            uint32_t length;
            std::memcpy(&length, bytes.data() + at, 4);
            // A length below the header's could leave `at` where it is and loop forever, and one
            // past the end would read outside the file. Either ends this file; the frames already
            // taken from it stay.
            if (length < kHeaderBytes || at + length > bytes.size()) break;
            frames.emplace_back(bytes.begin() + at, bytes.begin() + at + length);
            at += length;
        }
    }
    closedir(d);
    return frames;
}

// Draws every choice from one generator, so the seed that main prints brings back the same
// numbers, though not the same timing between threads. It has no lock: each hostile client has a
// Mutator of its own.
class Mutator {
public:
    Mutator(uint64_t seed, std::vector<Bytes> seeds) : rng_(seed), seeds_(std::move(seeds)) {}

    // A number from 0 to n - 1, and 0 for n == 0, where the remainder would be a division by zero.
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(rng_() % n) : 0; }
    // True in `percent` of 100 cases: chance(5) holds for the draws 0 to 4.
    bool chance(int percent) { return below(100) < static_cast<uint32_t>(percent); }

    // The length runs from 0 to maxSize inclusive, hence the + 1. The bytes may include zeros, so
    // the result is not text.
    std::string anyBytes(std::size_t maxSize) {
        std::string s(below(static_cast<uint32_t>(maxSize) + 1), '\0');
        for (char& c : s) c = static_cast<char>(below(256));
        return s;
    }

    // Mostly a HELLO with a plausible header and a program name of arbitrary bytes. One in twenty
    // gets a version from 0 to 3 instead of the default, so that sessions usually get past the
    // greeting and the later frames are put to use.
    Bytes hello() {
        Hello h;
        h.pointerBits = sizeof(void*) * 8;
        h.pid = below(100000);
        h.program = anyBytes(kMaxNameBytes);
        if (chance(5)) h.version = static_cast<uint16_t>(below(4));
        return encodeFrame(FrameType::kHello, below(9), encode(h));
    }

    // A request of any type, well formed or not, then mutated a few times.
    Bytes request() {
        Bytes frame;
        switch (below(9)) {
            case 0:
                // Without seeds the frame is empty. It stays empty if no mutation follows;
                // otherwise mutate() first makes it a header of zeros.
                frame = seeds_.empty() ? Bytes() : seeds_[below(seeds_.size())];
                break;
            case 1: {
                Open m{0xC0000000u, below(4), below(2), ""};
                static const char* const kNames[] = {"\\\\.\\PCIPIO0_550A", "\\\\.\\PCIADC0_AI00",
                                                     "\\\\.\\PCIRLY0_RL0A", "\\\\.\\PCIWDT0_WD00"};
                // Mostly a device name that is well formed, so that many opens get beyond the
                // parsing of names.
                m.name = chance(70) ? kNames[below(4)] : anyBytes(40);
                frame = encodeFrame(FrameType::kOpen, below(100), encode(m));
                break;
            }
            case 2:
            case 3: {
                Control m;
                m.handle = below(4);
                static const uint32_t kCodes[] = {IOCTL_HRX_READ_PORT, IOCTL_HRX_WRITE_PORT,
                                                  IOCTL_HRX_READ_BLOCK_AIN, IOCTL_HRX_WATCHDOG,
                                                  IOCTL_HRX_ADD_PACER_BLOCKIO};
                m.code = chance(80) ? kCodes[below(5)] : static_cast<uint32_t>(rng_());
                m.outSize = below(20);
                m.flags = below(4);
                // The same range, 1 to 8, as the value in the Wait frames below, so that a wait
                // often names a request sent earlier.
                m.request = 1 + below(8);
                m.sharedBuffers = chance(10) ? static_cast<uint8_t>(below(4)) : 0;
                const std::string in = anyBytes(32);
                m.in.assign(in.begin(), in.end());
                frame = encodeFrame(FrameType::kControl, below(100), encode(m));
                break;
            }
            case 4: {
                SimCall m;
                // Draws from the spared ops too; spare() replaces those after the mutations.
                m.op = static_cast<uint16_t>(1 + below(40));
                const std::string args = anyBytes(24);
                m.args.assign(args.begin(), args.end());
                frame = encodeFrame(FrameType::kSimCall, below(100), encode(m));
                break;
            }
            case 5:
                frame = encodeFrame(FrameType::kWait, below(100), encode(Wait{1 + below(8)}));
                break;
            case 6:
                frame = encodeFrame(FrameType::kClose, below(100), encode(Close{below(4)}));
                break;
            case 7:
                frame = encodeFrame(chance(50) ? FrameType::kStatus : FrameType::kPing, 1, {});
                break;
            default:
                frame = encodeFrame(static_cast<FrameType>(below(80)), below(100),
                                    Bytes(below(64), static_cast<uint8_t>(below(256))));
        }
        // Zero to three mutations, so about a quarter of the frames go out as they were built.
        for (uint32_t n = below(4); n > 0; --n) mutate(frame);
        // Must come after the mutations: one changed byte can turn a harmless type or op into one
        // that has to be kept out.
        spare(frame);
        return frame;
    }

private:
    void mutate(Bytes& frame) {
        // Every case below may index the frame or take below(frame.size()) as a position, so it
        // must not be empty. A truncation in an earlier round can have emptied it, which is why
        // each call checks.
        if (frame.empty()) frame.resize(kHeaderBytes);
        switch (below(6)) {
            case 0:
                frame[below(frame.size())] ^= static_cast<uint8_t>(1u << below(8));
                break;
            case 1:
                frame[below(frame.size())] = static_cast<uint8_t>(below(256));
                break;
            case 2:
                // Cuts the frame to between 0 bytes and its full size; the length field keeps its
                // old value unless another round changes it.
                frame.resize(below(frame.size() + 1));
                break;
            case 3: {
                const std::string more = anyBytes(64);
                frame.insert(frame.end(), more.begin(), more.end());
                break;
            }
            case 4:
                if (frame.size() >= 4) {
                    // The length field: what the frame holds, or near it, or anything.
                    uint32_t length = chance(50) ? static_cast<uint32_t>(frame.size())
                                                 : static_cast<uint32_t>(rng_());
                    // Just off the true size: a frame of 20 bytes claims 16 to 23. The frame has
                    // at least 4 bytes here, so the subtraction cannot go below zero. The true
                    // size is wanted too, because it mends the header after a cut or an addition
                    // and lets the service read the changed payload as a whole frame.
                    if (chance(30)) length = static_cast<uint32_t>(frame.size()) + below(8) - 4;
                    std::memcpy(frame.data(), &length, 4);
                }
                break;
            default:
                // One of the four bytes after the length; the first two of them are the frame's
                // type.
                if (frame.size() >= 8) frame[4 + below(4)] = static_cast<uint8_t>(below(256));
        }
    }
    // Keeps what would stop the service or take the good client's board out of the mix.
    static void spare(Bytes& frame) {
        // The type is at bytes 4 and 5 and a simulator op is in the first two bytes of the
        // payload. Each is read only if the frame is long enough to hold it.
        if (frame.size() < kHeaderBytes) return;
        uint16_t type;
        std::memcpy(&type, frame.data() + 4, 2);
        if (type == static_cast<uint16_t>(FrameType::kStop)) {
            type = static_cast<uint16_t>(FrameType::kPing);
            std::memcpy(frame.data() + 4, &type, 2);
        }
        if (type == static_cast<uint16_t>(FrameType::kSimCall) &&
            frame.size() >= kHeaderBytes + 2) {
            uint16_t op;
            std::memcpy(&op, frame.data() + kHeaderBytes, 2);
            // Only the op is replaced. Its arguments stay, so kNowNs often arrives with bytes it
            // has no use for.
            if (opSpared(op)) {
                op = static_cast<uint16_t>(SimOp::kNowNs);
                std::memcpy(frame.data() + kHeaderBytes, &op, 2);
            }
        }
    }

    std::mt19937_64 rng_;
    std::vector<Bytes> seeds_;
};

// ---- Clients ---------------------------------------------------------------------------

Fd rawConnection(const Location& location) {
    // The error text is dropped: a failed connection comes back as an empty Fd and hostileClient
    // simply tries again. The socket is made non-blocking so that a client that does not read
    // cannot get stuck in a send.
    std::string error;
    Fd fd = connectTo(location.socket, &error);
    if (fd) setNonBlocking(fd.get(), true);
    return fd;
}

// Writes what the socket takes now; a hostile client does not wait for room.
void sendSomeOf(int fd, const Bytes& frame, const int* fds = nullptr, int fdCount = 0) {
    // A frame with descriptors goes out through sendAll on a blocking socket, so this path may
    // wait for room. The socket is non-blocking again afterwards, as the other sends and the loop
    // over gRunning need it.
    if (fds && fdCount) {
        setNonBlocking(fd, false);
        sendAll(fd, frame.data(), frame.size(), fds, fdCount);
        setNonBlocking(fd, true);
        return;
    }
    (void)sendSome(fd, frame.data(), frame.size());
}

// Empties the socket without waiting and throws the bytes away. It stops when nothing is there,
// when the far end has closed or on an error.
void readWhatThereIs(int fd) {
    uint8_t buffer[65536];
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

// A channel attached by hand: the far end of a socket pair sent with ATTACH.
Fd attachChannel(int session) {
    // A descriptor sent over a socket reaches the receiver as a duplicate, so `theirs` can go when
    // this function returns, and the service's end stays open.
    Fd mine, theirs;
    if (!channelPair(&mine, &theirs)) return Fd();
    const Bytes attach = encodeFrame(FrameType::kAttach, 0, {});
    const int fd = theirs.get();
    sendSomeOf(session, attach, &fd, 1);
    setNonBlocking(mine.get(), true);
    return mine;
}

// These two counts are only printed at the end; no check depends on them.
std::atomic<long> gHostileFrames{0};
std::atomic<long> gHostileSessions{0};

// Each turn of the outer loop is one session: perhaps a HELLO, up to three channels, up to 199
// frames. The descriptors close when the turn ends, whatever the service still has to answer, so
// abrupt ends are part of the test.
void hostileClient(const Location& location, uint64_t seed, const std::vector<Bytes>& seeds) {
    Mutator m(seed, seeds);
    while (gRunning) {
        Fd session = rawConnection(location);
        if (!session) continue;
        ++gHostileSessions;
        // Decided once for a session: in about three of ten nothing is ever read, and the answers
        // pile up on the service's side.
        const bool reads = m.chance(70);
        // One session in ten skips HELLO, so its ATTACH and request frames reach a service that
        // has not been greeted.
        if (m.chance(90)) sendSomeOf(session.get(), m.hello());
        std::vector<Fd> channels;
        for (uint32_t n = m.below(4); n > 0; --n) channels.push_back(attachChannel(session.get()));
        const uint32_t frames = m.below(200);
        for (uint32_t i = 0; i < frames && gRunning; ++i) {
            const Bytes frame = m.request();
            const bool onSession = channels.empty() || m.chance(10);
            const int fd = onSession ? session.get() : channels[m.below(channels.size())].get();
            if (m.chance(3)) {
                // Descriptors with the frame: a memory file or a pipe end.
                int extra = m.chance(50) ? memfd_create("fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING)
                                         : open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (extra >= 0) {
                    // Half of the descriptors get a size of one to four pages and a seal against
                    // shrinking; the others go as opened, a memory file then being empty. Both
                    // calls fail on /dev/null, which does not matter, so their results are
                    // ignored.
                    if (m.chance(50)) {
                        (void)!ftruncate(extra, 4096 * (1 + m.below(4)));
                        fcntl(extra, F_ADD_SEALS, F_SEAL_SHRINK);
                    }
                    sendSomeOf(fd, frame, &extra, 1);
                    // The service has its own duplicate by now. Keeping this one would use up the
                    // descriptors of this process over a long run.
                    close(extra);
                }
            } else {
                sendSomeOf(fd, frame);
            }
            // Counts the frames tried, whether or not the socket took them.
            ++gHostileFrames;
            if (reads) {
                readWhatThereIs(session.get());
                for (Fd& c : channels) readWhatThereIs(c.get());
            }
            if (m.chance(2)) std::this_thread::sleep_for(std::chrono::milliseconds(m.below(20)));
        }
        // Sometimes holds a session with unread answers open for half a second, so that the
        // service has to live with full buffers before the close frees them.
        if (!reads && m.chance(20)) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// A client that sends requests on many channels and never reads an answer.
void unreadingClient(const Location& location) {
    // A hundred STATUS requests joined into one buffer, built once, so that each send asks for
    // many answers at little cost to this side.
    const Bytes requests = [] {
        Bytes b;
        for (int i = 0; i < 100; ++i) {
            const Bytes f = encodeFrame(FrameType::kStatus, 1, {});
            b.insert(b.end(), f.begin(), f.end());
        }
        return b;
    }();
    while (gRunning) {
        std::string error;
        auto connection = Connection::open(location, "unread", kAnswerMs, &error);
        if (!connection) continue;
        std::vector<std::unique_ptr<Channel>> channels;
        for (int i = 0; i < 8; ++i)
            if (auto c = connection->attach(kAnswerMs, &error)) channels.push_back(std::move(c));
        // Non-blocking, so that a channel whose buffer is full does not keep the loop from the
        // other channels and from the poll below.
        for (auto& c : channels) setNonBlocking(c->fd(), true);
        // Until the service lets it go (or the run ends).
        while (gRunning) {
            for (auto& c : channels) (void)sendSome(c->fd(), requests.data(), requests.size());
            // The session's socket tells when the service has hung up. The wait of up to 20 ms
            // also paces the sending. After the break the connection and its channels are
            // destroyed and the outer loop starts anew.
            pollfd p{connection->sessionFd(), POLLRDHUP, 0};
            if (poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) break;
        }
    }
}

std::atomic<long> gGoodRequests{0};

template <typename Decoded>
Decoded expect(std::optional<Decoded> decoded, const std::string& what) {
    // Records the failure and hands back a default value, so the caller needs no case for a
    // missing one: gRunning is false by then and its loop ends.
    if (!decoded) fail("the good client: " + what + " did not decode");
    return decoded ? *decoded : Decoded{};
}

// The good client: its own relay board, held exclusively, written and read back; every answer
// checked, and each must come within kAnswerMs.
void goodClient(const Location& location, std::atomic<bool>* warm) {
    std::string error;
    auto connection = Connection::open(location, "good", kAnswerMs, &error);
    auto channel = connection ? connection->attach(kAnswerMs, &error) : nullptr;
    if (!channel) return fail("the good client cannot connect: " + error);
    // One request and its answer on the channel, in step. On failure it records why and returns no
    // bytes; the decoding that follows then fails as well, but fail() keeps the first reason.
    auto call = [&](FrameType type, const Bytes& payload, FrameType answer) -> Bytes {
        auto reply = channel->call(type, payload, answer, kAnswerMs, &error);
        if (!reply) fail(std::string("the good client's ") + frameTypeName(type) + ": " + error);
        ++gGoodRequests;
        return reply ? *reply : Bytes();
    };
    // A conversion first, in real time: the boards' thread starts with their first timed work,
    // and is there from then on.
    {
        const Bytes reply =
            call(FrameType::kOpen, encode(Open{0xC0000000u, 3, 0, "\\\\.\\PCIADC0_AI00"}),
                 FrameType::kOpened);
        const Opened ain = expect(decodeOpened(reply.data(), reply.size()), "OPENED");
        Control convert;
        convert.handle = ain.handle;
        convert.code = IOCTL_HRX_READ_PORT;
        convert.outSize = 4;
        convert.flags = kControlOverlapped;
        convert.request = 1;
        convert.in = {0, 0, 0};
        if (!ain.error) call(FrameType::kControl, encode(convert), FrameType::kAnswer);
        FrameAssembler frames;
        FrameHeader header;
        Bytes completion;
        // The answer came on the channel, but the completion of an overlapped request arrives on
        // the session's socket. It has to be waited for here, so that the boards' thread exists
        // before main counts threads.
        if (!ain.error &&
            !readFrame(connection->sessionFd(), frames, kAnswerMs, &header, &completion, &error))
            return fail("the good client's conversion did not complete: " + error);
        call(FrameType::kClose, encode(Close{ain.handle}), FrameType::kClosed);
    }
    // Both handles stay open until the connection ends, so hostile opens of PCIRLY0_RL0A meet a
    // device in use. Reads and writes go through the second.
    uint32_t handles[2] = {};
    const char* const kNames[] = {"\\\\.\\PCIRLY0_0000", "\\\\.\\PCIRLY0_RL0A"};
    for (int i = 0; i < 2; ++i) {
        const Bytes reply =
            call(FrameType::kOpen, encode(Open{0xC0000000u, 0, 0, kNames[i]}), FrameType::kOpened);
        const Opened opened = expect(decodeOpened(reply.data(), reply.size()), "OPENED");
        if (opened.error) return fail("the good client cannot open its relays");
        handles[i] = opened.handle;
    }
    // A fixed seed, apart from RANDOM_SEED: the good client writes the same values in every run.
    std::mt19937 rng(7);
    for (uint32_t i = 1; gRunning; ++i) {
        const auto value = static_cast<uint8_t>(rng());
        Control write;
        write.handle = handles[1];
        write.code = IOCTL_HRX_WRITE_PORT;
        write.outSize = 4;
        write.flags = kControlOverlapped;
        write.request = 1;
        write.in = {value};
        Bytes reply = call(FrameType::kControl, encode(write), FrameType::kAnswer);
        const Answer written = expect(decodeAnswer(reply.data(), reply.size()), "ANSWER");
        // With gRunning false the run is over or a failure is already recorded, so the answer is
        // no longer judged. kDone also means that the request is finished, and number 1 can be
        // used again for the next.
        if (gRunning && written.kind != AnswerKind::kDone)
            return fail("the good client's write was not done");
        // Keeps the handle, the flags and the request number of the write; only what differs for a
        // read is set.
        Control read = write;
        read.code = IOCTL_HRX_READ_PORT;
        read.outSize = 1;
        read.in.clear();
        reply = call(FrameType::kControl, encode(read), FrameType::kAnswer);
        const Answer got = expect(decodeAnswer(reply.data(), reply.size()), "ANSWER");
        // Compares the whole reply with a single byte, so a reply that is empty or too long fails
        // like a wrong value.
        if (gRunning && (got.kind != AnswerKind::kDone || got.reply != Bytes{value}))
            return fail("the good client read back another value than it wrote");
        // The status must list this client by the name it gave on connecting, even while the
        // hostile ones come and go.
        if (i % 50 == 0) {
            reply = call(FrameType::kStatus, {}, FrameType::kStatusReply);
            const StatusReply status =
                expect(decodeStatusReply(reply.data(), reply.size()), "STATUS");
            if (gRunning && status.text.find("(good)") == std::string::npos)
                return fail("the good client is not in the status");
        }
        call(FrameType::kPing, {}, FrameType::kPong);
        // Two hundred rounds, four status checks among them, have passed before main may measure.
        // If the client fails earlier, `warm` stays false and main leaves its wait because
        // gRunning is cleared.
        if (i == 200) *warm = true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SECONDS SERVICE_PROGRAM [SEED_DIR] [RANDOM_SEED]\n",
                     argv[0]);
        return 2;
    }
    // A send to a socket that the service has closed would otherwise kill this process. An ignored
    // signal stays ignored across fork and exec, so the service starts with the same setting.
    signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = std::atoi(argv[1]);
    const std::vector<Bytes> seeds = argc > 3 ? seedFrames(argv[3]) : std::vector<Bytes>();
    // Base 0 takes decimal, 0x and leading-zero octal numbers. Without the argument the clock
    // gives the seed, which is printed so that it can be passed in again.
    const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 0)
                                   : static_cast<uint64_t>(Clock::now().time_since_epoch().count());
    // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
    // X characters.
    char dir[] = "/tmp/hrxsim-fuzz-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    Service service;
    if (!startService(argv[2], dir, &service)) {
        std::fprintf(stderr, "service fuzz: the service did not start\n");
        return 1;
    }
    std::printf("service fuzz: %d s, random seed %llu, service pid %d\n", seconds,
                static_cast<unsigned long long>(seed), static_cast<int>(service.pid));

    // Once the good client has run a while (a sanitizer may start a thread of its own
    // meanwhile), without the good client's two connections.
    std::atomic<bool> warm{false};
    std::thread good(goodClient, service.location, &warm);
    while (!warm && gRunning) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Footprint before = footprint(service.pid);
    // The good client's session and channel are open now but closed at the second measurement. If
    // 14 descriptors are counted here, 12 are expected then. The threads are not adjusted, so its
    // connections must not cost any.
    before.fds -= 2;
    std::vector<std::thread> clients;
    // Neighbouring seeds: 100 gives the clients 100 to 103. `seeds` goes by reference and outlives
    // the threads, which are joined below.
    for (int i = 0; i < kHostileClients; ++i)
        clients.emplace_back(hostileClient, service.location, seed + i, std::cref(seeds));
    clients.emplace_back(unreadingClient, service.location);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (gRunning && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gRunning = false;
    for (std::thread& t : clients) t.join();
    good.join();
    // What the hostile clients asked the boards to keep goes too: the trace they may have
    // switched on (the last 4096 clients' names stay, as they should).
    {
        // The block ends before the measurement, so this connection's descriptors are closed again
        // and do not count. It also runs after a failure, whose reason fail() then keeps. The
        // trace goes off before it is cleared, so that nothing new is added to it in between.
        std::string error;
        auto connection = Connection::open(service.location, "tidy", kAnswerMs, &error);
        auto channel = connection ? connection->attach(kAnswerMs, &error) : nullptr;
        Bytes off;
        Writer(off).i32(0);
        if (!channel ||
            !channel->call(FrameType::kSimCall,
                           encode(SimCall{static_cast<uint16_t>(SimOp::kTrace), off}),
                           FrameType::kSimResult, kAnswerMs, &error) ||
            !channel->call(FrameType::kSimCall,
                           encode(SimCall{static_cast<uint16_t>(SimOp::kTraceClear), {}}),
                           FrameType::kSimResult, kAnswerMs, &error))
            fail("the service does not answer after the run: " + error);
    }

    // The hostile clients are gone; what they held goes back (the heap's free pages a second
    // after the last).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Footprint after = footprint(service.pid);
    // Closing is not immediate on the service's side, so the counts get up to 100 further tries of
    // 50 ms, five seconds in all. Memory is not waited for.
    for (int i = 0; i < 100 && (after.fds != before.fds || after.threads != before.threads); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        after = footprint(service.pid);
    }
    std::printf("service fuzz: %ld good requests answered, %ld hostile frames in %ld sessions\n",
                gGoodRequests.load(), gHostileFrames.load(), gHostileSessions.load());
    std::printf(
        "service fuzz: before %ld KiB, %d threads, %d descriptors; after %ld KiB, %d "
        "threads, %d descriptors\n",
        before.rssKiB, before.threads, before.fds, after.rssKiB, after.threads, after.fds);
    if (gFailure.empty() && after.threads != before.threads) fail("the service's threads changed");
    if (gFailure.empty() && after.fds != before.fds) {
        fail("the service's descriptors changed");
        const std::string fdDir = "/proc/" + std::to_string(service.pid) + "/fd";
        if (DIR* d = opendir(fdDir.c_str())) {
            while (dirent* e = readdir(d)) {
                // readlink does not terminate what it writes. The zeroed array and the size less
                // one do.
                char target[256] = "";
                if (e->d_name[0] == '.') continue;
                const ssize_t n =
                    readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1);
                std::printf("  descriptor %s: %s\n", e->d_name, n > 0 ? target : "?");
            }
            closedir(d);
        }
    }
    // Only growth counts: with 20000 KiB before, up to 28192 KiB pass.
    if (gFailure.empty() && !kSanitized && after.rssKiB > before.rssKiB + kMemoryGrowthKiB)
        fail("the service's memory did not come back");

    // It stops cleanly, with nothing for a sanitizer to report.
    kill(service.pid, SIGTERM);
    int status = 0;
    const auto limit = Clock::now() + std::chrono::seconds(30);
    pid_t ended = 0;
    // waitpid gives 0 while the service runs, its pid once it has ended and -1 on an error; the
    // last two end the wait, as does the limit of 30 seconds.
    while ((ended = waitpid(service.pid, &status, WNOHANG)) == 0 && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        // Killed and reaped, so that no process outlives the test and the directory can be
        // removed.
        kill(service.pid, SIGKILL);
        waitpid(service.pid, &status, 0);
        if (gFailure.empty()) fail("the service did not stop on SIGTERM");
    } else if (gFailure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        // The raw wait status, not the exit code: on Linux an exit with 1 shows as 256, and a
        // death by signal shows the signal's number in the low bits.
        fail("the service ended with status " + std::to_string(status));
    }
    // The directory stays only after a failure and only if HRX_FUZZ_KEEP is set; otherwise it is
    // removed.
    if (!gFailure.empty() && getenv("HRX_FUZZ_KEEP"))
        std::printf("service fuzz: log in %s\n", dir);
    else
        std::system(("rm -rf " + std::string(dir)).c_str());
    if (!gFailure.empty()) {
        std::printf("service fuzz: FAILED: %s (random seed %llu)\n", gFailure.c_str(),
                    static_cast<unsigned long long>(seed));
        return 1;
    }
    std::printf("service fuzz: passed\n");
    return 0;
}
