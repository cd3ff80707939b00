// Independent boards on independent threads: each thread has a board of its own and makes
// requests on it alone, immediate port reads on a PIO board or single conversions on an ADC
// board. The figure is the rate of all threads together; the table sets it beside one thread's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"

namespace {

using Clock = std::chrono::steady_clock;

// One board of `kind` for each of `threads` threads, numbered from 0: "PIO0,PIO1,...".
std::string boardSet(const char* kind, int threads) {
    std::string text;
    for (int i = 0; i < threads; ++i)
        text += (i ? "," : "") + std::string(kind) + std::to_string(i);
    return text;
}

// Runs work(i) on `threads` threads released together; the seconds from the release to the
// end of the last. False when a thread's work failed.
template <typename Work>
bool runTogether(int threads, Work work, double* seconds) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> failed{false};
    std::vector<Clock::time_point> ends(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            if (!work(i)) failed.store(true);
            ends[static_cast<std::size_t>(i)] = Clock::now();
        });
    }
    while (ready.load() != threads) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go.store(true, std::memory_order_release);
    for (auto& t : pool) t.join();
    *seconds =
        std::chrono::duration<double>(*std::max_element(ends.begin(), ends.end()) - start).count();
    return !failed.load();
}

// The boards and the device each thread uses, opened before the threads start.
struct PerThread {
    std::unique_ptr<bench::Board> board;
    std::unique_ptr<bench::Device> device;
};

bool openAll(benchmark::State& state, uint32_t kind, uint32_t deviceKind, int threads,
             std::vector<PerThread>& boards) {
    for (int i = 0; i < threads; ++i) {
        PerThread p;
        p.board = std::make_unique<bench::Board>(kind, static_cast<uint8_t>(i));
        if (!bench::check(state, p.board->status, HRX_OK, "HRXGetBoardId failed")) return false;
        p.device = std::make_unique<bench::Device>(*p.board, deviceKind, 0, 0);
        if (!bench::check(state, p.device->status, HRX_OK, "HRXOpen failed")) return false;
        boards.push_back(std::move(p));
    }
    return true;
}

// Each round: every thread makes `calls` requests with `request`; the time is the round's.
template <typename Request>
void measureRounds(benchmark::State& state, std::vector<PerThread>& boards, int64_t calls,
                   const char* countName, Request request) {
    const int threads = static_cast<int>(boards.size());
    // Instructions are counted on one thread only: with more, callgrind runs them in turn.
    bench::InstructionCount count(countName);
    for (auto _ : state) {
        double seconds = 0;
        const bool ok = runTogether(
            threads,
            [&](int i) {
                HRXDEVICE* d = &boards[static_cast<std::size_t>(i)].device->d;
                for (int64_t k = 0; k < calls; ++k) {
                    if (!request(d)) return false;
                }
                return true;
            },
            &seconds);
        if (!ok) {
            state.SkipWithError("a request failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    if (threads == 1) count.done(static_cast<uint64_t>(state.iterations() * calls));
    state.SetItemsProcessed(state.iterations() * calls * threads);
}

// Port A of 8255 0 on each thread's PIO board (an input after power-up): reads that complete
// at once.
void ScalingPortRead(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    bench::FreshSimulator simulator;
    if (!bench::check(state, hrxsim_set_boards(boardSet("PIO", threads).c_str()), HRXSIM_OK,
                      "hrxsim_set_boards failed")) {
        return;
    }
    std::vector<PerThread> boards;
    if (!openAll(state, HRX_BOARD_PIO, HRX_DEVICE_8255, threads, boards)) return;
    measureRounds(state, boards, bench::smokeRun() ? 100 : 100'000, "ScalingPortRead",
                  [](HRXDEVICE* d) {
                      uint8_t value = 0;
                      return HRXReadPort(d, &value) == HRX_OK;
                  });
}
BENCHMARK(ScalingPortRead)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime();

// Channel 0 of each thread's ADC board, range 0: conversions that the simulated boards
// complete later, each waited for by HRXReadPortAin.
void ScalingConversion(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    bench::FreshSimulator simulator;
    if (!bench::check(state, hrxsim_set_boards(boardSet("ADC", threads).c_str()), HRXSIM_OK,
                      "hrxsim_set_boards failed")) {
        return;
    }
    std::vector<PerThread> boards;
    if (!openAll(state, HRX_BOARD_ADC, HRX_DEVICE_AIN, threads, boards)) return;
    measureRounds(state, boards, bench::smokeRun() ? 5 : 1000, "ScalingConversion",
                  [](HRXDEVICE* d) {
                      int16_t sample = 0;
                      return HRXReadPortAin(d, 0, 0, 0, &sample) == HRX_OK;
                  });
}
BENCHMARK(ScalingConversion)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime();

}  // namespace
