// The simulated boards as the service hosts them: the simulator runs in the service process as
// the driver behind its own device namespace, and every client's open and request goes through
// the nine OS services there, so share modes hold across every client. Pending requests are
// watched on service threads; a client's wait is passed on to the simulator, which in the
// automatic virtual time runs the clock to that request's completion.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/boards.h"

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
    std::string describe() override;
    bool idle() override;

    // The seam for anything else in the service process that reads or changes the boards (the
    // panel): `change` calls the simulator's control interface (hrxsim.h) directly, as the
    // clients' controls do; what it switches (the clock) reaches the clients' waits.
    void withControls(const std::function<void()>& change);

private:
    struct Pending;
    // Keeps the simulator from hearing of this process's own waits (after a control that may
    // have asked for them).
    void quietWaits();
    void watch(std::shared_ptr<Pending> pending);
    // Returns once every request that has completed is handed to the completions: what a
    // control or a wait completed goes out before its own answer.
    void settle();

    std::mutex mutex_;  // below
    std::condition_variable settled_;
    Completions* completions_ = nullptr;
    std::map<PendingKey, std::shared_ptr<Pending>> pending_;
    // The record (with its event and reply storage) of the last request answered at once,
    // for the next one: a request that does not go pending creates and frees nothing. Only
    // control() uses it, which the loop thread alone calls.
    std::shared_ptr<Pending> spare_;
    class Watchers;
    std::unique_ptr<Watchers> watchers_;
};

}  // namespace hrx::service
