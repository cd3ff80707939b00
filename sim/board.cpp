// The devices of each board kind and their power-up state.
#include "board.h"

#include "contract/device_names.h"
#include "hrxdll32.h"

namespace hrx::sim {

namespace {
// The device part of a name (positions 12 to 15) as the library builds it for HRXOpen.
std::string part(uint32_t deviceKind, int deviceNo, int portCode) {
    return contract::devicePart(deviceKind, static_cast<uint32_t>(deviceNo),
                                static_cast<uint32_t>(portCode))
        .text;
}
}  // namespace

Board::Board(BoardKind kind, int number, uint32_t serial, uint32_t info)
    : kind_(kind), number_(number), serial_(serial), info_(info) {
    // This must stay the first device added, because base() returns the front of devices_.
    addDevice(DeviceKind::Base, 0, contract::kBaseDevice);
    if (hasCounters())
        for (int c = 0; c < kCounters; ++c)
            addDevice(DeviceKind::Counter, c, part(HRX_DEVICE_COUNTER, 0, c));
    for (int unit = 0; unit < units8255(); ++unit)
        for (int p = 0; p < 3; ++p) {
            ports8255.emplace_back(DigitalPort::Role::Port8255, 8);
            // The index equals the place the port has just taken in ports8255, which portOf relies
            // on: unit 1, port 2 gives 1 * 3 + 2 = 5, the sixth port.
            addDevice(DeviceKind::Port8255, unit * 3 + p, part(HRX_DEVICE_8255, unit, p));
        }
    switch (kind) {
        case BoardKind::Dio:
            for (int p = 0; p < 3; ++p) {
                isolatedPorts.emplace_back(DigitalPort::Role::Isolated, p == 2 ? 16 : 8);
                addDevice(DeviceKind::IsolatedPort, p, part(HRX_DEVICE_ISOPORT, 0, p));
            }
            break;
        case BoardKind::Adc:
            addDevice(DeviceKind::AnalogInput, 0, part(HRX_DEVICE_AIN, 0, 0));
            for (int o = 0; o < kAnalogOutputs; ++o)
                addDevice(DeviceKind::AnalogOutput, o, part(HRX_DEVICE_AOUT, 0, o));
            break;
        case BoardKind::Wdt:
            addDevice(DeviceKind::Watchdog, 0, part(HRX_DEVICE_WATCHDOG, 0, 0));
            break;
        case BoardKind::Rly:
            relayGroups.emplace_back(DigitalPort::Role::RelayOutputs, 8);
            relayGroups.emplace_back(DigitalPort::Role::RelayInputs, 16);
            addDevice(DeviceKind::Relay, 0, part(HRX_DEVICE_RELAY, 0, 0));
            // Index and port code differ here: 1 is the group's place in relayGroups, while 2 is
            // the code that goes into the device's name.
            addDevice(DeviceKind::Relay, 1, part(HRX_DEVICE_RELAY, 0, 2));
            break;
        case BoardKind::Pio:
            break;
    }
    // The ports are all in place: their addresses hold from here on.
    for (auto& device : devices_) device->port = portOf(*device);
}

int Board::units8255() const {
    switch (kind_) {
        case BoardKind::Pio:
            return 2;
        case BoardKind::Dio:
        case BoardKind::Adc:
            return 1;
        default:
            return 0;
    }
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
