// The control codes the boards know, and which device kind answers a request.
#include "requests.h"

#include <cstddef>

#include "hrxioctl.h"
#include "hrxsim.h"

namespace hrx::sim {

namespace {

// One row per control code, in the order of their function numbers. The three port transfers
// have no fixed sizes: a port checks them against its width, an analog output against its
// code's.
constexpr RequestLayout kLayouts[] = {
    {IOCTL_HRX_GET_SERIALNO, HRXSIM_REQ_SERIAL, 0, 8, 8},
    {IOCTL_HRX_READ_PORT, HRXSIM_REQ_PORT_READ, 0, 0, 4},
    {IOCTL_HRX_WRITE_PORT, HRXSIM_REQ_PORT_WRITE, 0, 0, 4},
    {IOCTL_HRX_INIT_8255_MODES, HRXSIM_REQ_CONFIGURE, 20, 4, 4},
    {IOCTL_HRX_WRITE_BIT, HRXSIM_REQ_BIT_WRITE, 0, 0, 0},
    {IOCTL_HRX_PROGRAM_COUNTER, HRXSIM_REQ_COUNTER, 4, 4, 4},
    {IOCTL_HRX_DISABLE_INTERRUPT, HRXSIM_REQ_INTERRUPT, 4, 4, 4},
    {IOCTL_HRX_FIND_BOARD, HRXSIM_REQ_DISCOVERY, 4, 12, 12},
    {IOCTL_HRX_ADD_PACER_BLOCKIO, HRXSIM_REQ_PACER_BLOCKIO, HRX_PACER_BLOCKIO_REQUEST_SIZE, 4, 4},
    {IOCTL_HRX_ADD_PACER_FUNCTION, HRXSIM_REQ_PACER_FUNCTION, 8, 8, 8},
    {IOCTL_HRX_ENABLE_INTERRUPT, HRXSIM_REQ_INTERRUPT, 4, 4, 4},
    {IOCTL_HRX_INIT_ISODIG_MODES, HRXSIM_REQ_CONFIGURE, 20, 4, 4},
    {IOCTL_HRX_INIT_AOUT_MODES, HRXSIM_REQ_CONFIGURE, 20, 4, 4},
    {IOCTL_HRX_READ_BLOCK_AIN, HRXSIM_REQ_BLOCK_AIN, HRX_BLOCK_AIN_REQUEST_SIZE, 4, 4},
    {IOCTL_HRX_AUTOCAL_AIN, HRXSIM_REQ_CALIBRATION, 1, 12, 12},
    {IOCTL_HRX_READ_WDT, HRXSIM_REQ_WDT_READ, 0, 14, 14},
    {IOCTL_HRX_SET_WDT, HRXSIM_REQ_WDT_SET, 20, 4, 4},
    {IOCTL_HRX_WATCHDOG, HRXSIM_REQ_WATCHDOG, 2, 1, 1},
    {IOCTL_HRX_ENUMERATE_BOARDS, HRXSIM_REQ_DISCOVERY, 4, 16, 16},
    {IOCTL_HRX_INIT_PCI_RELAY, HRXSIM_REQ_CONFIGURE, 20, 4, 4},
};
constexpr DWORD kFirstFunction = 0x900;
constexpr std::size_t kRows = sizeof kLayouts / sizeof kLayouts[0];

constexpr DWORD functionOf(DWORD code) {
    return (code >> 2) & 0xFFF;
}

constexpr bool inFunctionOrder() {
    for (std::size_t i = 0; i < kRows; ++i)
        if (functionOf(kLayouts[i].code) != kFirstFunction + i) return false;
    return true;
}
static_assert(inFunctionOrder(), "a row's place is its code's function number");

// A read on the analog input group is a conversion: the control byte, a spare byte and the
// range; the reply a status and the sample.
constexpr RequestLayout kConversion = {IOCTL_HRX_READ_PORT, HRXSIM_REQ_CONVERSION, 3, 4, 4};

// Any other code: no device knows it.
constexpr RequestLayout kOther = {0, HRXSIM_REQ_OTHER, 0, 0, 4};

}  // namespace

const RequestLayout& requestLayout(const Device& device, DWORD code) {
    const DWORD row = functionOf(code) - kFirstFunction;  // wraps below the first
    if (row >= kRows || kLayouts[row].code != code) return kOther;
    if (code == IOCTL_HRX_READ_PORT && device.kind == DeviceKind::AnalogInput) return kConversion;
    return kLayouts[row];
}

DWORD layoutRefusal(const RequestContext& c) {
    const DWORD in = c.layout.inSize;
    if (c.inSize < in || (in > 0 && !c.in)) return ERROR_INVALID_PARAMETER;
    if (c.outSize < c.layout.outSize) return ERROR_INSUFFICIENT_BUFFER;
    return 0;
}

Plan handleRequest(const RequestContext& c) {
    switch (c.device.kind) {
        case DeviceKind::Base:
            return handleBase(c);
        case DeviceKind::Counter:
            return handleCounter(c);
        case DeviceKind::Port8255:
        case DeviceKind::IsolatedPort:
        case DeviceKind::Relay:
            return handlePort(c, *portOf(c.device));
        case DeviceKind::AnalogInput:
            return handleAnalogInput(c);
        case DeviceKind::AnalogOutput:
            return handleAnalogOutput(c);
        case DeviceKind::Watchdog:
            return handleWatchdog(c);
    }
    return Plan::refuse(ERROR_INVALID_FUNCTION);
}

}  // namespace hrx::sim
