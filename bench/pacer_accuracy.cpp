// Pacer accuracy in real time: how late the simulated pacer's ticks come (mean, 99th
// percentile, worst) and whether the schedule drifts, beside a thread that sleeps to absolute
// deadlines with clock_nanosleep at the same period.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench.h"

namespace {

uint64_t monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

int tickCount() {
    return bench::smokeRun() ? 20 : 3000;
}

// Lateness figures of one run of ticks: `lateness[i]` is how long after its due time tick i
// was seen. Drift compares the late end of the run with its start: an absolute schedule
// keeps it near zero whatever the lateness, a schedule that counts each period from the last
// tick adds the lateness up.
void reportLateness(benchmark::State& state, std::vector<int64_t> lateness) {
    if (lateness.empty()) return;
    const std::size_t n = lateness.size();
    const std::size_t edge = std::max<std::size_t>(1, n / 10);
    auto median = [](std::vector<int64_t> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    const int64_t first = median({lateness.begin(), lateness.begin() + edge});
    const int64_t last = median({lateness.end() - edge, lateness.end()});
    double sum = 0;
    for (int64_t value : lateness) sum += static_cast<double>(value);
    std::sort(lateness.begin(), lateness.end());
    const std::size_t p99 = std::min(n - 1, (n * 99 + 99) / 100 - 1);
    state.counters["mean_ns"] = sum / static_cast<double>(n);
    state.counters["p99_ns"] = static_cast<double>(lateness[p99]);
    state.counters["max_ns"] = static_cast<double>(lateness.back());
    state.counters["drift_ns"] = static_cast<double>(last - first);
    state.counters["ticks"] = static_cast<double>(n);
}

// ---- Floor -----------------------------------------------------------------------------------

// Sleeps to deadline k * period after the start and notes how late each wake-up is.
void FloorAbsoluteSleep(benchmark::State& state) {
    const uint64_t period = static_cast<uint64_t>(state.range(0));
    std::vector<int64_t> lateness;
    for (auto _ : state) {
        lateness.assign(static_cast<std::size_t>(tickCount()), 0);
        const uint64_t start = monotonicNs();
        for (std::size_t k = 0; k < lateness.size(); ++k) {
            const uint64_t due = start + (k + 1) * period;
            timespec deadline{static_cast<time_t>(due / 1'000'000'000u),
                              static_cast<long>(due % 1'000'000'000u)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
            }
            lateness[k] = static_cast<int64_t>(monotonicNs() - due);
        }
    }
    reportLateness(state, std::move(lateness));
}
BENCHMARK(FloorAbsoluteSleep)
    ->Arg(1'000'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
