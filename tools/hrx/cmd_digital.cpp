// Digital I/O: hrx read, hrx write and hrx bit on any port device, and hrx config for 8255
// ports, isolated ports, analog outputs and relay boards.
#include <memory>

#include "commands.h"
#include "library.h"
#include "output.h"
#include "simulator.h"

namespace hrx::tool {

namespace {

// Isolated port C, relay group C (the 16 inputs) and the analog outputs move 16 bits; the other
// ports 8.
int defaultWidth(uint32_t kind, uint16_t port) {
    if (kind == HRX_DEVICE_AOUT) return 16;
    if ((kind == HRX_DEVICE_ISOPORT || kind == HRX_DEVICE_RELAY) && port == 2) return 16;
    return 8;
}

Json deviceJson(const Board& board, const Device& device) {
    return {{"board", board.name()},
            {"kind", deviceKindName(device.kind()).value_or(std::to_string(device.kind()))},
            {"unit", device.number()},
            {"port", portName(device.kind(), device.portCode())},
            {"port_code", device.portCode()},
            {"path", device.path()}};
}

std::string valueText(uint32_t value, int width) {
    return hex(value, width / 4) + "  " + std::to_string(value) + "  " + binary(value, width);
}

uint32_t readPort(Device& device, int width) {
    if (width == 16) {
        uint16_t value = 0;
        device.run("HRXReadPort16", [&](HRXDEVICE* d) { return HRXReadPort16(d, &value); });
        return value;
    }
    uint8_t value = 0;
    device.run("HRXReadPort", [&](HRXDEVICE* d) { return HRXReadPort(d, &value); });
    return value;
}

struct PortArgs {
    DeviceArgs device;
    int width = 0;
    uint32_t value = 0;
    uint8_t bit = 0;
    uint8_t bitValue = 0;
    bool readback = false;
};

void addWidth(CLI::App* command, PortArgs& args) {
    command
        ->add_option("-w,--width", args.width,
                     "Bits to move, 8 or 16 (default: 16 on isolated port C, relay group C and "
                     "analog outputs, else 8)")
        ->check(CLI::IsMember({8, 16}));
}

void reportReadback(Output& out, Device& device, int width) {
    const uint32_t value = readPort(device, width);
    out.line("  read back: " + valueText(value, width));
    out.data()["readback"] = value;
}

void read(Output& out, const PortArgs& args) {
    Board board(args.device.board.kind, args.device.board.number);
    Device device(board, args.device.kind, args.device.unit, args.device.port);
    const int width = args.width ? args.width : defaultWidth(args.device.kind, args.device.port);
    const uint32_t value = readPort(device, width);
    out.line(device.describe(board) + ": " + valueText(value, width));
    out.data()["device"] = deviceJson(board, device);
    out.data()["width"] = width;
    out.data()["value"] = value;
}

void write(Output& out, const PortArgs& args) {
    const int width = args.width ? args.width : defaultWidth(args.device.kind, args.device.port);
    if (width == 8 && args.value > 0xFF)
        throw UsageError("value " + std::to_string(args.value) +
                         " does not fit 8 bits (--width 16)");
    if (args.value > 0xFFFF)
        throw UsageError("value " + std::to_string(args.value) + " does not fit 16 bits");
    Board board(args.device.board.kind, args.device.board.number);
    Device device(board, args.device.kind, args.device.unit, args.device.port);
    if (width == 16)
        device.run("HRXWritePort16", [&](HRXDEVICE* d) {
            return HRXWritePort16(d, static_cast<uint16_t>(args.value));
        });
    else
        device.run("HRXWritePort",
                   [&](HRXDEVICE* d) { return HRXWritePort(d, static_cast<uint8_t>(args.value)); });
    out.line(device.describe(board) + ": wrote " + valueText(args.value, width));
    out.data()["device"] = deviceJson(board, device);
    out.data()["width"] = width;
    out.data()["value"] = args.value;
    if (args.readback) reportReadback(out, device, width);
}

void bit(Output& out, const PortArgs& args) {
    Board board(args.device.board.kind, args.device.board.number);
    Device device(board, args.device.kind, args.device.unit, args.device.port);
    device.run("HRXWriteBit",
               [&](HRXDEVICE* d) { return HRXWriteBit(d, args.bit, args.bitValue); });
    out.line(device.describe(board) + ": bit " + std::to_string(args.bit) +
             (args.bitValue ? " set" : " cleared"));
    out.data()["device"] = deviceJson(board, device);
    out.data()["bit"] = args.bit;
    out.data()["value"] = args.bitValue;
    if (args.readback)
        reportReadback(out, device,
                       args.width ? args.width : defaultWidth(args.device.kind, args.device.port));
}

// ---- Configuration -------------------------------------------------------------------------

struct ConfigArgs {
    BoardArgs board;
    uint16_t unit = 0;
    int32_t mode = 0;
    int32_t directions[3] = {0, 0, 0};
    uint16_t options[4] = {1, 1, 1, 1};
};

const NameTable k8255ABNames = {{"in", 0}, {"out", 1}, {"keep", 3}};
const NameTable k8255CNames = {{"keep", 3}, {"in", 4}, {"low", 5}, {"high", 6}, {"out", 7}};
const NameTable kIsoNames = {{"in-inverted", 0}, {"out-inverted", 1}, {"in", 2}, {"out", 3}};
const NameTable kOutputNames = {{"bipolar", 1}, {"unipolar", 2}};

void reportConfig(Output& out, const Board& board, const std::string& call,
                  const std::string& arguments, const Json& data) {
    out.line(call + "(" + board.name() + ", " + arguments + "): " + statusName(HRX_OK));
    out.data()["board"] = board.name();
    out.data()["call"] = call;
    out.data().update(data);
}

std::string directionText(const int32_t (&d)[3]) {
    return "A " + std::to_string(d[0]) + ", B " + std::to_string(d[1]) + ", C " +
           std::to_string(d[2]);
}

void config8255(Output& out, const ConfigArgs& a, bool isolated) {
    Board board(a.board.kind, a.board.number);
    const int32_t* d = a.directions;
    const char* call = isolated ? "HRXInitIsoDigModes" : "HRXInit8255Modes";
    const int32_t status =
        isolated ? HRXInitIsoDigModes(&board.record(), a.unit, a.mode, d[0], d[1], d[2])
                 : HRXInit8255Modes(&board.record(), a.unit, a.mode, d[0], d[1], d[2]);
    check(call, status);
    reportConfig(out, board, call,
                 "unit " + std::to_string(a.unit) + ", mode " + std::to_string(a.mode) + ", " +
                     directionText(a.directions),
                 {{"unit", a.unit}, {"mode", a.mode}, {"directions", {d[0], d[1], d[2]}}});
}

void configDio(Output& out, const ConfigArgs& a) {
    Board board(a.board.kind, a.board.number);
    check("HRXInitPCIDio", HRXInitPCIDio(&board.record(), a.unit));
    reportConfig(out, board, "HRXInitPCIDio", "unit " + std::to_string(a.unit), {{"unit", a.unit}});
}

void configOutputs(Output& out, const ConfigArgs& a) {
    Board board(a.board.kind, a.board.number);
    const uint16_t* o = a.options;
    check("HRXInitAOutModes", HRXInitAOutModes(&board.record(), a.unit, o[0], o[1], o[2], o[3]));
    reportConfig(out, board, "HRXInitAOutModes",
                 "unit " + std::to_string(a.unit) + ", options " + std::to_string(o[0]) + " " +
                     std::to_string(o[1]) + " " + std::to_string(o[2]) + " " + std::to_string(o[3]),
                 {{"unit", a.unit}, {"options", {o[0], o[1], o[2], o[3]}}});
}

void configRelay(Output& out, const ConfigArgs& a) {
    Board board(a.board.kind, a.board.number);
    check("HRXInitPCIRelay", HRXInitPCIRelay(&board.record(), a.unit));
    reportConfig(out, board, "HRXInitPCIRelay", "unit " + std::to_string(a.unit),
                 {{"unit", a.unit}});
}

void addUnit(CLI::App* command, ConfigArgs& args) {
    command->add_option("-u,--unit", args.unit, "Unit: the second 8255 of a PIO board is 1")
        ->transform(Number());
}

void addDirections(CLI::App* command, ConfigArgs& args, const NameTable& ab, const NameTable& c) {
    const char* names[3] = {"a", "b", "c"};
    for (int p = 0; p < 3; ++p)
        command
            ->add_option(names[p], args.directions[p],
                         std::string("Direction of port ") + static_cast<char>('A' + p) + ": " +
                             namesText(p < 2 ? ab : c))
            ->required()
            ->type_name("DIR")
            ->transform(NameOrNumber(p < 2 ? ab : c, "direction"));
    command->add_option("-m,--mode", args.mode, "Mode (0, the only one the boards have)")
        ->transform(Number());
}

}  // namespace

void addDigitalCommands(CLI::App& app, Commands& commands) {
    auto readArgs = std::make_shared<PortArgs>();
    CLI::App* readCommand = commands.add(app, "read", "Read a port (HRXReadPort, HRXReadPort16)",
                                         [readArgs](Output& out) { read(out, *readArgs); });
    addDeviceArgs(readCommand, readArgs->device, false);
    addWidth(readCommand, *readArgs);

    auto writeArgs = std::make_shared<PortArgs>();
    CLI::App* writeCommand =
        commands.add(app, "write", "Write a port (HRXWritePort, HRXWritePort16)",
                     [writeArgs](Output& out) { write(out, *writeArgs); });
    addDeviceArgs(writeCommand, writeArgs->device, true);
    writeCommand->add_option("value", writeArgs->value, "Value (decimal, 0x hex or 0b binary)")
        ->required()
        ->transform(Number());
    addWidth(writeCommand, *writeArgs);
    writeCommand->add_flag("-r,--readback", writeArgs->readback, "Read the port back afterwards");

    auto bitArgs = std::make_shared<PortArgs>();
    CLI::App* bitCommand = commands.add(app, "bit", "Set or clear one bit of a port (HRXWriteBit)",
                                        [bitArgs](Output& out) { bit(out, *bitArgs); });
    addDeviceArgs(bitCommand, bitArgs->device, true);
    bitCommand->add_option("bit", bitArgs->bit, "Bit number")->required()->transform(Number());
    bitCommand->add_option("value", bitArgs->bitValue, "on/set/1 or off/clear/0")
        ->required()
        ->transform(NameOrNumber({{"on", 1}, {"set", 1}, {"off", 0}, {"clear", 0}}, "bit value"));
    addWidth(bitCommand, *bitArgs);
    bitCommand->add_flag("-r,--readback", bitArgs->readback, "Read the port back afterwards");

    CLI::App* config = app.add_subcommand(
        "config", "Configure a board through its base device (the HRXInit... requests)");
    config->require_subcommand(1);

    auto args = std::make_shared<ConfigArgs>();
    CLI::App* c8255 =
        commands.add(*config, "8255", "Mode and port directions of an 8255 (HRXInit8255Modes)",
                     [args](Output& out) { config8255(out, *args, false); });
    addBoardArgs(c8255, args->board);
    addDirections(c8255, *args, k8255ABNames, k8255CNames);
    addUnit(c8255, *args);

    CLI::App* iso = commands.add(*config, "iso",
                                 "Mode and directions of the isolated ports (HRXInitIsoDigModes)",
                                 [args](Output& out) { config8255(out, *args, true); });
    addBoardArgs(iso, args->board);
    addDirections(iso, *args, kIsoNames, kIsoNames);
    addUnit(iso, *args);

    CLI::App* dio =
        commands.add(*config, "dio", "Isolated ports A and B outputs, C inputs (HRXInitPCIDio)",
                     [args](Output& out) { configDio(out, *args); });
    addBoardArgs(dio, args->board);
    addUnit(dio, *args);

    CLI::App* aout =
        commands.add(*config, "aout", "Options of the four analog outputs (HRXInitAOutModes)",
                     [args](Output& out) { configOutputs(out, *args); });
    addBoardArgs(aout, args->board);
    for (int o = 0; o < 4; ++o)
        aout->add_option(
                "output" + std::to_string(o), args->options[o],
                "Option word of output " + std::to_string(o) + ": " + namesText(kOutputNames))
            ->required()
            ->type_name("OPTION")
            ->transform(NameOrNumber(kOutputNames, "output option"));
    addUnit(aout, *args);

    CLI::App* relay =
        commands.add(*config, "relay", "The relay board's configuration (HRXInitPCIRelay)",
                     [args](Output& out) { configRelay(out, *args); });
    addBoardArgs(relay, args->board);
    addUnit(relay, *args);
}

}  // namespace hrx::tool
