// A client's connection to the service: the session connection (HELLO, then the service's
// completions and notices) and request channels, each carrying one request at a time and its
// answer. Blocking calls with a time limit, for the tool's commands and the client driver.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/wire/location.h"
#include "service/wire/protocol.h"
#include "service/wire/transport.h"

namespace hrx::service {

// One request channel: a socket pair whose far end went to the service with ATTACH.
class Channel {
public:
    explicit Channel(Fd fd) : fd_(std::move(fd)) {}
    // Sends one request and reads its answer, which must be of type `answerType` with the
    // request's tag. `fds` travel with the request. nullopt with `error` when the service is
    // gone, answers out of turn, or takes longer than `timeoutMs` (-1: no limit).
    std::optional<Bytes> call(FrameType type, const Bytes& payload, FrameType answerType,
                              int timeoutMs, std::string* error, const int* fds = nullptr,
                              int fdCount = 0);
    // The same with the request written in place, in storage the channel keeps: begin()
    // gives the frame with its header written, the caller writes the payload after it
    // (Writer), and exchange() sends it. The answer's payload stays valid until the next
    // request on the channel.
    Bytes& begin(FrameType type);
    bool exchange(FrameType answerType, int timeoutMs, std::string* error,
                  FrameAssembler::Frame* answer, const int* fds = nullptr, int fdCount = 0);
    int fd() const { return fd_.get(); }

private:
    Fd fd_;
    FrameAssembler frames_;
    Bytes request_;
    FrameType requestType_{};
    uint32_t tag_ = 0;
};

// Reads the next whole frame from a blocking socket within `timeoutMs` (-1: no limit):
// false with `error` at the end of the stream, on a malformed frame or on the time limit.
bool readFrame(int fd, FrameAssembler& frames, int timeoutMs, FrameHeader* header, Bytes* payload,
               std::string* error);
// The same, the frame left in the assembler: valid until the next read from it.
bool readFrame(int fd, FrameAssembler& frames, int timeoutMs, FrameAssembler::Frame* frame,
               std::string* error);

class Connection;

// What a look for the service at a location found.
struct Reached {
    enum Kind {
        kConnected,  // it answered HELLO with WELCOME: `connection`
        kNone,       // no service there: no socket, a stale one nobody listens on, or none wanted
        kRefused,    // one is there and refused this program (full, another user's, another
                     // protocol version or pointer width, stopping)
        kSilent,     // one is there (its lock is held) and did not answer in time
    };
    Kind kind = kNone;
    // kRefused, kSilent: the reason, naming the socket and the service's pid where known ("the
    // simulator service at PATH refused: 256 clients already (service pid 4242)"); kNone: what
    // was found instead.
    std::string why;
    pid_t pid = 0;  // the service's process, 0 when not known
    std::unique_ptr<Connection> connection;
};

// Connects to the service at `location` and says HELLO, all within `timeoutMs`.
Reached reachService(const Location& location, const std::string& program, int timeoutMs);

class Connection {
public:
    // Connects and says HELLO. nullopt with `error` when no service answers at the location;
    // `refused` is set (with the service's message in `error`) when one answered and refused.
    static std::unique_ptr<Connection> open(const Location& location, const std::string& program,
                                            int timeoutMs, std::string* error,
                                            bool* refused = nullptr);

    // A new request channel of this session.
    std::unique_ptr<Channel> attach(int timeoutMs, std::string* error);

    int sessionFd() const { return session_.get(); }
    const Welcome& welcome() const { return welcome_; }

private:
    friend Reached reachService(const Location&, const std::string&, int);
    Connection(Fd session, Welcome welcome) : session_(std::move(session)), welcome_(welcome) {}
    Fd session_;
    Welcome welcome_;
    std::mutex attachMutex_;
};

}  // namespace hrx::service
