// The names of the board driver's devices, stated once for the core that builds them, the
// drivers that publish them, and the tool and the tests that show them: the template
// "\\.\PCIxxx0_0000", each board kind's three letters, and each device kind's two characters
// and port characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hrxdll32.h"

namespace hrx::contract {

// Every device name has the template's 16 characters; the records hold names in 30-character
// fields, terminator included.
constexpr char kPathTemplate[] = "\\\\.\\PCIxxx0_0000";
constexpr std::size_t kPathLength = 16;
constexpr std::size_t kPathField = 30;
static_assert(sizeof kPathTemplate == kPathLength + 1, "16 characters and the terminator");

// What every name starts with: positions 0 to 6.
constexpr char kPathPrefix[] = "\\\\.\\PCI";

// Positions in a name.
constexpr std::size_t kBoardKindAt = 7;      // 7 to 9: the board kind's three letters
constexpr std::size_t kBoardNumberAt = 10;   // '0' plus the board number
constexpr std::size_t kDeviceKindAt = 12;    // 12 and 13: the device kind's two characters
constexpr std::size_t kDeviceNumberAt = 14;  // '0' plus the device number
constexpr std::size_t kChannelAt = 15;       // the port, channel or counter character

static_assert(sizeof kPathPrefix - 1 == kBoardKindAt, "the board kind follows the prefix");

// The device part (positions 12 to 15) of a board's base device.
constexpr char kBaseDevice[] = "0000";

struct BoardKindName {
    uint32_t kind;      // the number HRXGetBoardId takes (HRX_BOARD_)
    int32_t boardType;  // HRXBOARDID.boardType (HRX_BOARDTYPE_)
    char code[4];       // positions 7 to 9
};

// In the order discovery tries the kinds' board 0.
constexpr BoardKindName kBoardKinds[] = {
    {HRX_BOARD_PIO, HRX_BOARDTYPE_PIO, "PIO"}, {HRX_BOARD_DIO, HRX_BOARDTYPE_DIO, "DIO"},
    {HRX_BOARD_ADC, HRX_BOARDTYPE_ADC, "ADC"}, {HRX_BOARD_WDT, HRX_BOARDTYPE_WDT, "WDT"},
    {HRX_BOARD_RLY, HRX_BOARDTYPE_RLY, "RLY"},
};

// The row of a board kind, or null for a number that names none.
constexpr const BoardKindName* findBoardKind(uint32_t kind) {
    for (const BoardKindName& row : kBoardKinds) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

struct DeviceKindName {
    char code[3];         // positions 12 and 13
    bool anyPort;         // every port code gives '0' at position 15
    char byPortCode[5];   // position 15 by port code; 0 where the kind refuses the port code
    uint32_t deviceCode;  // HRXDEVICE.deviceCode of an opened device
};

// Indexed by the device kinds HRXOpen takes (HRX_DEVICE_8255 to HRX_DEVICE_RELAY).
constexpr DeviceKindName kDeviceKinds[] = {
    {"55", false, {'A', 'B', 'C'}, HRX_DEVCODE_8255},         // 8255 port
    {"54", false, {'0', '1', '2'}, HRX_DEVCODE_COUNTER},      // counter
    {"IS", false, {'A', 'B', 'C'}, HRX_DEVCODE_ISOPORT},      // isolated port
    {"AI", true, {}, HRX_DEVCODE_ANALOG},                     // analog input group
    {"AO", false, {'0', '1', '2', '3'}, HRX_DEVCODE_ANALOG},  // analog output
    {"WD", true, {}, HRX_DEVCODE_WATCHDOG},                   // watchdog
    {"RL", false, {'A', 0, 'C'}, HRX_DEVCODE_RELAY},          // relay group: there is no group B
};
constexpr uint32_t kDeviceKindCount = sizeof kDeviceKinds / sizeof kDeviceKinds[0];
static_assert(kDeviceKindCount == HRX_DEVICE_RELAY + 1, "one row per device kind");

// Position 15 of a device of `kind` for `portCode`, or 0 when the kind refuses the port code.
constexpr char portCharacter(const DeviceKindName& kind, uint32_t portCode) {
    if (kind.anyPort) return '0';
    return portCode < sizeof kind.byPortCode ? kind.byPortCode[portCode] : 0;
}

// The four characters of a device's part of its name (positions 12 to 15), terminated; empty
// when the kind or the port code is refused or the device number is above 9.
struct DevicePart {
    char text[5];
};
constexpr DevicePart devicePart(uint32_t deviceKind, uint32_t deviceNo, uint32_t portCode) {
    DevicePart part{};
    if (deviceKind >= kDeviceKindCount || deviceNo > 9) return part;
    const DeviceKindName& kind = kDeviceKinds[deviceKind];
    const char port = portCharacter(kind, portCode);
    if (port == 0) return part;
    part.text[0] = kind.code[0];
    part.text[1] = kind.code[1];
    part.text[2] = static_cast<char>('0' + deviceNo);
    part.text[3] = port;
    return part;
}

}  // namespace hrx::contract
