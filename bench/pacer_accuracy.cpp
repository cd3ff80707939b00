// Pacer accuracy in real time: how late the simulated pacer's ticks come (mean, 99th
// percentile, worst) and whether the schedule drifts, beside a thread that sleeps to absolute
// deadlines with clock_nanosleep at the same period.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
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
// was seen. Drift is how far the run's late end moved against its start: the slope of the
// lateness over the tick number, fitted to the ticks up to the 90th percentile (a hiccup and
// the late ticks it leaves behind say nothing about the schedule), times the run's length. An
// absolute schedule keeps it near zero however late single ticks are; a schedule that counts
// each period from the tick before adds the lateness up.
void reportLateness(benchmark::State& state, const std::string& prefix,
                    std::vector<int64_t> lateness) {
    if (lateness.empty()) return;
    const std::size_t n = lateness.size();
    std::vector<int64_t> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    const int64_t ordinary = sorted[n * 9 / 10];
    double count = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += static_cast<double>(lateness[i]);
        if (lateness[i] > ordinary) continue;
        const double x = static_cast<double>(i), y = static_cast<double>(lateness[i]);
        count += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double spread = count * sxx - sx * sx;
    const double slope = spread > 0 ? (count * sxy - sx * sy) / spread : 0;
    const std::size_t p99 = std::min(n - 1, (n * 99 + 99) / 100 - 1);
    state.counters[prefix + "mean_ns"] = sum / static_cast<double>(n);
    state.counters[prefix + "p99_ns"] = static_cast<double>(sorted[p99]);
    state.counters[prefix + "max_ns"] = static_cast<double>(sorted.back());
    state.counters[prefix + "drift_ns"] = slope * static_cast<double>(n - 1);
    state.counters[prefix + "ticks"] = static_cast<double>(n);
}

// ---- Floor -----------------------------------------------------------------------------------

// Sleeps to the absolute deadlines start + (k + 1/2) periods with clock_nanosleep and notes how
// late each wake-up is: the pacer's floor, run beside it in the same time so that both see
// the same machine, half a period out of step with its ticks.
std::vector<int64_t> sleepToDeadlines(uint64_t start, uint64_t period, std::size_t ticks) {
    std::vector<int64_t> lateness(ticks);
    for (std::size_t k = 0; k < ticks; ++k) {
        const uint64_t due = start + (k + 1) * period - period / 2;
        timespec deadline{static_cast<time_t>(due / 1'000'000'000u),
                          static_cast<long>(due % 1'000'000'000u)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
        }
        lateness[k] = static_cast<int64_t>(monotonicNs() - due);
    }
    return lateness;
}

// ---- The library -----------------------------------------------------------------------------

// PIO0's pacer in real time: 1 ms through HRXStartPacer, 100 us (which the library's
// millisecond periods cannot give) through the simulator's control. The simulator notes how
// late its thread carried out each tick; this thread only sleeps meanwhile, and another runs
// the floor's deadlines over the same time. Figures floor_*: the floor's.
void PacerTicks(benchmark::State& state) {
    const uint64_t period = static_cast<uint64_t>(state.range(0));
    const auto ticks = static_cast<std::size_t>(tickCount());
    bench::FreshSimulator simulator;
    bench::Board pio(HRX_BOARD_PIO, 0);
    if (!bench::check(state, pio.status, HRX_OK, "HRXGetBoardId failed") ||
        !bench::check(state, HRXInitPacer(&pio.id), HRX_OK, "HRXInitPacer failed")) {
        return;
    }
    std::vector<int64_t> lateness(ticks);
    for (auto _ : state) {
        const int32_t started =
            period == 1'000'000 ? HRXStartPacer(&pio.id, 1)
                                : hrxsim_start_pacer("PIO0", static_cast<uint32_t>(period / 250));
        if (started != 0) {
            state.SkipWithError("the pacer did not start");
            break;
        }
        std::vector<int64_t> floorLateness;
        std::thread floorLoop(
            [&] { floorLateness = sleepToDeadlines(monotonicNs(), period, ticks); });
        std::this_thread::sleep_for(std::chrono::nanoseconds(ticks * period));
        floorLoop.join();
        reportLateness(state, "floor_", std::move(floorLateness));
        HRXSIM_PACER_STATE pacer{};
        while (hrxsim_get_pacer("PIO0", &pacer) == HRXSIM_OK && pacer.ticks < ticks) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(period));
        }
        // The ring holds the last 4096 ticks since the start: here all of them, from tick 1.
        std::vector<int64_t> kept(4096);
        const int got = hrxsim_pacer_lateness("PIO0", kept.data(), static_cast<int>(kept.size()));
        if (got < static_cast<int>(ticks) || got == static_cast<int>(kept.size())) {
            state.SkipWithError("the ticks' lateness is not there");
            break;
        }
        std::copy(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(ticks),
                  lateness.begin());
    }
    HRXStopPacer(&pio.id);
    reportLateness(state, "", std::move(lateness));
}
BENCHMARK(PacerTicks)
    ->Arg(1'000'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
