// The simulator's controls as the tool calls them on Windows: looked up at run time in the
// hrxdll32.dll the tool runs with, so that one hrx.exe runs beside either form of the DLL. The
// simulated-boards DLL exports them; the shipping DLL, which drives the real boards, does not,
// and then haveSimulator() is false and the tool never calls them. The tool links the import
// library of the 37 functions alone, so a control missing from this list fails its link.
#include <cstdio>
#include <cstdlib>

#include <windows.h>

#include "common/simulator_options.h"
#include "hrxsim.h"

// Each control the tool calls: result, name, parameters, arguments.
#define HRX_TOOL_SIM_CONTROLS(X)                                                             \
    X(int, hrxsim_advance_ns, (uint64_t ns), (ns))                                           \
    X(int, hrxsim_check_boards, (const char* text, char* message, size_t size),              \
      (text, message, size))                                                                 \
    X(int, hrxsim_get_aout, (const char* output, HRXSIM_AOUT_STATE* state), (output, state)) \
    X(int, hrxsim_get_boards, (char* text, size_t size), (text, size))                       \
    X(int, hrxsim_get_port, (const char* device, HRXSIM_PORT_STATE* state), (device, state)) \
    X(int, hrxsim_holder, (const char* name, char* text, size_t size), (name, text, size))   \
    X(uint64_t, hrxsim_now_ns, (void), ())                                                   \
    X(int, hrxsim_service, (char* socket, size_t size), (socket, size))                      \
    X(int, hrxsim_service_error, (char* text, size_t size), (text, size))                    \
    X(int, hrxsim_set_boards, (const char* text), (text))                                    \
    X(int, hrxsim_set_lines, (const char* device, uint32_t lines), (device, lines))          \
    X(int, hrxsim_set_noise_seed, (uint64_t seed), (seed))                                   \
    X(int, hrxsim_set_signal,                                                                \
      (const char* board, int channel, int shape, double amplitude, double offset,           \
       double frequency),                                                                    \
      (board, channel, shape, amplitude, offset, frequency))                                 \
    X(int, hrxsim_trace, (int on), (on))                                                     \
    X(int, hrxsim_trace_clear, (void), ())                                                   \
    X(int, hrxsim_trace_count, (void), ())                                                   \
    X(int, hrxsim_trace_entry, (int index, HRXSIM_TRACE_ENTRY* entry), (index, entry))       \
    X(int, hrxsim_trace_text, (int index, char* text, size_t size), (index, text, size))     \
    X(int, hrxsim_time_mode, (void), ())                                                     \
    X(int, hrxsim_use_virtual_time, (int mode), (mode))                                      \
    X(int, hrxsim_wire, (const char* deviceA, const char* deviceB), (deviceA, deviceB))      \
    X(int, hrxsim_wire_analog, (const char* output, const char* board, int channel),         \
      (output, board, channel))

namespace {

void* lookUp(const char* name) {
    // Loaded with the program, by its import of the 37 functions.
    static const HMODULE dll = GetModuleHandleA("hrxdll32.dll");
    return dll ? reinterpret_cast<void*>(GetProcAddress(dll, name)) : nullptr;
}

[[noreturn]] void missing(const char* name) {
    std::fprintf(stderr, "hrx: %s %s\n", name, hrx::tool::needsSimulatedBoards().c_str());
    std::exit(2);
}

}  // namespace

#define HRX_TOOL_FORWARD(result, name, parameters, arguments)                         \
    extern "C" result name parameters {                                               \
        static const auto control = reinterpret_cast<decltype(&name)>(lookUp(#name)); \
        if (!control) missing(#name);                                                 \
        return control arguments;                                                     \
    }
HRX_TOOL_SIM_CONTROLS(HRX_TOOL_FORWARD)

namespace hrx::tool {

bool haveSimulator() {
#define HRX_TOOL_FOUND(result, name, parameters, arguments) &&lookUp(#name) != nullptr
    static const bool found = true HRX_TOOL_SIM_CONTROLS(HRX_TOOL_FOUND);
#undef HRX_TOOL_FOUND
    return found;
}

}  // namespace hrx::tool
