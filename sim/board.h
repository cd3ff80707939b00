// One simulated board: its identity, the devices it publishes and the state behind them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analog.h"
#include "counters.h"
#include "digital_port.h"
#include "names.h"
#include "watchdog.h"

namespace hrx::sim {

class Board;

enum class DeviceKind {
    Base,
    Counter,
    Port8255,
    IsolatedPort,
    AnalogInput,
    AnalogOutput,
    Watchdog,
    Relay
};

// One published device; its address is the driver's cookie for the name.
struct Device {
    Board* board;
    DeviceKind kind;
    int index;              // counter, 8255 port (unit * 3 + port), isolated port, output, group
    std::string shortName;  // "PIO0_550A"
    std::string path;       // "\\.\PCIPIO0_550A"
    bool open = false;
};

// Block acquisition in progress on the analog input group.
struct BlockAcquisition {
    bool active = false;
    uint64_t id = 0;  // the pending request it belongs to
};

struct PacerState {
    bool enabled = false;
    uint32_t source = 0;
    uint64_t enabledAt = 0;    // simulator time of the enable request
    uint64_t periodTicks = 0;  // counted from the counters at the enable request
};

class Board {
public:
    Board(BoardKind kind, int number, uint32_t serial, uint32_t info);

    BoardKind kind() const { return kind_; }
    int number() const { return number_; }
    int type() const { return kindInfo(kind_).type; }
    uint32_t serial() const { return serial_; }
    uint32_t info() const { return info_; }
    std::string name() const { return boardName(kind_, number_); }

    bool hasCounters() const { return kind_ != BoardKind::Wdt; }
    int units8255() const;  // 8255s on the board: PIO 2, DIO and ADC 1, others 0

    const std::vector<std::unique_ptr<Device>>& devices() const { return devices_; }
    Device* findDevice(const std::string& suffix) const;
    Device* base() const { return devices_.front().get(); }
    bool anyDeviceOpen() const;

    // Back to power-up: every port an input, counters unprogrammed, outputs 0, watchdog off.
    void powerUp();

    std::vector<DigitalPort> ports8255;      // unit * 3 + port (A, B, C)
    std::vector<DigitalPort> isolatedPorts;  // A, B (8 bits), C (16 bits)
    std::vector<DigitalPort> relayGroups;    // A (8 relays), C (16 isolated inputs)
    std::array<Counter, kCounters> counters{};
    PacerState pacer;
    std::array<Signal, kAnalogChannels> signals{};
    std::array<AnalogOutput, kAnalogOutputs> outputs{};
    uint64_t converterFreeAt = 0;  // simulator time the converter finishes its queued work
    BlockAcquisition block;
    Watchdog watchdog;
    bool retired = false;  // removed from the set; kept while handles on it are open

private:
    void addDevice(DeviceKind kind, int index, const std::string& suffix);

    BoardKind kind_;
    int number_;
    uint32_t serial_;
    uint32_t info_;
    std::vector<std::unique_ptr<Device>> devices_;
};

// The digital port behind a port device (8255, isolated, relay), or null.
DigitalPort* portOf(const Device& device);

}  // namespace hrx::sim
