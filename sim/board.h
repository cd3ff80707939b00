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
#include "hrxdll32.h"
#include "names.h"
#include "watchdog.h"

namespace hrx::sim {

class Board;
struct Shard;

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
    DigitalPort* port = nullptr;  // a port device's port (portOf), set once the board is built
    Shard* shard = nullptr;       // the simulator's lock shard of the board, once installed
};

// Block acquisition in progress on the analog input group.
struct BlockAcquisition {
    bool active = false;
    uint64_t id = 0;  // the pending request it belongs to
};

// Work done on every pacer tick, registered with the add-pacer-function request.
struct PacerAction {
    uint32_t function;
    DigitalPort* port;
    unsigned bit;
};

// A pacer block I/O transfer: one unit per tick between a port and one or two buffers.
struct PacerTransfer {
    uint64_t id;  // the pending request
    Device* device;
    DigitalPort* port;
    bool read;  // port into buffer; else buffer to port
    std::array<uint8_t*, 2> buffers;
    int bufferCount;
    uint32_t byteCount;
    uint32_t passes;  // buffer passes before it completes; 0: until the pacer stops
    unsigned unit;    // bytes per tick: the port's width
    uint32_t passesDone = 0;
    int current = 0;
    uint32_t position = 0;
};

struct PacerState {
    bool enabled = false;
    uint32_t source = 0;
    uint64_t enabledAt = 0;  // simulator time of the enable request
    uint64_t periodNs = 0;   // taken from counters 0 and 1 at the enable request
    uint64_t ticks = 0;      // since the enable request
    // How late the simulator carried out each of the last ticks (its time minus the tick's
    // due time), for hrxsim_pacer_lateness: a ring of kLatenessKept, filled from tick 1.
    static constexpr std::size_t kLatenessKept = 4096;
    std::vector<int64_t> lateness;
    std::vector<PacerAction> actions;
    std::vector<PacerTransfer> transfers;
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
    // Which of the simulator's lock shards the board's ports fall under (taken modulo their
    // number): eight boards of one kind numbered in a row each have their own.
    std::size_t shard() const { return shard_; }

    bool hasCounters() const { return units(HRX_DEVICE_COUNTER) > 0; }
    int units8255() const { return static_cast<int>(units(HRX_DEVICE_8255)); }  // PIO 2, DIO, ADC 1

    const std::vector<std::unique_ptr<Device>>& devices() const { return devices_; }
    Device* findDevice(const std::string& suffix) const;
    Device* base() const { return devices_.front().get(); }
    bool anyDeviceOpen() const;

    // Back to power-up: every port an input, counters unprogrammed, outputs 0, watchdog off.
    void powerUp();

    // The voltage on input `channel` at simulator time `ns` (differential: less the voltage on
    // channel + 8), with the noise of this board's channels.
    double channelVolts(int channel, bool differential, uint64_t ns) const;
    // What makes the noise of one of this board's channels differ from every other channel's.
    uint64_t channelSeed(int channel) const { return hrx::sim::channelSeed(serial_, channel); }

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
    // Device numbers of an HRX_DEVICE_ kind the board carries.
    uint32_t units(uint32_t deviceKind) const;

    BoardKind kind_;
    int number_;
    std::size_t shard_ = static_cast<std::size_t>(kind_) * 10 + static_cast<std::size_t>(number_);
    uint32_t serial_;
    uint32_t info_;
    std::vector<std::unique_ptr<Device>> devices_;
};

// The digital port behind a port device (8255, isolated, relay), or null.
inline DigitalPort* portOf(const Device& device) {
    Board& b = *device.board;
    switch (device.kind) {
        case DeviceKind::Port8255:
            return &b.ports8255[static_cast<std::size_t>(device.index)];
        case DeviceKind::IsolatedPort:
            return &b.isolatedPorts[static_cast<std::size_t>(device.index)];
        case DeviceKind::Relay:
            return &b.relayGroups[static_cast<std::size_t>(device.index)];
        default:
            return nullptr;
    }
}
// A board's digital ports by number, as the pacer functions name them: PIO 0 to 5 (8255 0
// A to C, 8255 1 A to C); DIO 0 to 2 the 8255, 3 to 5 isolated A to C; ADC 0 to 2 the 8255;
// RLY 0 relay group A, 1 group C. Null for any other number.
DigitalPort* portByNumber(Board& board, uint32_t number);

}  // namespace hrx::sim
