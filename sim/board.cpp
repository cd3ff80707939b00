// The devices of each board kind and their power-up state.
#include "board.h"

#include "contract/board_devices.h"
#include "hrxdll32.h"

namespace hrx::sim {

namespace {
// The simulator's kind of a device of the contract's device kind.
DeviceKind simulatedKind(uint32_t deviceKind) {
    switch (deviceKind) {
        case HRX_DEVICE_8255:
            return DeviceKind::Port8255;
        case HRX_DEVICE_COUNTER:
            return DeviceKind::Counter;
        case HRX_DEVICE_ISOPORT:
            return DeviceKind::IsolatedPort;
        case HRX_DEVICE_AIN:
            return DeviceKind::AnalogInput;
        case HRX_DEVICE_AOUT:
            return DeviceKind::AnalogOutput;
        case HRX_DEVICE_WATCHDOG:
            return DeviceKind::Watchdog;
        case HRX_DEVICE_RELAY:
            return DeviceKind::Relay;
        default:
            return DeviceKind::Base;
    }
}
}  // namespace

Board::Board(BoardKind kind, int number, uint32_t serial, uint32_t info)
    : kind_(kind), number_(number), serial_(serial), info_(info) {
    const auto boardKind = static_cast<uint32_t>(kindInfo(kind).number);
    contract::forEachBoardDevice(boardKind, [this](uint32_t deviceKind, const char* part) {
        const DeviceKind simulated = simulatedKind(deviceKind);
        int index = 0;  // counter, 8255 port (unit * 3 + port), isolated port, output, group
        for (const auto& device : devices_) index += device->kind == simulated;
        switch (simulated) {
            case DeviceKind::Port8255:
                ports8255.emplace_back(DigitalPort::Role::Port8255, 8);
                break;
            case DeviceKind::IsolatedPort:
                isolatedPorts.emplace_back(DigitalPort::Role::Isolated, index == 2 ? 16 : 8);
                break;
            case DeviceKind::Relay:
                if (index == 0)
                    relayGroups.emplace_back(DigitalPort::Role::RelayOutputs, 8);
                else
                    relayGroups.emplace_back(DigitalPort::Role::RelayInputs, 16);
                break;
            default:
                break;
        }
        addDevice(simulated, index, part);
    });
    // The ports are all in place: their addresses hold from here on.
    for (auto& device : devices_) device->port = portOf(*device);
}

uint32_t Board::units(uint32_t deviceKind) const {
    return contract::deviceUnits(static_cast<uint32_t>(kindInfo(kind_).number), deviceKind);
}

void Board::addDevice(DeviceKind kind, int index, const std::string& suffix) {
    auto device = std::make_unique<Device>();
    // The device points back at this object, so the board must stay at the address where it was
    // built. Each device has its own allocation, so its address holds while devices_ grows.
    device->board = this;
    device->kind = kind;
    device->index = index;
    device->shortName = shortDeviceName(kind_, number_, suffix);
    device->path = devicePath(device->shortName);
    devices_.push_back(std::move(device));
}

Device* Board::findDevice(const std::string& suffix) const {
    const std::string wanted = shortDeviceName(kind_, number_, suffix);
    for (const auto& d : devices_)
        if (d->shortName == wanted) return d.get();
    return nullptr;
}

bool Board::anyDeviceOpen() const {
    for (const auto& d : devices_)
        if (d->open) return true;
    return false;
}

// Identity, devices, their open flags and the retired flag are left alone. Assigning fresh signals
// also drops analog outputs wired to the channels.
void Board::powerUp() {
    for (auto& p : ports8255) p.powerUp();
    for (auto& p : isolatedPorts) p.powerUp();
    for (auto& p : relayGroups) p.powerUp();
    counters = {};
    pacer = {};
    signals = {};
    outputs = {};
    converterFreeAt = 0;
    block = {};
    watchdog = {};
}

// The channel is not checked here. A differential reading needs channel + 8 to be a valid index
// too: channel 3 gives input 3 less input 11. Each side uses its own seed, so the two noises do
// not cancel out.
double Board::channelVolts(int channel, bool differential, uint64_t ns) const {
    double v = signals[static_cast<std::size_t>(channel)].volts(ns, channelSeed(channel));
    if (differential)
        v -= signals[static_cast<std::size_t>(channel + 8)].volts(ns, channelSeed(channel + 8));
    return v;
}

// Lists the ports in a fixed order, 8255, isolated, relay, and indexes that list. On a DIO, number
// 4 passes the three 8255 ports and lands on isolated port B. The pointers refer to the board's
// own vectors, so they outlast the local list.
DigitalPort* portByNumber(Board& b, uint32_t number) {
    std::vector<DigitalPort*> ports;
    for (auto& p : b.ports8255) ports.push_back(&p);
    for (auto& p : b.isolatedPorts) ports.push_back(&p);
    for (auto& p : b.relayGroups) ports.push_back(&p);
    return number < ports.size() ? ports[number] : nullptr;
}

}  // namespace hrx::sim
