// The boards' answers to control requests. A handler checks a request against the device and
// its state and returns a plan: refuse it, or carry it out (`finish`) at once or after a
// time, possibly with progressive work before (block acquisition). The simulator decides
// when the plan runs (natural completion, or the completion mode chosen for the kind). Each
// control code has one row of layout (requests.cpp); each device kind answers in a file of its
// own (base_, port_, analog_, pacer_ and watchdog_requests.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "board.h"
#include "contract/win32_errors.h"
#include "platform/win32_api.h"
#include "wire_format.h"

namespace hrx::sim {

struct Outcome {
    DWORD error = 0;  // nonzero: the request fails with this OS error
    Bytes reply;
};

struct Plan {
    DWORD refusal = 0;      // nonzero: refused at once with this OS error
    bool pending = false;   // completes later by nature
    uint64_t duration = 0;  // natural time until completion
    std::function<Outcome(uint64_t now)> finish;
    // Progressive work: carries out what is due up to `upTo` and returns when more is due
    // (Timeline::kNever when done). `firstStep` is when it is first due.
    std::function<uint64_t(uint64_t upTo)> step;
    uint64_t firstStep = 0;
    // Called at `now` when the request is abandoned before it completes (its device was
    // closed): the work it started stops, and what it held is free at once.
    std::function<void(uint64_t now)> abandon;
    // A request that the board completes itself (pacer block I/O): called with the request's
    // pending id instead of any completion mode; the board later calls Engine::complete.
    std::function<void(uint64_t id)> start;

    static Plan refuse(DWORD error) {
        Plan p;
        p.refusal = error;
        return p;
    }
    static Plan reply(Bytes bytes) {
        Plan p;
        p.finish = [bytes = std::move(bytes)](uint64_t) { return Outcome{0, bytes}; };
        return p;
    }
    static Plan status(uint32_t word) { return reply(statusReply(word)); }
};

// What the boards ask of the simulator that runs them. Called with the simulator's lock held.
class Engine {
public:
    // The pacer interrupt was enabled (again): ticks start from `board.pacer.enabledAt`.
    virtual void pacerEnabled(Board& board) = 0;
    // It was disabled: no more ticks; outstanding transfers are ended.
    virtual void pacerDisabled(Board& board, uint64_t now) = 0;
    // Completes a request that a plan's `start` took over.
    virtual void complete(uint64_t id, const Outcome& outcome, uint64_t now) = 0;

protected:
    ~Engine() = default;
};

// What a control code is, before a device looks at it: the request kind that completion
// modes, faults and the trace go by, the fixed sizes of the request and of the reply area it
// needs, and the size of its reply (for an answer injected as a fault: a status word fills
// the start of it).
struct RequestLayout {
    DWORD code;
    int kind;         // HRXSIM_REQ_
    DWORD inSize;     // a shorter request is refused (0: nothing to check)
    DWORD outSize;    // a smaller reply area is refused (0: nothing to check)
    DWORD replySize;  // at most the caller's reply area
};

// The layout of `code` on `device`; a code the table does not know has kind HRXSIM_REQ_OTHER.
const RequestLayout& requestLayout(const Device& device, DWORD code);

struct RequestContext {
    Engine& engine;
    Device& device;
    const RequestLayout& layout;
    DWORD code;
    const uint8_t* in;
    DWORD inSize;
    DWORD outSize;
    uint64_t now;
    const std::vector<Board*>& boards;  // the installed boards, in discovery order
};

// A request shorter than its layout, or a reply area smaller: the refusal, else 0.
DWORD layoutRefusal(const RequestContext& context);
// The little-endian word at `offset` of the request.
inline uint32_t requestWord(const RequestContext& context, DWORD offset) {
    return readLe32(context.in + offset);
}

// The device's answer: by device kind, one file each.
Plan handleRequest(const RequestContext& context);
Plan handleBase(const RequestContext& context);
Plan handlePort(const RequestContext& context, DigitalPort& port);
Plan handleAnalogInput(const RequestContext& context);
Plan handleAnalogOutput(const RequestContext& context);
Plan handleCounter(const RequestContext& context);
Plan handleWatchdog(const RequestContext& context);

}  // namespace hrx::sim
