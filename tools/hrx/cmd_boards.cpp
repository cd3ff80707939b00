// Boards and status texts: hrx list (enumeration), hrx find (discovery by kind and number or by
// serial number), hrx info (identity and the devices that open), hrx err (status names).
#include <algorithm>
#include <cctype>
#include <memory>

#include "capabilities.h"
#include "commands.h"
#include "common/simulator_options.h"
#include "contract/status_list.h"
#include "library.h"
#include "output.h"
#include "status_descriptions.h"

namespace hrx::tool {

namespace {

// The discovery replies of the board driver: replyA the serial number, replyB the kind in the
// high byte and the board number in the low byte, replyC the board information word.
Json boardEntry(uint32_t serial, uint16_t kindAndNumber) {
    // The high byte is the kind and the low byte the number: 0x1103 gives kind 17 (0x11) and
    // number 3.
    const uint32_t kind = kindAndNumber >> 8;
    const uint32_t number = kindAndNumber & 0xFF;
    // A kind without a name is entered as its number in text, so "kind" is a string either way and
    // "kind_number" holds the numeric value.
    Json entry = {{"board", boardName(kind, number)},
                  {"kind", boardKindName(kind).value_or(std::to_string(kind))},
                  {"kind_number", kind},
                  {"number", number},
                  {"serial", serial}};
    return entry;
}

// Works in two passes: enumeration first, then a probe of each named kind and number if that found
// nothing. Both passes build entries with the same keys, except that "index" exists only for
// enumerated boards.
void list(Output& out) {
    Json boards = Json::array();
    // The counter is wider than the 16-bit index it is cast to: a uint16_t could never exceed
    // 0xFFFF, so the loop condition would always hold.
    for (uint32_t index = 0; index <= 0xFFFF; ++index) {
        uint32_t serial = 0, info = 0;
        uint16_t kindAndNumber = 0;
        const int32_t status =
            HRXEnumerateBoards(static_cast<uint16_t>(index), &serial, &kindAndNumber, &info);
        // The list ends with the first index the driver has no board for (402); no probe
        // device at all gives 402 at index 0, an empty list.
        if (status == HRXERR_PCI_BOARD_NOT_FOUND) break;
        // A status other than 402 that check() rejects ends the command instead of ending the
        // list. The failure is caught by reference, so the bare throw passes it on with the hint
        // attached.
        try {
            check("HRXEnumerateBoards", status);
        } catch (CallFailure& failure) {
            if (const std::string why = serviceProblem(); !why.empty()) failure.withHint(why);
            throw;
        }
        Json entry = boardEntry(serial, kindAndNumber);
        entry["index"] = index;
        entry["info"] = info;
        out.line(entry["board"].get<std::string>() + "\tserial " + std::to_string(serial) +
                 "\tinformation " + hex(info, 8));
        boards.push_back(entry);
    }
    // Set before the fallback, which overwrites it; it names the call that was tried last, even
    // when no board was found.
    out.data()["found_by"] = "HRXEnumerateBoards";
    // Enumeration asks the base device of a board 0; without one, every kind and number is
    // tried with HRXGetBoardId instead.
    if (boards.empty()) {
        for (const auto& [name, kind] : kBoardKindNames)
            for (uint8_t number = 0; number <= 9; ++number) {
                HRXBOARDID record{};
                // Any failure here just means the next number is tried. Whether the service is the
                // cause is asked once, after the loops, and only if no board turned up.
                if (HRXGetBoardId(&record, static_cast<uint32_t>(kind), number) != HRX_OK) continue;
                // Each record that was obtained is released before the next probe, so the scan
                // holds no board open.
                HRXReleaseBoardId(&record);
                Json entry = {{"board", boardName(static_cast<uint32_t>(kind), number)},
                              {"kind", name},
                              {"kind_number", kind},
                              {"number", number},
                              {"serial", record.serialNo},
                              {"info", record.boardInfo}};
                out.line(entry["board"].get<std::string>() + "\tserial " +
                         std::to_string(record.serialNo) + "\tinformation " +
                         hex(record.boardInfo, 8));
                boards.push_back(entry);
            }
        if (!boards.empty())
            out.line("(no board 0 to enumerate through: found with HRXGetBoardId)");
        out.data()["found_by"] = "HRXGetBoardId";
    }
    // No board at all may be a service that cannot be used: that is no empty list.
    if (boards.empty())
        if (const std::string why = serviceProblem(); !why.empty()) throw std::runtime_error(why);
    // Reached with an empty list only if serviceProblem() had nothing to report, since otherwise
    // the throw above has already left the function.
    if (boards.empty()) out.line("no boards found");
    out.line("(" + whoseBoards() + ")");
    out.data()["boards"] = boards;
    out.data()["boards_of"] = whoseBoards();
}

// The serial is optional so that a serial number of 0 can be told apart from none given.
struct FindArgs {
    BoardArgs board;
    std::optional<uint32_t> serial;
};

// A given serial decides which lookup runs. Both lookups fill the same two replies, so the report
// below is built from the driver's answer and not from the arguments.
void find(Output& out, const FindArgs& args) {
    uint32_t serial = 0;
    uint16_t kindAndNumber = 0;
    try {
        if (args.serial) {
            check("HRXFindSerialNo", HRXFindSerialNo(*args.serial, &serial, &kindAndNumber));
        } else {
            // Same packing that boardEntry takes apart: kind 17 and number 3 give 17 * 256 + 3 =
            // 4355, or 0x1103. If only the kind is given, the number is 0 from BoardArgs.
            const uint32_t key = args.board.kind << 8 | args.board.number;
            check("HRXFindBoardNo", HRXFindBoardNo(key, &serial, &kindAndNumber));
        }
    } catch (CallFailure& failure) {
        if (const std::string why = serviceProblem(); !why.empty()) failure.withHint(why);
        throw;
    }
    Json entry = boardEntry(serial, kindAndNumber);
    out.line(entry["board"].get<std::string>() + "\tserial " + std::to_string(serial));
    // Merges the entry's keys into the top level of the report, since there is one board and no
    // list.
    out.data().update(entry);
}

// The port codes worth trying of a device kind: those it takes (code 0 of the kinds that take
// any, where every code opens the same device).
std::vector<uint16_t> portCodes(uint32_t kind) {
    // A kind that takes codes 0 to 2 yields {0, 1, 2}. One whose ports read "any" yields just {0},
    // which keeps info() from listing the same device once per code.
    std::vector<uint16_t> codes;
    for (uint16_t code = 0; code < 8; ++code)
        if (takesPort(kind, code) && (code == 0 || portsText(kind) != "any")) codes.push_back(code);
    return codes;
}

// Finds the devices by trying: each device kind, unit 0 to 9 and port code is opened and closed
// again, and those that opened are listed. The board stays open throughout, because each HRXOpen
// needs its record.
void info(Output& out, const BoardArgs& args) {
    auto opened = openBoard(args.kind, args.number);
    Board& board = *opened;
    const HRXBOARDID& r = board.record();
    out.line(board.name() + ": serial " + std::to_string(r.serialNo) + ", board information " +
             hex(r.boardInfo, 8) + ", board type " + std::to_string(r.boardType));
    out.line("  base device   " + std::string(r.path));
    out.line("  counter paths " + std::string(r.counterPath[0]) + " " + r.counterPath[1] + " " +
             r.counterPath[2]);
    Json& d = out.data();
    d["board"] = board.name();
    d["kind"] = boardKindName(args.kind).value_or(std::to_string(args.kind));
    d["number"] = args.number;
    d["serial"] = r.serialNo;
    d["info"] = r.boardInfo;
    d["type"] = r.boardType;
    d["path"] = r.path;
    d["counter_paths"] = {r.counterPath[0], r.counterPath[1], r.counterPath[2]};

    out.line("  devices that open:");
    Json devices = Json::array();
    for (uint32_t kind = HRX_DEVICE_8255; kind <= HRX_DEVICE_RELAY; ++kind)
        for (uint16_t unit = 0; unit <= 9; ++unit)
            for (uint16_t port : portCodes(kind)) {
                HRXDEVICE record{};
                // The record is initialised before the open, so HRXClose below gets a prepared
                // record even when HRXOpen fails.
                HRXInitHandle(&record);
                const int32_t status = HRXOpen(&record, &board.record(), kind, unit, port);
                // Closed whatever the outcome and before the status is tested, so the continue
                // below cannot skip it. The status tested is still the one from HRXOpen.
                HRXClose(&record);
                if (status != HRX_OK) continue;
                const std::string path = devicePath(r.path, kind, unit, port);
                // Dereferenced without a test: each kind from HRX_DEVICE_8255 to HRX_DEVICE_RELAY
                // must have a name, so a kind added to that range needs one too.
                const std::string kindName = *deviceKindName(kind);
                const std::string portText = portName(kind, port);
                std::string label = deviceLabel(kind, unit, port);
                // Pads to 28 columns to line up the paths. The max keeps a longer label whole: 20
                // characters gain 8 spaces, 31 stay 31.
                label.resize(std::max<std::size_t>(label.size(), 28), ' ');
                out.line("    " + label + "  " + path);
                devices.push_back({{"kind", kindName},
                                   {"kind_number", kind},
                                   {"unit", unit},
                                   {"port", portText},
                                   {"port_code", port},
                                   {"path", path}});
            }
    d["devices"] = devices;
    // A kind with no capability entry gets neither the text section nor the "capabilities" key.
    if (const BoardKindInfo* kind = boardKindInfo(args.kind)) {
        out.line("  capabilities:");
        for (const std::string& line : capabilityLines(*kind)) out.line("    " + line);
        d["capabilities"] = capabilityJson(*kind);
    }
}

struct ErrArgs {
    std::vector<std::string> codes;
    bool all = false;
};

// Every code of the status list, in its order.
std::vector<int32_t> namedCodes() {
// The list macro applies this to each name and code pair, leaving "code," for each; the trailing
// comma is allowed in a braced list.
#define HRX_STATUS_CODE(name, code) code,
    return {HRX_STATUS_LIST(HRX_STATUS_CODE)};
#undef HRX_STATUS_CODE
}

// The code whose name is `name`, scanning the named codes.
std::optional<int32_t> codeNamed(const std::string& name) {
    for (int32_t code : namedCodes()) {
        std::string text = statusName(code);
        // The lengths are compared first because std::equal takes no end for the second range and
        // would read past a shorter name.
        if (text.size() == name.size() &&
            std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
                // toupper is undefined for negative values other than EOF, which a plain char can
                // hold, hence the casts.
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
            }))
            return code;
    }
    return std::nullopt;
}

