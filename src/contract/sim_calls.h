// The simulator's control functions (hrxsim.h) whose effect is on the boards, stated once for
// the simulated boards, which hand them to a driver that serves the device names from another
// process, and for the service, which carries them there as one op each. Each entry: the op's
// name and its number on the service's wire, then the function's name, result and parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hrxsim.h"

#define HRX_SIM_CALLS(X)                                                                       \
    X(kReset, 1, reset, int, (int set))                                                        \
    X(kAddBoard, 2, add_board, int, (int kind, int number, uint32_t serial, uint32_t info))    \
    X(kRemoveBoard, 3, remove_board, int, (int kind, int number))                              \
    X(kSetBoards, 4, set_boards, int, (const char* text))                                      \
    X(kCheckBoards, 5, check_boards, int, (const char* text, char* message, size_t size))      \
    X(kGetBoards, 6, get_boards, int, (char* out, size_t size))                                \
    X(kBoardCount, 7, board_count, int, ())                                                    \
    X(kSetLines, 8, set_lines, int, (const char* device, uint32_t lines))                      \
    X(kWire, 9, wire, int, (const char* deviceA, const char* deviceB))                         \
    X(kUnwire, 10, unwire, int, (const char* device))                                          \
    X(kSetNoiseSeed, 11, set_noise_seed, int, (uint64_t seed))                                 \
    X(kSetSignal, 12, set_signal, int,                                                         \
      (const char* board, int channel, int shape, double amplitude, double offset,             \
       double frequency))                                                                      \
    X(kWireAnalog, 13, wire_analog, int, (const char* output, const char* board, int channel)) \
    X(kChannelSample, 14, channel_sample, int,                                                 \
      (const char* board, int channel, int range, int differential, uint64_t time_ns,          \
       double* volts, int16_t* sample))                                                        \
    X(kGetPort, 15, get_port, int, (const char* device, HRXSIM_PORT_STATE* state))             \
    X(kGetAout, 16, get_aout, int, (const char* output, HRXSIM_AOUT_STATE* state))             \
    X(kGetCounter, 17, get_counter, int, (const char* device, HRXSIM_COUNTER_STATE* state))    \
    X(kGetPacer, 18, get_pacer, int, (const char* board, HRXSIM_PACER_STATE* state))           \
    X(kStartPacer, 19, start_pacer, int, (const char* board, uint32_t counts))                 \
    X(kPacerLateness, 20, pacer_lateness, int,                                                 \
      (const char* board, int64_t* lateness_ns, int count))                                    \
    X(kGetWatchdog, 21, get_watchdog, int, (const char* board, HRXSIM_WATCHDOG_STATE* state))  \
    X(kGetCalibration, 22, get_calibration, int,                                               \
      (const char* board, int range, int32_t* offset, uint32_t* gain))                         \
    X(kSetCompletion, 23, set_completion, int, (int kind, int how, uint64_t delay_ns))         \
    X(kPendingCount, 24, pending_count, int, ())                                               \
    X(kWaitPending, 25, wait_pending, int, (int count, uint32_t timeout_ms))                   \
    X(kInjectFault, 26, inject_fault, int,                                                     \
      (int kind, const char* device, int action, uint32_t value, uint32_t count))              \
    X(kClearFaults, 27, clear_faults, int, ())                                                 \
    X(kTrace, 28, trace, int, (int on))                                                        \
    X(kTraceClear, 29, trace_clear, int, ())                                                   \
    X(kTraceCount, 30, trace_count, int, ())                                                   \
    X(kTraceEntry, 31, trace_entry, int, (int index, HRXSIM_TRACE_ENTRY* entry))               \
    X(kTraceText, 32, trace_text, int, (int index, char* out, size_t size))                    \
    X(kUseVirtualTime, 33, use_virtual_time, int, (int mode))                                  \
    X(kAdvanceNs, 34, advance_ns, int, (uint64_t ns))                                          \
    X(kNowNs, 35, now_ns, uint64_t, ())                                                        \
    X(kGetSignal, 37, get_signal, int,                                                         \
      (const char* board, int channel, HRXSIM_SIGNAL_STATE* state))                            \
    X(kTraceIsOn, 38, trace_is_on, int, ())                                                    \
    X(kTimeMode, 39, time_mode, int, ())                                                       \
    X(kHolder, 40, holder, int, (const char* name, char* text, size_t size))

// The control functions that such a driver answers itself, without the other process: where
// the boards are, and why they cannot be reached. X(name, result, parameters)
#define HRX_SIM_LOCAL_CALLS(X)                   \
    X(service, int, (char* socket, size_t size)) \
    X(service_error, int, (char* text, size_t size))
