// A program that drives the boards through the library with commands read from standard
// input, one a line, answered "ok [VALUE]" or "error TEXT":
//   config8255 BOARD UNIT A B C      HRXInit8255Modes
//   initrelay BOARD                  HRXInitPCIRelay
//   write BOARD DEVKIND PORT VALUE   HRXWritePort (HRXWritePort16 for a 16-bit port)
//   bit BOARD DEVKIND PORT BIT 0|1   HRXWriteBit
//   read BOARD DEVKIND PORT          HRXReadPort (HRXReadPort16): the value in decimal
//   pacer BOARD MS                   HRXInitPacer, HRXStartPacer
//   wdt BOARD TENTHS                 HRXWatchdog: time-out in 100 ms units, then enable
//   signal BOARD CHANNEL SHAPE AMPLITUDE OFFSET HZ    hrxsim_set_signal (shape 0 to 4)
//   remove BOARD / add BOARD SERIAL  hrxsim_remove_board, hrxsim_add_board
//   trace 0|1                        hrxsim_trace
// Its boards are the service's when one runs, else its own. With --panel [ADDRESS:PORT]
// [--token TOKEN] it serves the front panel over its own boards and prints the URL first;
// otherwise it prints "ready".
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "hrxdll32.h"
#include "hrxsim.h"
#include "panel/panel.h"

