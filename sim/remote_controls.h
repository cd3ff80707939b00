// Boards that are not this process's own: when a driver serves the device names from
// elsewhere (the service's client), the control interface hands every call whose effect is on
// the boards to it, with the same arguments and results as the functions of hrxsim.h.
#pragma once

#include "hrxsim.h"

namespace hrx::sim {

struct RemoteControls {
    int (*reset)(int set);
    int (*add_board)(int kind, int number, uint32_t serial, uint32_t info);
    int (*remove_board)(int kind, int number);
    int (*set_boards)(const char* text);
    int (*check_boards)(const char* text, char* message, size_t size);
    int (*get_boards)(char* out, size_t size);
    int (*board_count)(void);
    int (*set_lines)(const char* device, uint32_t lines);
    int (*wire)(const char* deviceA, const char* deviceB);
    int (*unwire)(const char* device);
    int (*set_signal)(const char* board, int channel, int shape, double amplitude, double offset,
                      double frequency);
    int (*get_signal)(const char* board, int channel, HRXSIM_SIGNAL_STATE* state);
    int (*wire_analog)(const char* output, const char* board, int channel);
    int (*channel_sample)(const char* board, int channel, int range, int differential,
                          uint64_t time_ns, double* volts, int16_t* sample);
    int (*get_port)(const char* device, HRXSIM_PORT_STATE* state);
    int (*get_aout)(const char* output, HRXSIM_AOUT_STATE* state);
    int (*get_counter)(const char* device, HRXSIM_COUNTER_STATE* state);
    int (*get_pacer)(const char* board, HRXSIM_PACER_STATE* state);
    int (*start_pacer)(const char* board, uint32_t counts);
    int (*pacer_lateness)(const char* board, int64_t* lateness_ns, int count);
    int (*get_watchdog)(const char* board, HRXSIM_WATCHDOG_STATE* state);
    int (*get_calibration)(const char* board, int range, int32_t* offset, uint32_t* gain);
    int (*set_completion)(int kind, int how, uint64_t delay_ns);
    int (*pending_count)(void);
    int (*wait_pending)(int count, uint32_t timeout_ms);
    int (*inject_fault)(int kind, const char* device, int action, uint32_t value, uint32_t count);
    int (*clear_faults)(void);
    int (*trace)(int on);
    int (*trace_is_on)(void);
    int (*trace_clear)(void);
    int (*trace_count)(void);
    int (*trace_entry)(int index, HRXSIM_TRACE_ENTRY* entry);
    int (*trace_text)(int index, char* out, size_t size);
    int (*use_virtual_time)(int mode);
    int (*time_mode)(void);
    int (*advance_ns)(uint64_t ns);
    uint64_t (*now_ns)(void);
    int (*set_noise_seed)(uint64_t seed);
    int (*service)(char* socket, size_t size);
    int (*service_error)(char* text, size_t size);
    int (*holder)(const char* name, char* text, size_t size);
};

// Hands the control interface over to `remote` (for the life of the process), or back to the
// simulator of this process (null). Set by the driver before it publishes its names.
void routeControls(const RemoteControls* remote);
// Where the control interface goes now: null for this process's own simulator. The first call
// lets the program's default driver be chosen, as the first device open does.
const RemoteControls* remoteControls();

}  // namespace hrx::sim
