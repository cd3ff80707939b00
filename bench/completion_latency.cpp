// Pending completion: a request that the simulated driver completes from its own thread, from
// issue to HRXWait returning, beside the two ways two threads hand a token back and forth: a
// mutex with condition variables, and a futex.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bench.h"

namespace {

// ---- Floors ----------------------------------------------------------------------------------

// One round trip per iteration: this thread passes the token, the partner passes it back.
class CondvarPingPong {
public:
    CondvarPingPong() : partner_([this] { serve(); }) {}
    ~CondvarPingPong() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        toPartner_.notify_one();
        partner_.join();
    }
    void roundTrip() {
        std::unique_lock<std::mutex> lock(mutex_);
        atPartner_ = true;
        toPartner_.notify_one();
        back_.wait(lock, [this] { return !atPartner_; });
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            toPartner_.wait(lock, [this] { return atPartner_ || stop_; });
            if (stop_) return;
            atPartner_ = false;
            back_.notify_one();
        }
    }
    std::mutex mutex_;
    std::condition_variable toPartner_;
    std::condition_variable back_;
    bool atPartner_ = false;
    bool stop_ = false;
    std::thread partner_;  // last: starts when the rest is ready
};

void FloorCondvarPingPong(benchmark::State& state) {
    CondvarPingPong pingPong;
    for (auto _ : state) pingPong.roundTrip();
}
BENCHMARK(FloorCondvarPingPong)->UseRealTime();

long futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value,
                   nullptr, nullptr, 0);
}

// The token is one word: 1 while the partner holds it, 0 while this thread does, 2 to stop.
class FutexPingPong {
public:
    FutexPingPong() : partner_([this] { serve(); }) {}
    ~FutexPingPong() {
        token_.store(2, std::memory_order_release);
        futex(&token_, FUTEX_WAKE, 1);
        partner_.join();
    }
    void roundTrip() {
        token_.store(1, std::memory_order_release);
        futex(&token_, FUTEX_WAKE, 1);
        while (token_.load(std::memory_order_acquire) == 1) futex(&token_, FUTEX_WAIT, 1);
    }

private:
    void serve() {
        for (;;) {
            uint32_t value = token_.load(std::memory_order_acquire);
            if (value == 2) return;
            if (value == 0) {
                futex(&token_, FUTEX_WAIT, 0);
                continue;
            }
            token_.store(0, std::memory_order_release);
            futex(&token_, FUTEX_WAKE, 1);
        }
    }
    std::atomic<uint32_t> token_{0};
    std::thread partner_;
};

void FloorFutexPingPong(benchmark::State& state) {
    FutexPingPong pingPong;
    for (auto _ : state) pingPong.roundTrip();
}
BENCHMARK(FloorFutexPingPong)->UseRealTime();

// ---- The library -----------------------------------------------------------------------------

// Port writes made pending with no delay: the simulator's thread completes each one as soon as
// it can, and HRXWait returns when the completion has reached the record's event.
void PendingWritePort(benchmark::State& state) {
    bench::FreshSimulator simulator;
    bench::Board pio(HRX_BOARD_PIO, 0);
    if (!bench::check(state, pio.status, HRX_OK, "HRXGetBoardId failed") ||
        !bench::check(state, HRXInit8255Modes(&pio.id, 0, 0, 1, 0, 3), HRX_OK,
                      "HRXInit8255Modes failed")) {
        return;
    }
    bench::Device port(pio, HRX_DEVICE_8255, 0, 0);
    if (!bench::check(state, port.status, HRX_OK, "HRXOpen failed")) return;
    hrxsim_set_completion(HRXSIM_REQ_PORT_WRITE, HRXSIM_COMPLETE_PENDING, 0);
    uint8_t value = 0;
    for (auto _ : state) {
        if (HRXWritePort(&port.d, value++) != HRX_IO_PENDING) {
            state.SkipWithError("HRXWritePort did not go pending");
            break;
        }
        if (HRXWait(&port.d, 0xFFFFFFFF) != HRX_OK) {
            state.SkipWithError("HRXWait failed");
            break;
        }
    }
}
BENCHMARK(PendingWritePort)->UseRealTime();

}  // namespace
