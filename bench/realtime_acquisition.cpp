// What a paced block acquisition in real time costs its host: the process's CPU time over the
// block's wall time, while HRXReadBlockAin waits for the block, beside a thread that wakes
// once a millisecond at the same time (what a FIFO's interrupt costs at least). Beside them,
// how the buffer's count grows meanwhile (the median time between changes, the longest time it
// stands still) and how late the block completes after its last sample's time.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "bench.h"

namespace {

uint64_t clockNs(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// A thread that runs `tick` at absolute deadlines `interval` apart until stopped or until
// `tick` returns false, and notes the CPU time it took itself (which the case takes off the
// process's) and the wall time it ran.
class Ticking {
public:
    template <typename Tick>
    Ticking(uint64_t interval, Tick tick)
        : thread_([this, interval, tick]() mutable {
              const uint64_t cpuStart = clockNs(CLOCK_THREAD_CPUTIME_ID);
              const uint64_t start = clockNs(CLOCK_MONOTONIC);
              uint64_t next = start;
              while (!stop_.load()) {
                  next += interval;
                  timespec deadline{static_cast<time_t>(next / 1'000'000'000u),
                                    static_cast<long>(next % 1'000'000'000u)};
                  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
                  if (!tick(clockNs(CLOCK_MONOTONIC))) break;
              }
              wall_ = clockNs(CLOCK_MONOTONIC) - start;
              cpu_ = clockNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
          }) {}
    void stop() {
        stop_.store(true);
        thread_.join();
    }
    uint64_t cpuNs() const { return cpu_; }
    double cpuShare() const { return wall_ ? static_cast<double>(cpu_) / wall_ : 0; }

private:
    std::atomic<bool> stop_{false};
    uint64_t cpu_ = 0;
    uint64_t wall_ = 0;
    std::thread thread_;  // last: starts when the rest is ready
};

// How a buffer's count grows, seen every 100 us from the first change to the last: the
// longest time it stood still, and the median time between changes (a change that a late
// wake-up of the watcher misses lengthens one interval, not the median).
struct CountGrowth {
    uint32_t last = 0;
    uint64_t changed = 0;
    std::vector<uint64_t> intervals;
    bool see(uint32_t count, uint64_t now, uint32_t samples) {
        if (count == last) return true;
        if (last != 0) intervals.push_back(now - changed);
        changed = now;
        last = count;
        return count < samples;
    }
    double longest() const {
        return intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
    }
    double median() {
        if (intervals.empty()) return 0;
        std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2,
                         intervals.end());
        return static_cast<double>(intervals[intervals.size() / 2]);
    }
};

// ADC0 channel 0, range 0, at `period` (23 us, the fastest for the range, or 25 us), one
// second's worth of samples at 25 us, in real time.
void RealTimeAcquisition(benchmark::State& state) {
    const auto period = static_cast<uint16_t>(state.range(0));
    const uint32_t samples = bench::smokeRun() ? 400 : 40'000;
    bench::FreshSimulator simulator;
    bench::PacedAdc paced(samples);
    if (!paced.ready(state)) return;
    HRXBUFFER* buffer = paced.buffer;
    for (auto _ : state) {
        CountGrowth growth;
        Ticking watch(100'000, [&](uint64_t now) {
            // The driver writes the count from its own thread.
            return growth.see(__atomic_load_n(&buffer->count, __ATOMIC_RELAXED), now, samples);
        });
        // The floor: what waking once a millisecond costs on this machine.
        Ticking floor(1'000'000, [](uint64_t) { return true; });
        const uint64_t cpuStart = clockNs(CLOCK_PROCESS_CPUTIME_ID);
        const uint64_t start = clockNs(CLOCK_MONOTONIC);
        const int32_t status =
            HRXReadBlockAin(&paced.adc.id, &paced.ain.d, 0, 0, 0, buffer, samples, period);
        const uint64_t end = clockNs(CLOCK_MONOTONIC);
        const uint64_t cpu = clockNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        watch.stop();
        floor.stop();
        if (status != HRX_OK || buffer->count != samples) {
            state.SkipWithError("HRXReadBlockAin failed");
            break;
        }
        const double wall = static_cast<double>(end - start);
        const double own = static_cast<double>(cpu) - static_cast<double>(watch.cpuNs()) -
                           static_cast<double>(floor.cpuNs());
        state.counters["cpu_share"] = std::max(0.0, own) / wall;
        state.counters["floor_cpu_share"] = floor.cpuShare();
        state.counters["still_ns"] = growth.longest();
        state.counters["interval_ns"] = growth.median();
        // A sample every `period` us: the last one is due samples x period after the start.
        state.counters["late_ns"] = wall - static_cast<double>(samples) * period * 1000.0;
        state.SetIterationTime(wall / 1e9);
    }
}
BENCHMARK(RealTimeAcquisition)
    ->Arg(23)
    ->Arg(25)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
