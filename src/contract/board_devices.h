// The devices a board of each kind carries, stated once for the simulated boards that build
// them and for every driver that publishes their names: the base device, then the counters,
// the 8255 ports and the kind's own devices, in that order.
#pragma once

#include <cstdint>

#include "contract/device_names.h"
#include "hrxdll32.h"

namespace hrx::contract {

// Board numbers run from 0 to 9: one character of the name.
constexpr int kMaxBoardNumber = 9;

// Devices of one device kind on a board: device numbers 0 to units - 1, each with the port
// codes whose bits `ports` sets (bit n: port code n).
struct DeviceGroup {
    uint32_t deviceKind;  // HRX_DEVICE_
    uint32_t units;
    uint32_t ports;
};

struct BoardDevices {
    uint32_t boardKind;     // HRX_BOARD_
    DeviceGroup groups[4];  // after the base device; a group of no units ends the list
};

constexpr BoardDevices kBoardDevices[] = {
    {HRX_BOARD_PIO, {{HRX_DEVICE_COUNTER, 1, 0b111}, {HRX_DEVICE_8255, 2, 0b111}}},
    {HRX_BOARD_DIO,
     {{HRX_DEVICE_COUNTER, 1, 0b111}, {HRX_DEVICE_8255, 1, 0b111}, {HRX_DEVICE_ISOPORT, 1, 0b111}}},
    {HRX_BOARD_ADC,
     {{HRX_DEVICE_COUNTER, 1, 0b111},
      {HRX_DEVICE_8255, 1, 0b111},
      {HRX_DEVICE_AIN, 1, 0b1},
      {HRX_DEVICE_AOUT, 1, 0b1111}}},
    {HRX_BOARD_WDT, {{HRX_DEVICE_WATCHDOG, 1, 0b1}}},
    // Relay groups A and C: there is no group B.
    {HRX_BOARD_RLY, {{HRX_DEVICE_COUNTER, 1, 0b111}, {HRX_DEVICE_RELAY, 1, 0b101}}},
};

// How many device numbers of `deviceKind` a board of `boardKind` carries: 0 when none.
constexpr uint32_t deviceUnits(uint32_t boardKind, uint32_t deviceKind) {
    for (const BoardDevices& board : kBoardDevices) {
        if (board.boardKind != boardKind) continue;
        for (const DeviceGroup& group : board.groups)
            if (group.units > 0 && group.deviceKind == deviceKind) return group.units;
    }
    return 0;
}

// The device kind forEachBoardDevice gives the base device.
constexpr uint32_t kBaseDeviceKind = ~0u;

// Calls f(deviceKind, part) for each device a board of `boardKind` carries, in order: the base
// device first (kBaseDeviceKind, kBaseDevice), then each group's devices by device number and
// port code. `part` is the device's part of its name (positions 12 to 15). Nothing for a number
// that names no board kind.
template <typename F>
void forEachBoardDevice(uint32_t boardKind, F&& f) {
    for (const BoardDevices& board : kBoardDevices) {
        if (board.boardKind != boardKind) continue;
        f(kBaseDeviceKind, kBaseDevice);
        for (const DeviceGroup& group : board.groups)
            for (uint32_t unit = 0; unit < group.units; ++unit)
                for (uint32_t port = 0; port < 32; ++port)
                    if (group.ports >> port & 1u)
                        f(group.deviceKind, devicePart(group.deviceKind, unit, port).text);
    }
}

}  // namespace hrx::contract
