// The client's side of the service's connections.
#include "service/wire/connection.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "service/wire/lock_file.h"

namespace hrx::service {

namespace {

using Clock = std::chrono::steady_clock;

// reachService() compares an error's text with this constant to tell a time limit from every other
// failure, so readFrame() must store it unaltered.
constexpr const char* kNoAnswerInTime = "the service did not answer in time";

// The pid in the service's lock file, when a service holds it.
pid_t peerPidOfLock(const Location& location) {
    // No holder and a holder whose pid cannot be read both give 0, which pidOf() below leaves out
    // of the message.
    const auto holder = serviceLockHolder(location.lock());
    return holder ? *holder : 0;
}

// A negative timeoutMs stays -1, which poll() takes as no limit. A deadline already passed gives
// 0, not a negative number, since poll() would then wait for ever.
int remainingMs(Clock::time_point deadline, int timeoutMs) {
    if (timeoutMs < 0) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// Copies the payload out of the assembler, so it outlives the next read. On failure `header` and
// `payload` stay as they were.
bool readFrame(int fd, FrameAssembler& frames, int timeoutMs, FrameHeader* header, Bytes* payload,
               std::string* error) {
    FrameAssembler::Frame frame;
    if (!readFrame(fd, frames, timeoutMs, &frame, error)) return false;
    *header = frame.header;
    payload->assign(frame.payload, frame.payload + frame.payloadSize);
    return true;
}

bool readFrame(int fd, FrameAssembler& frames, int timeoutMs, FrameAssembler::Frame* frame,
               std::string* error) {
    // One deadline covers the whole frame, however many pieces it comes in: with a limit of 500 ms
    // and 200 ms spent on the first piece, the next poll() gets 300.
    const Clock::time_point deadline =
        timeoutMs >= 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs) : Clock::time_point();
    for (;;) {
        // Looked for before touching the socket: one read may bring in several frames, and a frame
        // already buffered is returned even when the time is up.
        if (auto next = frames.next()) {
            *frame = *next;
            return true;
        }
        if (frames.failed()) {
            *error = "the service sent a malformed frame: " + frames.error();
            return false;
        }
        // Without a time limit the read itself waits (one system call per frame, as a blocking
        // socket's reader makes).
        if (timeoutMs >= 0) {
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, remainingMs(deadline, timeoutMs));
            // Starts over with the time left. Any other poll() failure falls through to the read
            // below, which then reports what is wrong with the socket.
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                *error = kNoAnswerInTime;
                return false;
            }
        }
        const FrameAssembler::Space space = frames.space();
        bool truncated = false;
        // The service sends no descriptors: any that come are closed.
        const ssize_t n = receiveSome(fd, space.data, space.size, nullptr, 0, &truncated);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero is the end of the stream, even halfway through a frame. errno has a meaning only
        // when n is negative.
        if (n <= 0) {
            *error = n == 0 ? "the service closed the connection"
                            : std::string("the connection to the service failed: ") +
                                  std::strerror(errno);
            return false;
        }
        frames.commit(static_cast<std::size_t>(n));
    }
}

// Goes through begin() and exchange() with a copy at each end, so the returned bytes stay valid
// when the channel is used again.
std::optional<Bytes> Channel::call(FrameType type, const Bytes& payload, FrameType answerType,
                                   int timeoutMs, std::string* error, const int* fds, int fdCount) {
    Writer(begin(type)).bytes(payload.data(), payload.size());
    FrameAssembler::Frame answer;
    if (!exchange(answerType, timeoutMs, error, &answer, fds, fdCount)) return std::nullopt;
    return Bytes(answer.payload, answer.payload + answer.payloadSize);
}

Bytes& Channel::begin(FrameType type) {
    requestType_ = type;
    // Skips 0 when the counter wraps: the first request has tag 1, and 0xFFFFFFFF is followed by
    // 1.
    tag_ = tag_ + 1 == 0 ? 1 : tag_ + 1;
    beginFrame(request_, type, tag_);
    return request_;
}

