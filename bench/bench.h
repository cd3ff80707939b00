// What the benchmark programs share: the smoke-run switch and the simulated boards they open
// through the public headers, as an application does.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#ifdef HRX_BENCH_CALLGRIND
#include <valgrind/callgrind.h>
#endif

#include "hrxdll32.h"
#include "hrxsim.h"

namespace bench {

// True in the tests' smoke run (--hrx_smoke): cases that run for a fixed real time (the pacer)
// take only a few ticks.
bool smokeRun();

// The simulator back at its state after loading (default boards, natural completion, real
// time) for the lifetime of a case.
struct FreshSimulator {
    FreshSimulator() { hrxsim_reset(HRXSIM_SET_DEFAULT); }
    ~FreshSimulator() { hrxsim_reset(HRXSIM_SET_DEFAULT); }
};

// A board identified with HRXGetBoardId, released at the end.
struct Board {
    HRXBOARDID id{};
    int32_t status;
    Board(uint32_t kind, uint8_t number) : status(HRXGetBoardId(&id, kind, number)) {}
    ~Board() {
        if (status == HRX_OK) HRXReleaseBoardId(&id);
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
};

// A device of a board opened into its own record, closed at the end.
struct Device {
    HRXDEVICE d{};
    int32_t status;
    Device(Board& board, uint32_t kind, uint16_t number, uint16_t port) {
        HRXInitHandle(&d);
        status = HRXOpen(&d, &board.id, kind, number, port);
    }
    ~Device() {
        if (status == HRX_OK) HRXClose(&d);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
};

// Counts the instructions of a case's loop when the program runs under callgrind (bench/run
// --instructions): the counters are zeroed when the loop starts, and when it ends they are
// written out under the case's name and the number of calls the loop made, from which the
// script divides. Outside callgrind, and in a build without valgrind's header, it does
// nothing.
class InstructionCount {
public:
    explicit InstructionCount(const char* name) : name_(name) {
#ifdef HRX_BENCH_CALLGRIND
        CALLGRIND_ZERO_STATS;
#endif
    }
    // `calls`: the calls the loop made (iterations times calls per iteration).
    void done(uint64_t calls) const {
#ifdef HRX_BENCH_CALLGRIND
        char description[128];
        std::snprintf(description, sizeof description, "hrx-count %s %llu", name_,
                      static_cast<unsigned long long>(calls));
        CALLGRIND_DUMP_STATS_AT(description);
#else
        (void)calls;
#endif
    }

private:
    const char* name_;
};

// ADC0 ready for paced blocks: a 1 kHz sine of 5 V amplitude on channel 0, counter 2 acquired
// as the sample clock, the analog input group opened and a buffer of `samples` samples.
struct PacedAdc {
    Board adc{HRX_BOARD_ADC, 0};
    int32_t acquired;
    Device ain;
    HRXBUFFER* buffer = nullptr;
    int32_t allocated;
    explicit PacedAdc(uint32_t samples)
        : acquired((hrxsim_set_signal("ADC0", 0, HRXSIM_SIGNAL_SINE, 5.0, 0.0, 1000.0),
                    adc.status == HRX_OK ? HRXAcquireAPacer(&adc.id) : -1)),
          ain(adc, HRX_DEVICE_AIN, 0, 0),
          allocated(HRXAllocate(&buffer, samples * 2)) {}
    ~PacedAdc() {
        if (buffer) HRXRelease(&buffer);
        if (acquired == HRX_OK) HRXReleaseAPacer(&adc.id);
    }
    PacedAdc(const PacedAdc&) = delete;
    PacedAdc& operator=(const PacedAdc&) = delete;
    bool ready(benchmark::State& state) const;
};

// Ends the case with a message when a set-up step did not give `expected`; true when it did.
inline bool check(benchmark::State& state, int32_t got, int32_t expected, const char* what) {
    if (got == expected) return true;
    state.SkipWithError(what);
    return false;
}

inline bool PacedAdc::ready(benchmark::State& state) const {
    return check(state, adc.status, HRX_OK, "HRXGetBoardId failed") &&
           check(state, acquired, HRX_OK, "HRXAcquireAPacer failed") &&
           check(state, ain.status, HRX_OK, "HRXOpen failed") &&
           check(state, allocated, HRX_OK, "HRXAllocate failed");
}

}  // namespace bench
