// What a paced block acquisition in real time costs its host: the process's CPU time over the
// block's wall time, while HRXReadBlockAin waits for the block. Beside it, how the buffer's
// count grows meanwhile (the longest time it stands still) and how late the block completes
// after its last sample's time.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "bench.h"

namespace {

uint64_t clockNs(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// Watches a buffer's count from its own thread every 100 us until stopped: the longest time
// between two changes of the count while the block runs, and the CPU time this watching took
// (which the case takes off the process's).
class CountWatch {
public:
    explicit CountWatch(const HRXBUFFER* buffer, uint32_t samples)
        : buffer_(buffer), samples_(samples), thread_([this] { watch(); }) {}
    void stop() {
        stop_.store(true);
        thread_.join();
    }
    uint64_t longestStillNs() const { return longest_; }
    uint64_t ownCpuNs() const { return cpu_; }

private:
    void watch() {
        const uint64_t cpuStart = clockNs(CLOCK_THREAD_CPUTIME_ID);
        uint32_t last = 0;
        uint64_t changed = 0;
        uint64_t next = clockNs(CLOCK_MONOTONIC);
        while (!stop_.load()) {
            next += 100'000;
            timespec deadline{static_cast<time_t>(next / 1'000'000'000u),
                              static_cast<long>(next % 1'000'000'000u)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
            // The driver writes the count from its own thread.
            const uint32_t count = __atomic_load_n(&buffer_->count, __ATOMIC_RELAXED);
            const uint64_t now = clockNs(CLOCK_MONOTONIC);
            if (count == last) continue;
            // From the first sample to the last: before and after the block the count stands.
            if (last != 0) longest_ = std::max(longest_, now - changed);
            changed = now;
            last = count;
            if (count >= samples_) break;
        }
        cpu_ = clockNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    }

    const HRXBUFFER* buffer_;
    const uint32_t samples_;
    std::atomic<bool> stop_{false};
    uint64_t longest_ = 0;
    uint64_t cpu_ = 0;
    std::thread thread_;  // last: starts when the rest is ready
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
        CountWatch watch(buffer, samples);
        const uint64_t cpuStart = clockNs(CLOCK_PROCESS_CPUTIME_ID);
        const uint64_t start = clockNs(CLOCK_MONOTONIC);
        const int32_t status =
            HRXReadBlockAin(&paced.adc.id, &paced.ain.d, 0, 0, 0, buffer, samples, period);
        const uint64_t end = clockNs(CLOCK_MONOTONIC);
        const uint64_t cpu = clockNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        watch.stop();
        if (status != HRX_OK || buffer->count != samples) {
            state.SkipWithError("HRXReadBlockAin failed");
            break;
        }
        const double wall = static_cast<double>(end - start);
        const double own = static_cast<double>(cpu) - static_cast<double>(watch.ownCpuNs());
        state.counters["cpu_share"] = std::max(0.0, own) / wall;
        state.counters["still_ns"] = static_cast<double>(watch.longestStillNs());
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
