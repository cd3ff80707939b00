// The boards a service hosts, as its sessions reach them: opening device names (with the share
// modes across every client), control requests answered at once or later, the caller's wait
// for a pending request, and the simulator's controls. The service calls them from its loop
// thread, and the ones that may run time (a wait in the automatic virtual time, an advance)
// from its time thread; completions may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "service/wire/protocol.h"

namespace hrx::service {

// The service's key of one pending request, for its completion: the client's session in the
// high half, the service's own serial number of the request in that session in the low half
// (a client may use its number for the request again once it has abandoned it).
using PendingKey = uint64_t;
inline PendingKey keyOf(uint32_t session, uint32_t request) {
    return static_cast<uint64_t>(session) << 32 | request;
}
inline uint32_t sessionOf(PendingKey key) {
    return static_cast<uint32_t>(key >> 32);
}

class Completions {
public:
    virtual ~Completions() = default;
    // A pending request finished: its reply (at most the request's reply area) and OS error.
    // The boards write nothing more into its buffers. From any thread.
    virtual void complete(PendingKey key, const uint8_t* reply, uint32_t bytes, uint32_t error) = 0;
    // The boards are done with a request whose device was closed before it completed: nothing
    // more is written into its buffers. From any thread, also within close().
    virtual void released(PendingKey key) = 0;
};

class HostedBoards {
public:
    virtual ~HostedBoards() = default;

    // Where completions go; set once before the first request.
    virtual void setCompletions(Completions* completions) = 0;

    // Opens a device name for a client: 0 and the device, or the OS error (2 no such name, 32
    // opened with share mode 0 by someone, or now asked so while it is open).
    virtual uint32_t open(const std::string& name, uint32_t access, uint32_t shareMode,
                          uint32_t flags, uint64_t* device) = 0;
    // Closes an open device: requests still pending on it are abandoned (no completion; each
    // is released once the boards are done with it).
    virtual void close(uint64_t device) = 0;

    struct Call {
        uint64_t device;
        uint32_t code;
        const uint8_t* in;
        uint32_t inSize;
        uint8_t* out;  // zero-filled, outSize bytes
        uint32_t outSize;
        bool overlapped;
        bool synchronous;
        PendingKey key;  // for a completion later
    };
    struct Result {
        AnswerKind kind;
        uint32_t error;  // kRefused
        uint32_t bytes;  // kDone: reply bytes in out
    };
    virtual Result control(const Call& call) = 0;

    // The client is waiting for the pending request `key`. May run time (waitMayBlock): in the
    // automatic virtual time it runs the clock to the request's completion. What it completes
    // reaches the completions before it returns.
    virtual void waiting(PendingKey key) = 0;
    virtual bool waitMayBlock() = 0;

    // The simulator's controls: op and argument bytes in, result and reply bytes out, on
    // behalf of `client` (the session; the controls of the trace act on the client's own).
    // What an op completes reaches the completions before it returns.
    virtual SimResult simCall(uint32_t client, uint16_t op, const uint8_t* args,
                              std::size_t size) = 0;
    // The client's session ended: what the boards kept for it alone (its trace) goes.
    virtual void clientGone(uint32_t client) = 0;
    virtual bool simCallMayBlock(uint16_t op) = 0;

    // Time that waiting() or simCall() runs on this thread from now on stops at the next event
    // once `*stop` is true (null: never early).
    virtual void setInterruption(const std::atomic<bool>* stop) = 0;

    // Runs `f` while the boards write into no buffer.
    virtual void whileStill(const std::function<void()>& f) = 0;

    // For the service's status: the installed boards one line each, the clock, the trace, and
    // what drives the inputs (lines, wires, signals).
    virtual std::string describe() = 0;
};

}  // namespace hrx::service