// The codes `hrx err` is asked about. Throws UsageError.
std::vector<int32_t> errCodes(const ErrArgs& args) {
    // With --all the whole list comes first and the typed codes follow. Duplicates are kept, so a
    // code given besides --all is reported twice.
    std::vector<int32_t> codes;
    if (args.all) codes = namedCodes();
    for (const std::string& text : args.codes) {
        // Number() rewrites its argument to decimal ("0x192" becomes "402"), so it works on a
        // copy; the name lookup and the error message need the word as typed.
        std::string number = text;
        int32_t code = 0;
        // A number that does not fit an int32_t fails the cast, is then looked up as a name, and
        // ends in the UsageError.
        if (Number()(number).empty() && CLI::detail::lexical_cast(number, code)) {
            codes.push_back(code);
        } else if (auto named = codeNamed(text)) {
            codes.push_back(*named);
        } else {
            std::vector<std::string> names;
            for (int32_t named : namedCodes()) names.push_back(statusName(named));
            throw UsageError("'" + text + "' is no status code and no status name" +
                             didYouMean(text, names));
        }
    }
    if (codes.empty()) throw UsageError("give a status code or name, or --all");
    return codes;
}

void err(Output& out, const ErrArgs& args) {
    const std::vector<int32_t> codes = errCodes(args);
    Json list = Json::array();
    for (int32_t code : codes) {
        const std::string name = statusName(code);
        const char* description = statusDescription(code);
        // An unknown code is reported with this text and is no error. The null must be replaced
        // before the pointer is appended to a string.
        if (!description) description = "No status of hrxdll32 has this code.";
        out.line(std::to_string(code) + "\t" + name + "\t" + description);
        const Json entry = {{"code", code}, {"name", name}, {"description", description}};
        list.push_back(entry);
    }
    out.data()["codes"] = list;
}

}  // namespace

