// The simulated boards hosted by the service, reached through the nine OS services of the
// service process.
#include "service/server/hosted_simulator.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "contract/completion_status.h"
#include "hrxsim.h"
#include "platform/driver.h"
#include "platform/win32_api.h"
#include "service/server/sim_calls.h"
#include "sim/install.h"
#include "sim/requester.h"
#include "sim/simulator.h"

namespace hrx::service {

namespace {

HANDLE handleOf(uint64_t device) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(device));
}

// The OS error the client's driver completes its request with: the Win32 error of the status
// the platform kept in the block.
uint32_t osErrorOf(const OVERLAPPED& overlapped) {
    return hrx::contract::osErrorOfStatus(static_cast<uint32_t>(overlapped.Internal));
}

}  // namespace

struct HostedSimulator::Pending {
    PendingKey key = 0;
    HANDLE device = nullptr;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    Bytes reply;  // the platform writes the reply here when the request completes
};

HostedSimulator::HostedSimulator() {
    // The boards are this process's own driver: the service never looks for a service.
    hrx::sim::installSimulator();
    hrx::sim::tellWhenRequestsEnd(&HostedSimulator::requestEnded, this);
    quietWaits();
}

HostedSimulator::~HostedSimulator() {
    hrx::sim::tellWhenRequestsEnd(nullptr, nullptr);
    closeEndedEvents();
    if (spare_) CloseHandle(spare_->event);
}

void HostedSimulator::setCompletions(Completions* completions) {
    std::lock_guard<std::mutex> lock(mutex_);
    completions_ = completions;
}

uint32_t HostedSimulator::open(const std::string& name, uint32_t access, uint32_t shareMode,
                               uint32_t, uint64_t* device) {
    // Always overlapped here: the service answers at once and completes later, whatever the
    // client's own handle is.
    HANDLE handle = CreateFileA(name.c_str(), access, shareMode, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    *device = reinterpret_cast<uintptr_t>(handle);
    return 0;
}

void HostedSimulator::close(uint64_t device) {
    HANDLE handle = handleOf(device);
    // After the close the platform writes nothing more for its requests. The boards may still
    // be at work on them (when another handle keeps the device open): they are released when
    // the boards end them, or here when the close ended them.
    CloseHandle(handle);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second->device != handle) {
            ++it;
            continue;
        }
        abandoned_[it->first] = it->second->key;
        events_.erase(it->second->key);
        it = pending_.erase(it);
    }
}

void HostedSimulator::closeEndedEvents() {
    std::vector<void*> events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events.swap(endedEvents_);
    }
    for (void* event : events) CloseHandle(event);
}

HostedBoards::Result HostedSimulator::control(const Call& call) {
    // Requests come from one thread (the loop's), so the spare record needs no lock.
    std::unique_ptr<Pending> pending = std::move(spare_);
    if (!pending) {
        closeEndedEvents();
        pending = std::make_unique<Pending>();
        pending->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!pending->event) return {AnswerKind::kRefused, GetLastError(), 0};
    }
    pending->key = call.key;
    pending->device = handleOf(call.device);
    pending->reply.assign(call.outSize, 0);
    // The request resets the event as it starts.
    pending->overlapped = OVERLAPPED{};
    pending->overlapped.hEvent = pending->event;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        issuing_ = pending->event;
        issuingEnded_ = false;
    }
    DWORD returned = 0;
    // The trace names the client: the request reaches the boards on this thread.
    hrx::sim::setRequester(sessionOf(call.key));
    const BOOL done =
        DeviceIoControl(pending->device, call.code, const_cast<uint8_t*>(call.in), call.inSize,
                        pending->reply.data(), call.outSize, &returned, &pending->overlapped);
    const DWORD error = done ? 0 : GetLastError();
    hrx::sim::setRequester(0);
    std::lock_guard<std::mutex> lock(mutex_);
    issuing_ = nullptr;
    if (done || error != ERROR_IO_PENDING) {
        const uint32_t bytes = done ? std::min<uint32_t>(returned, call.outSize) : 0;
        if (bytes) std::memcpy(call.out, pending->reply.data(), bytes);
        spare_ = std::move(pending);
        if (!done) return {AnswerKind::kRefused, error, 0};
        return {AnswerKind::kDone, 0, bytes};
    }
    if (issuingEnded_) {
        // It ended before the call returned (the boards completed it at once on another
        // thread): handed on now, after the answer that it is pending.
        if (issuingDelivered_ && completions_) {
            const auto bytes = static_cast<uint32_t>(
                std::min<uintptr_t>(pending->overlapped.InternalHigh, pending->reply.size()));
            completions_->complete(call.key, pending->reply.data(), bytes,
                                   osErrorOf(pending->overlapped));
        }
        spare_ = std::move(pending);
        return {AnswerKind::kPending, 0, 0};
    }
    events_[call.key] = pending->event;
    HANDLE event = pending->event;
    pending_[event] = std::move(pending);
    return {AnswerKind::kPending, 0, 0};
}

