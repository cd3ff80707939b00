// Pending completion: a request that the simulated driver completes from its own thread, from
// issue to HRXWait returning, beside the two ways two threads hand a token back and forth: a
// mutex with condition variables, and a futex. The three are taken in turn, so that a busy
// moment of the machine falls on all of them alike.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

// ---- The library, beside its floors ----------------------------------------------------------

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<int64_t> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return static_cast<double>(values[values.size() / 2]);
}

// Each iteration takes one round trip of each kind, in an order that rotates: a port write
// made pending with no delay, which the simulator's thread completes as soon as it can and
// HRXWait sees when the completion reaches the record's event; a condition-variable
// ping-pong; a futex ping-pong. The figures are the medians of each kind.
void PendingCompletion(benchmark::State& state) {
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
    CondvarPingPong condvar;
    FutexPingPong futex;
    std::vector<int64_t> times[3];
    uint8_t value = 0;
    bool failed = false;
    auto library = [&] {
        failed = HRXWritePort(&port.d, value++) != HRX_IO_PENDING ||
                 HRXWait(&port.d, 0xFFFFFFFF) != HRX_OK;
    };
    uint64_t turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            const int kind = static_cast<int>((turn + k) % 3);
            const int64_t start = nowNs();
            if (kind == 0) {
                library();
            } else if (kind == 1) {
                condvar.roundTrip();
            } else {
                futex.roundTrip();
            }
            times[kind].push_back(nowNs() - start);
        }
        ++turn;
        if (failed) {
            state.SkipWithError("the pending write did not complete through HRXWait");
            break;
        }
    }
    state.counters["library_ns"] = median(times[0]);
    state.counters["condvar_ns"] = median(times[1]);
    state.counters["futex_ns"] = median(times[2]);
}
BENCHMARK(PendingCompletion)->UseRealTime();

}  // namespace
