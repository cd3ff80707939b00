// What the benchmark programs share: the smoke-run switch and the simulated boards they open
// through the public headers, as an application does.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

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

// Ends the case with a message when a set-up step did not give `expected`; true when it did.
inline bool check(benchmark::State& state, int32_t got, int32_t expected, const char* what) {
    if (got == expected) return true;
    state.SkipWithError(what);
    return false;
}

}  // namespace bench