namespace {

// Turns each line of standard input into library or simulator calls and answers it with one line
// on standard output. run() splits the line and gets its board record or device handle from two
// maps, which open it on first use and keep it for later commands. Failures travel as exceptions
// up to main, which prints them and goes on with the next line. When the panel is asked for, it
// starts before the first command is read and stops after the last.
struct Board {
    HRXBOARDID record{};
};
// The record starts zeroed, and device() passes it through HRXInitHandle before HRXOpen.
struct Device {
    HRXDEVICE record{};
};

std::map<std::string, std::unique_ptr<Board>> boards;
// Keyed by board name, device kind and port number, so repeated commands on one port share a
// single open handle.
std::map<std::tuple<std::string, int, int>, std::unique_ptr<Device>> devices;

// Gives the library's text with the number behind it, in the form "TEXT (127)".
std::string statusText(int32_t status) {
    char text[200];
    HRXErr2Txt(status, text);
    return std::string(text) + " (" + std::to_string(status) + ")";
}

// Waits without limit for a request that is still pending and returns its final status; any other
// status passes through unchanged. The request has already been issued when this is entered, as
// its status is an argument.
int32_t complete(HRXDEVICE* device, int32_t status) {
    return status == HRX_IO_PENDING ? HRXWait(device, HRX_WAIT_INFINITE) : status;
}

// "RLY0" as the library's and the simulator's kind and the number.
struct BoardName {
    // The library and the simulator take the kind as different constants, so both are kept: kind
    // goes to HRXGetBoardId, simKind to hrxsim_add_board and hrxsim_remove_board.
    uint32_t kind;
    int simKind;
    int number;
};
// Accepts exactly three capital letters from the table and one digit. "RLY0" gives the two RLY
// kinds and number 0, while "RLY10" and "rly0" throw.
BoardName parseBoard(const std::string& name) {
    static const std::map<std::string, std::pair<uint32_t, int>> kinds = {
        {"PIO", {HRX_BOARD_PIO, HRXSIM_PIO}},
        {"DIO", {HRX_BOARD_DIO, HRXSIM_DIO}},
        {"ADC", {HRX_BOARD_ADC, HRXSIM_ADC}},
        {"WDT", {HRX_BOARD_WDT, HRXSIM_WDT}},
        {"RLY", {HRX_BOARD_RLY, HRXSIM_RLY}}};
    const auto kind = kinds.find(name.substr(0, 3));
    if (kind == kinds.end() || name.size() != 4 || name[3] < '0' || name[3] > '9')
        throw std::runtime_error("no board " + name);
    return {kind->second.first, kind->second.second, name[3] - '0'};
}

// Looking up a new name inserts a null entry, which marks a board not yet identified. If
// parseBoard throws, the entry stays null and the next command simply tries again.
HRXBOARDID* board(const std::string& name) {
    auto& b = boards[name];
    if (!b) {
        const BoardName parsed = parseBoard(name);
        b = std::make_unique<Board>();
        const int32_t s =
            HRXGetBoardId(&b->record, parsed.kind, static_cast<uint8_t>(parsed.number));
        // By now the entry is no longer null, so it has to go, or the next command would take the
        // unidentified record for a good one.
        if (s != HRX_OK) {
            boards.erase(name);
            throw std::runtime_error("HRXGetBoardId: " + statusText(s));
        }
    }
    return &b->record;
}

// Opens the device on first use, which also identifies its board through board(). The returned
// pointer stays valid for later commands because the map owns the record on the heap.
HRXDEVICE* device(const std::string& name, int kind, int port) {
    auto& d = devices[{name, kind, port}];
    if (!d) {
        d = std::make_unique<Device>();
        HRXInitHandle(&d->record);
        const int32_t s = HRXOpen(&d->record, board(name), static_cast<uint32_t>(kind), 0,
                                  static_cast<uint16_t>(port));
        // When HRXOpen refuses, the entry is erased so that a later command opens it anew instead
        // of getting an unopened handle.
        if (s != HRX_OK) {
            devices.erase({name, kind, port});
            throw std::runtime_error("HRXOpen: " + statusText(s));
        }
    }
    return &d->record;
}

// Tells the 16-bit ports from the 8-bit ones: only port 2 of the isolated and relay kinds is wide,
// and it needs the 16-bit calls.
bool wide(int kind, int port) {
    return port == 2 && (kind == HRX_DEVICE_ISOPORT || kind == HRX_DEVICE_RELAY);
}

// Turns a status into an exception whose text becomes the answer, such as "error HRXOpen: TEXT
// (N)" with the given call's name in front.
void check(const char* call, int32_t status) {
    if (status != HRX_OK) throw std::runtime_error(std::string(call) + ": " + statusText(status));
}

// Returns the value to print after "ok", or an empty string when the command has none. The second
// word is read as the name for every command, before the command is known.
std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string command, name;
    in >> command >> name;
    if (command == "config8255") {
        int unit, a, b, c;
        in >> unit >> a >> b >> c;
        check("HRXInit8255Modes",
              HRXInit8255Modes(board(name), static_cast<uint16_t>(unit), 0, a, b, c));
    } else if (command == "initrelay") {
        check("HRXInitPCIRelay", HRXInitPCIRelay(board(name), 0));
    } else if (command == "write") {
        int kind, port;
        // Kind and port are read as decimal and only the value as hexadecimal, without need of a
        // prefix: 5A writes 90, which a read then answers as "90". The cast to the port's width
        // drops higher bits, so 1FF reaches an 8-bit port as FF.
        unsigned value;
        in >> kind >> port >> std::hex >> value;
        HRXDEVICE* d = device(name, kind, port);
        check("HRXWritePort",
              complete(d, wide(kind, port) ? HRXWritePort16(d, static_cast<uint16_t>(value))
                                           : HRXWritePort(d, static_cast<uint8_t>(value))));
    } else if (command == "bit") {
        int kind, port, bit, value;
        in >> kind >> port >> bit >> value;
        HRXDEVICE* d = device(name, kind, port);
        check("HRXWriteBit",
              complete(d, HRXWriteBit(d, static_cast<uint8_t>(bit), static_cast<uint8_t>(value))));
    } else if (command == "read") {
        int kind, port;
        in >> kind >> port;
        HRXDEVICE* d = device(name, kind, port);
        if (wide(kind, port)) {
            // A local may receive the value because complete() does not return while the read is
            // pending.
            uint16_t value = 0;
            check("HRXReadPort16", complete(d, HRXReadPort16(d, &value)));
            return std::to_string(value);
        }
        uint8_t value = 0;
        check("HRXReadPort", complete(d, HRXReadPort(d, &value)));
        return std::to_string(value);
    } else if (command == "pacer") {
        uint32_t ms;
        in >> ms;
        // A refused HRXInitPacer throws here, so the pacer is not started after it.
        check("HRXInitPacer", HRXInitPacer(board(name)));
        check("HRXStartPacer", HRXStartPacer(board(name), ms));
    } else if (command == "wdt") {
        unsigned tenths;
        in >> tenths;
        HRXDEVICE* d = device(name, HRX_DEVICE_WATCHDOG, 0);
        const uint8_t timeout = static_cast<uint8_t>(tenths), none = 0;
        // The time-out is set and waited for first; if it is refused, check() throws and the
        // watchdog is not enabled with some other time-out.
        check("HRXWatchdog", complete(d, HRXWatchdog(d, 4, &timeout)));
        check("HRXWatchdog", complete(d, HRXWatchdog(d, 1, &none)));
    } else if (command == "signal") {
        int channel, shape;
        double amplitude, offset, hz;
        in >> channel >> shape >> amplitude >> offset >> hz;
        if (hrxsim_set_signal(name.c_str(), channel, shape, amplitude, offset, hz) != HRXSIM_OK)
            throw std::runtime_error("hrxsim_set_signal refused");
    } else if (command == "remove" || command == "add") {
        // Only the name is parsed, without board(), since a board about to be added cannot be
        // identified through the library yet.
        const BoardName parsed = parseBoard(name);
        uint32_t serial = 0;
        if (command == "add") in >> serial;
        const int result = command == "add"
                               ? hrxsim_add_board(parsed.simKind, parsed.number, serial, 0)
                               : hrxsim_remove_board(parsed.simKind, parsed.number);
        if (result != HRXSIM_OK)
            throw std::runtime_error("hrxsim_" + command + "_board: " + std::to_string(result));
    } else if (command == "trace") {
        hrxsim_trace(name == "1" ? 1 : 0);  // the word after the command is the switch
    } else {
        throw std::runtime_error("unknown command " + command);
    }
    if (in.fail()) throw std::runtime_error("bad arguments");
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    hrx::panel::PanelOptions options;
    bool serve = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string why;
        if (arg == "--panel") {
            serve = true;
            // The next word is taken as the address only if it does not begin with a dash, so
            // "--panel --token X" leaves --token for the next turn. Since ++i runs inside the
            // condition, argv[i] in the message below is the refused address.
            if (i + 1 < argc && argv[i + 1][0] != '-' &&
                !hrx::panel::parseAddress(argv[++i], &options, &why)) {
                std::cerr << "panel_driver: " << argv[i] << ": " << why << "\n";
                return 2;
            }
        } else if (arg == "--token" && i + 1 < argc) {
            options.token = argv[++i];
        } else {
            std::cerr << "panel_driver: unknown argument " << arg << "\n";
            return 2;
        }
    }
    std::unique_ptr<hrx::panel::Panel> panel;
    if (serve) {
        panel = std::make_unique<hrx::panel::Panel>(options);
        // start() returns an empty string on success and otherwise the reason. A failed start
        // exits with 1, bad arguments with 2.
        const std::string failed = panel->start();
        if (!failed.empty()) {
            std::cerr << "panel_driver: " << failed << "\n";
            return 1;
        }
        // std::endl flushes, so a parent process reading through a pipe gets the URL before it
        // sends commands.
        std::cout << panel->url() << std::endl;
    } else {
        std::cout << "ready" << std::endl;
    }
    // Ends at the end of input or at "quit". Empty lines get no answer, so a caller must not wait
    // for one.
    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty()) continue;
        if (line == "quit") break;
        try {
            const std::string value = run(line);
            std::cout << "ok" << (value.empty() ? "" : " " + value) << std::endl;
        } catch (const std::exception& e) {
            std::cout << "error " << e.what() << std::endl;
        }
    }
    if (panel) panel->stop();
    return 0;
}