void addBoardCommands(CLI::App& app, Commands& commands) {
    commands.add(app, "list", "List the installed boards (HRXEnumerateBoards)", list);

    // The options write into this object after this function has returned, and the action reads it
    // later; the shared pointer held by the action keeps it alive.
    auto findArgs = std::make_shared<FindArgs>();
    CLI::App* findCommand =
        commands.add(app, "find",
                     "Look a board up by kind and number (HRXFindBoardNo) or by serial number "
                     "(HRXFindSerialNo)",
                     [findArgs](Output& out) { find(out, *findArgs); });
    findCommand
        ->add_option("kind", findArgs->board.kind, "Board kind: " + namesText(kBoardKindNames))
        ->type_name("KIND")
        ->transform(NameOrNumber(kBoardKindNames, "board kind"))
        ->check(InTypeRange<uint32_t>());
    findCommand
        ->add_option("board", findArgs->board.number, "Board number, " + boardNumberSpan().text())
        ->type_name("N")
        ->transform(Number())
        ->check(InSpan(boardNumberSpan()));
    CLI::Option* serial =
        findCommand->add_option("-s,--serial", findArgs->serial, "Serial number to look for")
            ->transform(Number())
            ->check(InTypeRange<uint32_t>());
    // Together these two also rule out a board number with --serial: the number needs a kind, and
    // a kind excludes the serial.
    findCommand->get_option("kind")->excludes(serial);
    findCommand->get_option("board")->needs(findCommand->get_option("kind"));
    // The rules above say nothing about a bare "hrx find", so this runs once the subcommand is
    // parsed and turns it into a usage error of the parser.
    findCommand->callback([findCommand, serial] {
        if (!*serial && !*findCommand->get_option("kind"))
            throw CLI::RequiredError("a board kind and number, or --serial");
    });

    auto infoArgs = std::make_shared<BoardArgs>();
    CLI::App* infoCommand = commands.add(
        app, "info",
        "Identify a board (HRXGetBoardId): serial number, board information, device paths, "
        "which devices open, and the capabilities of its kind (channels, ranges, periods, "
        "counters, pacer and watchdog limits)",
        [infoArgs](Output& out) { info(out, *infoArgs); });
    addBoardArgs(infoCommand, *infoArgs);

    auto errArgs = std::make_shared<ErrArgs>();
    // The check calls errCodes only for the UsageError it may throw and drops the list; err()
    // builds it again when the command runs.
    CLI::App* errCommand = commands.add(
        app, "err", "Name status codes (HRXErr2Txt) and say what they mean",
        [errArgs](Output& out) { err(out, *errArgs); }, [errArgs](bool) { errCodes(*errArgs); });
    // No Number transformer here, unlike the other numeric arguments: it would refuse status
    // names, so errCodes sorts the words out itself.
    errCommand->add_option("code", errArgs->codes,
                           "Status codes (decimal or 0x hex, negative allowed) or status names");
    errCommand->add_flag("-a,--all", errArgs->all, "List every named status code");
}

}  // namespace hrx::tool
