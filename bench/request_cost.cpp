// The cost of a request that the driver completes at once, beside what such a request cannot
// cost less than: an indirect call that moves a 4-byte request and a 4-byte reply, the same
// behind a handle lookup under a mutex, and one system call (a request to a kernel driver).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "bench.h"

namespace {

// ---- Floors ----------------------------------------------------------------------------------

// A driver's dispatch routine at its smallest: reads the request word, latches it, writes a
// reply word.
using Dispatch = void (*)(const uint8_t* in, uint8_t* out);

uint32_t gLatch;

__attribute__((noinline)) void dispatchWrite(const uint8_t* in, uint8_t* out) {
    std::memcpy(&gLatch, in, 4);
    const uint32_t reply = 0;
    std::memcpy(out, &reply, 4);
}

// Read through a volatile so that the compiler cannot see which routine is called.
Dispatch volatile gDispatch = dispatchWrite;

// The request goes through staging copies as a platform's does: the caller's bytes in, the
// driver's reply out.
inline uint32_t floorRequest(Dispatch dispatch, uint32_t value) {
    uint8_t in[4];
    uint8_t out[4];
    std::memcpy(in, &value, 4);
    dispatch(in, out);
    uint32_t reply;
    std::memcpy(&reply, out, 4);
    return reply;
}

void FloorIndirectCall(benchmark::State& state) {
    uint32_t value = 0;
    bench::InstructionCount count("FloorIndirectCall");
    for (auto _ : state) benchmark::DoNotOptimize(floorRequest(gDispatch, value++));
    count.done(state.iterations());
}
BENCHMARK(FloorIndirectCall);

// A handle table as a simple platform keeps it: handle = generation << 16 | index, checked
// and resolved under one mutex.
class LockedHandleTable {
public:
    LockedHandleTable() : entries_(64) {
        for (auto& entry : entries_) entry = {1, dispatchWrite};
    }
    Dispatch lookup(uintptr_t handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        const uintptr_t index = handle & 0xFFFF;
        if (index >= entries_.size() || entries_[index].generation != handle >> 16) {
            return nullptr;
        }
        return entries_[index].dispatch;
    }

private:
    struct Entry {
        uintptr_t generation;
        Dispatch dispatch;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

void FloorLockedLookup(benchmark::State& state) {
    LockedHandleTable table;
    volatile uintptr_t handle = uintptr_t{1} << 16 | 5;
    uint32_t value = 0;
    bench::InstructionCount count("FloorLockedLookup");
    for (auto _ : state) {
        Dispatch dispatch = table.lookup(handle);
        if (!dispatch) {
            state.SkipWithError("lookup failed");
            break;
        }
        benchmark::DoNotOptimize(floorRequest(dispatch, value++));
    }
    count.done(state.iterations());
}
BENCHMARK(FloorLockedLookup);

// One system call round trip into the kernel and back: what a request to a kernel-mode
// driver costs at least.
void FloorSyscall(benchmark::State& state) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe2 failed");
        return;
    }
    int available = 0;
    for (auto _ : state) {
        if (ioctl(fds[0], FIONREAD, &available) != 0) {
            state.SkipWithError("ioctl failed");
            break;
        }
        benchmark::DoNotOptimize(available);
    }
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(FloorSyscall);

// ---- The library -----------------------------------------------------------------------------

// 8255 0 of PIO0 with port A an output and port B an input; every request completes at once,
// as a real board's port I/O does.
struct PortPair {
    bench::FreshSimulator simulator;
    bench::Board pio{HRX_BOARD_PIO, 0};
    int32_t configured = pio.status == HRX_OK ? HRXInit8255Modes(&pio.id, 0, 0, 1, 0, 3) : -1;
    bench::Device output{pio, HRX_DEVICE_8255, 0, 0};
    bench::Device input{pio, HRX_DEVICE_8255, 0, 1};

    bool ready(benchmark::State& state) {
        return bench::check(state, pio.status, HRX_OK, "HRXGetBoardId failed") &&
               bench::check(state, configured, HRX_OK, "HRXInit8255Modes failed") &&
               bench::check(state, output.status, HRX_OK, "HRXOpen of port A failed") &&
               bench::check(state, input.status, HRX_OK, "HRXOpen of port B failed");
    }
};

void WritePort(benchmark::State& state) {
    PortPair ports;
    if (!ports.ready(state)) return;
    uint8_t value = 0;
    bench::InstructionCount count("WritePort");
    for (auto _ : state) {
        if (HRXWritePort(&ports.output.d, value++) != HRX_OK) {
            state.SkipWithError("HRXWritePort failed");
            break;
        }
    }
    count.done(state.iterations());
}
BENCHMARK(WritePort);

void ReadPort(benchmark::State& state) {
    PortPair ports;
    if (!ports.ready(state)) return;
    hrxsim_set_lines("PIO0_550B", 0x5A);
    uint8_t value = 0;
    bench::InstructionCount count("ReadPort");
    for (auto _ : state) {
        if (HRXReadPort(&ports.input.d, &value) != HRX_OK) {
            state.SkipWithError("HRXReadPort failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    count.done(state.iterations());
}
BENCHMARK(ReadPort);

// Single conversions on channel 0 of ADC0, range 0, each waited for by HRXReadPortAin: a
// request the simulated board completes later (instructions of every thread counted).
void ReadPortAin(benchmark::State& state) {
    bench::FreshSimulator simulator;
    bench::Board adc{HRX_BOARD_ADC, 0};
    if (!bench::check(state, adc.status, HRX_OK, "HRXGetBoardId failed")) return;
    bench::Device ain{adc, HRX_DEVICE_AIN, 0, 0};
    if (!bench::check(state, ain.status, HRX_OK, "HRXOpen failed")) return;
    int16_t sample = 0;
    bench::InstructionCount count("ReadPortAin");
    for (auto _ : state) {
        if (HRXReadPortAin(&ain.d, 0, 0, 0, &sample) != HRX_OK) {
            state.SkipWithError("HRXReadPortAin failed");
            break;
        }
        benchmark::DoNotOptimize(sample);
    }
    count.done(state.iterations());
}
BENCHMARK(ReadPortAin);

}  // namespace
