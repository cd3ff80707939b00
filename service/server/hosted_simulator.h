// The simulated boards as the service hosts them: the simulator runs in the service process as
// the driver behind its own device namespace, and every client's open and request goes through
// the nine OS services there, so share modes hold across every client. The boards tell when
// each pending request ends, on the thread that ends it, so no thread waits for any of them; a
// client's wait is passed on to the simulator, which in the automatic virtual time runs the
// clock to that request's completion.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/server/hosted_boards.h"

namespace hrx::service {

class HostedSimulator final : public HostedBoards {
public:
    HostedSimulator();
    ~HostedSimulator() override;

    void setCompletions(Completions* completions) override;
    uint32_t open(const std::string& name, uint32_t access, uint32_t shareMode, uint32_t flags,
                  uint64_t* device) override;
    void close(uint64_t device) override;
    Result control(const Call& call) override;
    void waiting(PendingKey key) override;
    bool waitMayBlock() override;
    SimResult simCall(uint32_t client, uint16_t op, const uint8_t* args, std::size_t size) override;
    void clientGone(uint32_t client) override;
    bool simCallMayBlock(uint16_t op) override;
    void setInterruption(const std::atomic<bool>* stop) override;
    void whileStill(const std::function<void()>& f) override;
    std::string describe() override;

    // The seam for anything else in the service process that reads or changes the boards (the
    // panel): `change` calls the simulator's control interface (hrxsim.h) directly, as the
    // clients' controls do; what it switches (the clock) reaches the clients' waits.
    void withControls(const std::function<void()>& change);

private:
    struct Pending;
    // Keeps the simulator from hearing of this process's own waits (after a control that may
    // have asked for them).
    void quietWaits();
    // A request the boards ended, on the thread that ended it.
    static void requestEnded(void* self, void* event, bool delivered);
    void ended(void* event, bool delivered);
    void closeEndedEvents();

    std::mutex mutex_;  // below
    Completions* completions_ = nullptr;
    // By the event each request started with, which the boards name when it ends.
    std::unordered_map<void*, std::unique_ptr<Pending>> pending_;
    std::unordered_map<PendingKey, void*> events_;  // the event of each pending request
    // Requests whose device was closed that the boards may still hold: their key, by event.
    std::unordered_map<void*, PendingKey> abandoned_;
    // The event of the request being issued now, and whether it ended meanwhile.
    void* issuing_ = nullptr;
    bool issuingEnded_ = false;
    bool issuingDelivered_ = false;
    // Events of requests that ended, closed (or used again) on the loop thread.
    std::vector<void*> endedEvents_;
    // The record (with its event and reply storage) of the last request answered at once,
    // for the next one: a request that does not go pending creates and frees nothing. Only
    // control() uses it, which the loop thread alone calls.
    std::unique_ptr<Pending> spare_;
};

}  // namespace hrx::service