void HostedSimulator::requestEnded(void* self, void* event, bool delivered) {
    static_cast<HostedSimulator*>(self)->ended(event, delivered);
}

void HostedSimulator::ended(void* event, bool delivered) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event == issuing_) {
        issuingEnded_ = true;
        issuingDelivered_ = delivered;
        return;
    }
    auto found = pending_.find(event);
    if (found != pending_.end()) {
        const Pending& p = *found->second;
        if (completions_) {
            // The platform wrote the reply and the outcome on this thread, before telling.
            if (delivered) {
                const auto bytes = static_cast<uint32_t>(
                    std::min<uintptr_t>(p.overlapped.InternalHigh, p.reply.size()));
                completions_->complete(p.key, p.reply.data(), bytes, osErrorOf(p.overlapped));
            } else {
                completions_->released(p.key);
            }
        }
        events_.erase(p.key);
        pending_.erase(found);
        endedEvents_.push_back(event);
        return;
    }
    auto abandoned = abandoned_.find(event);
    if (abandoned == abandoned_.end()) return;  // not a client's request
    if (completions_) completions_->released(abandoned->second);
    abandoned_.erase(abandoned);
    endedEvents_.push_back(event);
}

void HostedSimulator::waiting(PendingKey key) {
    HANDLE event = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = events_.find(key);
        if (found == events_.end()) return;
        event = found->second;
    }
    // The simulator learns of the wait as it would of its own caller's: in the automatic
    // virtual time it runs the clock to the request's completion. It only compares the handle
    // with its requests' events, so one that ended meanwhile does no harm.
    hrx::sim::Simulator::instance().callerWaits(event);
}

bool HostedSimulator::waitMayBlock() {
    // Any wait may run the clock; the simulator tells at once when it does not.
    return true;
}

SimResult HostedSimulator::simCall(uint32_t client, uint16_t op, const uint8_t* args,
                                   std::size_t size) {
    // The control interface may be called from any thread; the trace's controls act on the
    // trace of the client named on it.
    hrx::sim::setRequester(client);
    SimResult result = runSimCall(op, args, size);
    hrx::sim::setRequester(0);
    quietWaits();
    return result;
}

void HostedSimulator::clientGone(uint32_t client) {
    hrx::sim::forgetRequester(client);
}

bool HostedSimulator::simCallMayBlock(uint16_t op) {
    return simCallBlocks(op);
}

void HostedSimulator::setInterruption(const std::atomic<bool>* stop) {
    hrx::sim::setInterruption(stop);
}

void HostedSimulator::whileStill(const std::function<void()>& f) {
    hrx::sim::withBoardsStill(f);
}

void HostedSimulator::withControls(const std::function<void()>& change) {
    change();
    quietWaits();
}

void HostedSimulator::quietWaits() {
    // The automatic virtual time asks to be told of every wait in this process; the service's
    // own waits must not run the clock, a client's wait does (above).
    hrx::driver::tellWhenCallersWait(&hrx::sim::Simulator::instance(), false);
}

std::string HostedSimulator::describe() {
    std::string text;
    const int size = hrxsim_get_boards(nullptr, 0);
    std::string boards(static_cast<std::size_t>(size > 0 ? size : 0) + 1, '\0');
    hrxsim_get_boards(boards.data(), boards.size());
    boards.resize(std::strlen(boards.c_str()));
    std::size_t start = 0;
    while (start < boards.size()) {
        std::size_t comma = boards.find(',', start);
        if (comma == std::string::npos) comma = boards.size();
        text += "  " + boards.substr(start, comma - start) + "\n";
        start = comma + 1;
    }
    if (text.empty()) text = "  (none)\n";
    text = "boards:\n" + text;
    static const char* const kClocks[] = {"real time", "virtual time (advanced by hand)",
                                          "virtual time (automatic)"};
    const int mode = hrxsim_time_mode();
    char now[64];
    std::snprintf(now, sizeof now, ", at %.6f s", static_cast<double>(hrxsim_now_ns()) * 1e-9);
    text += std::string("clock: ") + (mode >= 0 && mode <= 2 ? kClocks[mode] : "?") + now + "\n";
    text += hrxsim_trace_is_on() ? "trace (the front panel's): on, " +
                                       std::to_string(hrxsim_trace_count()) + " requests kept\n"
                                 : std::string("trace (the front panel's): off\n");
    const auto inputs = hrx::sim::Simulator::instance().describeInputs();
    text += "inputs:\n";
    for (const std::string& line : inputs) text += "  " + line + "\n";
    if (inputs.empty()) text += "  (none: every line low, every signal 0 V, no wires)\n";
    return text;
}

}  // namespace hrx::service