bool Channel::exchange(FrameType answerType, int timeoutMs, std::string* error,
                       FrameAssembler::Frame* answer, const int* fds, int fdCount) {
    endFrame(request_);
    if (!sendAll(fd_.get(), request_.data(), request_.size(), fds, fdCount)) {
        *error = std::string("the service is gone: ") + std::strerror(errno);
        return false;
    }
    if (!readFrame(fd_.get(), frames_, timeoutMs, answer, error)) return false;
    // An answer that arrives after its request timed out is read by the next exchange. Its older
    // tag, say 5 against 6, makes that exchange fail instead of passing as the new request's
    // answer.
    if (answer->header.type != answerType || answer->header.tag != tag_) {
        *error = std::string("the service answered ") + frameTypeName(answer->header.type) +
                 " to " + frameTypeName(requestType_);
        return false;
    }
    return true;
}

// Connects, retrying while a service holds the lock, then sends HELLO and sorts the first frame
// that comes back. `r` starts as kNone, so the disabled case sets only the reason.
Reached reachService(const Location& location, const std::string& program, int timeoutMs) {
    Reached r;
    if (location.disabled) {
        r.why = "HRXSIM_SERVICE is none";
        return r;
    }
    const std::string at = "the simulator service at " + location.socket;
    // The reason first, in the words a user searches for; the service's pid after it.
    auto pidOf = [](pid_t pid) {
        return pid > 0 ? " (service pid " + std::to_string(pid) + ")" : std::string();
    };
    // Empties `r`, so each use must be a return. The explicit move is needed because `r` is
    // captured, not local to the lambda, and its unique_ptr cannot be copied.
    auto finish = [&](Reached::Kind kind, std::string why) {
        r.kind = kind;
        r.why = std::move(why);
        return std::move(r);
    };
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string error;
    Fd fd;
    for (;;) {
        fd = connectTo(location.socket, &error, remainingMs(deadline, timeoutMs));
        if (fd) break;
        // Saved at once, because the stat() and lock calls below may overwrite errno.
        const int failure = errno;
        if (failure == EACCES || failure == EPERM) {
            // Something is there that this user may not use: refused, not taken for nothing.
            struct stat st {};
            // EACCES can also come from a folder on the way that this user may not search. stat()
            // then fails too, and its error is reported instead of an owner.
            if (failure == EACCES && stat(location.socket.c_str(), &st) != 0)
                return finish(Reached::kRefused,
                              at + " cannot be reached: " + std::strerror(errno));
            const std::string owner = stat(location.socket.c_str(), &st) == 0
                                          ? " (uid " + std::to_string(st.st_uid) + ")"
                                          : "";
            return finish(Reached::kRefused, at + " belongs to another user" + owner +
                                                 ": a program uses only its own user's service");
        }
        // There is no connection whose peer could be asked for its pid, so it comes from the lock
        // file.
        if (failure == ETIMEDOUT)
            return finish(Reached::kSilent, at +
                                                " does not answer: it takes no more "
                                                "connections (stopped, or too busy)" +
                                                pidOf(peerPidOfLock(location)));
        // No socket, or one nobody listens on: a service is there only if it holds its lock
        // (it puts a removed socket back); otherwise there is none.
        const auto holder = serviceLockHolder(location.lock());
        // Tests whether the lock is held, not the pid: a holder whose pid could not be read is 0
        // and still counts as a service, so the loop goes on trying.
        if (!holder) return finish(Reached::kNone, error);
        r.pid = *holder;
        if (remainingMs(deadline, timeoutMs) == 0)
            return finish(
                Reached::kSilent,
                at + " does not answer: its socket is gone or not its own" + pidOf(r.pid));
        // Gives the service time to put its socket back; the attempts go on until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // From here the pid is that of the process at the other end of the socket, replacing one read
    // from the lock file in an earlier round.
    r.pid = peerPid(fd.get());
    Hello hello;
    // 64 where pointers take 8 bytes, 32 where they take 4.
    hello.pointerBits = static_cast<uint16_t>(sizeof(void*) * 8);
    hello.pid = static_cast<uint32_t>(getpid());
    hello.program = program.substr(0, kMaxNameBytes);
    const Bytes frame = encodeFrame(FrameType::kHello, 1, encode(hello));
    if (!sendAll(fd.get(), frame.data(), frame.size()))
        return finish(Reached::kRefused,
                      at + " closed the connection: " + std::strerror(errno) + pidOf(r.pid));
    FrameAssembler frames;
    FrameHeader header;
    Bytes payload;
    if (!readFrame(fd.get(), frames, remainingMs(deadline, timeoutMs), &header, &payload, &error)) {
        // Only the time limit counts as silent. A closed connection or a malformed frame is
        // reported as a refusal.
        if (error == kNoAnswerInTime)
            return finish(Reached::kSilent, at + " does not answer within " +
                                                std::to_string(timeoutMs) + " ms" + pidOf(r.pid));
        return finish(Reached::kRefused, at + " refused: " + error + pidOf(r.pid));
    }
    if (header.type == FrameType::kRefused) {
        auto refused = decodeRefused(payload.data(), payload.size());
        return finish(
            Reached::kRefused,
            at + " refused: " +
                (refused ? refused->message : std::string("a REFUSED that does not parse")) +
                pidOf(r.pid));
    }
    // Empty both for another type of frame and for a WELCOME that does not decode; either way the
    // message names the type received.
    auto welcome = header.type == FrameType::kWelcome
                       ? decodeWelcome(payload.data(), payload.size())
                       : std::nullopt;
    if (!welcome)
        return finish(Reached::kRefused,
                      at + " answered HELLO with " + frameTypeName(header.type) + pidOf(r.pid));
    r.kind = Reached::kConnected;
    // std::make_unique cannot call the private constructor; this function can, as a friend. The
    // session socket now belongs to the Connection.
    r.connection = std::unique_ptr<Connection>(new Connection(std::move(fd), *welcome));
    return r;
}

// `refused` stays false for both no service and a silent one; only `error` tells those apart. On
// success `error` is not written.
std::unique_ptr<Connection> Connection::open(const Location& location, const std::string& program,
                                             int timeoutMs, std::string* error, bool* refused) {
    Reached r = reachService(location, program, timeoutMs);
    if (refused) *refused = r.kind == Reached::kRefused;
    if (r.kind != Reached::kConnected) *error = r.why;
    return std::move(r.connection);
}

std::unique_ptr<Channel> Connection::attach(int timeoutMs, std::string* error) {
    // Held until ATTACHED arrives, so that ATTACH frames from several threads do not mix on the
    // session socket. A second caller may therefore wait out the first one's time limit before its
    // own begins.
    std::lock_guard<std::mutex> lock(attachMutex_);
    Fd mine, theirs;
    if (!channelPair(&mine, &theirs)) {
        *error = std::string("cannot make a request channel: ") + std::strerror(errno);
        return nullptr;
    }
    const Bytes frame = encodeFrame(FrameType::kAttach, 0, {});
    const int fd = theirs.get();
    if (!sendAll(session_.get(), frame.data(), frame.size(), &fd, 1)) {
        *error = std::string("the service is gone: ") + std::strerror(errno);
        return nullptr;
    }
    // The sent message carries its own reference to the far end, so this copy can go, but only
    // after sending. If it stayed open here, the service closing its end would not show as the end
    // of the stream, and a read without a time limit would hang.
    theirs.reset();
    auto channel = std::make_unique<Channel>(std::move(mine));
    FrameAssembler frames;
    FrameHeader header;
    Bytes payload;
    // ATTACHED is the channel's first frame; the channel's own assembler reads the rest.
    Channel* c = channel.get();
    if (!readFrame(c->fd(), frames, timeoutMs, &header, &payload, error)) return nullptr;
    if (header.type != FrameType::kAttached) {
        *error = "the service did not take the request channel";
        return nullptr;
    }
    return channel;
}

}  // namespace hrx::service
