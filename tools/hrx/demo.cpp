// hrx demo: a tour of the five board kinds on the simulated boards. Each step names the library
// call, what it returned, and the requests the library sent to the board driver with the
// driver's answers. It runs on the boards' virtual clock, so waits take no real time.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "commands.h"
#include "common/simulator_options.h"
#include "contract/little_endian.h"
#include "library.h"
#include "output.h"
#include "pacer.h"
#include "samples.h"
#include "watchdog_blocks.h"

#include "hrxsim.h"

namespace hrx::tool {

namespace {

struct DemoArgs {
    std::string plot = "hrx-demo.svg";
};

const char* const kNoPlot = "none";

// A step that may fail without ending the tour: features of the boards that may be missing.
class Skipped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps the current section title, the steps so far and the number of calls. section must come
// before the first step of a part, because each step copies the title current at that moment.
class Tour {
public:
    explicit Tour(Output& out) : out_(out) {}

    void section(const std::string& title) {
        out_.line("");
        out_.line("== " + title + " ==");
        section_ = title;
    }

    // What the tour does on the simulated boards themselves (not through the library).
    void note(const std::string& text) {
        out_.line("   " + text);
        // Notes and calls go into the same array in the order they happen. A note has a "note" key
        // where a call has "call" and "status", and it does not add to the call count.
        Json step = {{"section", section_}, {"note", text}};
        steps_.push_back(step);
    }

    // Reports a library call: "call -> STATUS: result", then the requests it sent. A status
    // other than `expected` ends the tour with the call's failure.
    int32_t call(const std::string& text, int32_t status, HRXDEVICE* record = nullptr,
                 const std::string& result = "", int32_t expected = HRX_OK) {
        uint32_t osError = 0;
        // The OS error is asked for only when the call failed and a record was given. Otherwise it
        // stays 0 and appears in neither the text nor the JSON.
        if (record && status != HRX_OK) HRXGetLastError(record, &osError);
        std::string line = text + " -> " + statusName(status);
        if (status != HRX_OK) line += " (" + std::to_string(status) + ")";
        if (osError) line += ", OS error " + std::to_string(osError);
        if (!result.empty()) line += ": " + result;
        out_.line(line);
        Json step = {{"section", section_},
                     {"call", text},
                     {"status", status},
                     {"name", statusName(status)}};
        if (osError) step["os_error"] = osError;
        if (!result.empty()) step["result"] = result;
        Json requests = Json::array();
        // The requests traced by now are listed under this step, so a library call should be
        // reported before the next one is made, or its requests appear under the wrong step.
        for (const TracedRequest& r : takeTracedRequests()) {
            out_.line("     sent " + r.kind + " to " + r.device + ": " + r.sent);
            out_.line("     came back: " + r.answer);
            requests.push_back(
                {{"device", r.device}, {"kind", r.kind}, {"sent", r.sent}, {"answer", r.answer}});
        }
        step["requests"] = requests;
        steps_.push_back(step);
        ++calls_;
        // The check comes last, so a call that ends the tour is already printed, stored and
        // counted. A refusal that was expected, such as HRXERR_INVALID_BITNO for bit 16, returns
        // normally, while HRX_OK in its place would throw.
        if (status != expected) {
            throw CallFailure(text, status, osError);
        }
        return status;
    }

    // As call, for a call whose result is read from what the call wrote.
    template <typename Request, typename Result>
    int32_t run(const std::string& text, HRXDEVICE* record, Request request, Result result,
                int32_t expected = HRX_OK) {
        // The request must finish before result() formats what it wrote. Passing both as plain
        // arguments of call would leave their order to the compiler, and the text could show the
        // value from before the read.
        const int32_t status = request();
        return call(text, status, record, result(), expected);
    }

    // As call, for a step the boards may not offer: its failure skips the rest of the section.
    int32_t optional(const std::string& text, int32_t status, HRXDEVICE* record = nullptr,
                     const std::string& result = "", int32_t expected = HRX_OK) {
        try {
            // call has recorded the failure before it throws, so the step stays in the output.
            // Only the type of the exception changes, which lets a section catch Skipped and carry
            // on while a CallFailure still ends the tour.
            return call(text, status, record, result, expected);
        } catch (const CallFailure& failure) {
            throw Skipped(failure.what());
        }
    }

    Json& steps() { return steps_; }
    int calls() const { return calls_; }

private:
    Output& out_;
    std::string section_;
    Json steps_ = Json::array();
    int calls_ = 0;
};

// Completes a request that went pending, as a caller does with HRXWait.
int32_t settle(HRXDEVICE& record, int32_t status) {
    return status == HRX_IO_PENDING ? HRXWait(&record, kWaitMs) : status;
}

// Sections declare these after their board pointer. Locals are destroyed in reverse order, so the
// records close before the section lets go of the board they were opened on.
struct OpenDevice {
    HRXDEVICE record{};
    ~OpenDevice() { HRXClose(&record); }
};

void openDevice(Tour& tour, OpenDevice& device, Board& board, uint32_t kind, uint16_t unit,
                uint16_t port) {
    // The record is initialised before the open, so the destructor of OpenDevice has a prepared
    // record to close even when the open fails and the report below throws.
    HRXInitHandle(&device.record);
    const int32_t status = HRXOpen(&device.record, &board.record(), kind, unit, port);
    tour.call("HRXOpen(" + board.name() + ", " + deviceLabel(kind, unit, port) + ")", status,
              nullptr, devicePath(board.record().path, kind, unit, port));
}

void identify(Tour& tour, std::shared_ptr<Board>& board, uint32_t kind) {
    const std::string text = "HRXGetBoardId(" + *boardKindName(kind) + ", 0)";
    try {
        board = openBoard(kind, 0);
    } catch (const CallFailure& failure) {
        // Reporting the failed status against the expected HRX_OK throws again, this time with the
        // step recorded. The code below is therefore not reached with an empty board pointer.
        tour.call(text, failure.status());
    }
    const HRXBOARDID& r = board->record();
    tour.call(text, HRX_OK, nullptr,
              "serial " + std::to_string(r.serialNo) + ", board information " +
                  hex(r.boardInfo, 8) + ", base device " + r.path);
}

std::string portValue(uint32_t value, int width) {
    return hex(value, width / 4);
}

std::string volts(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.3f V", v);
    return text;
}

// A block of samples, read as the library's callers do: the call waits for the whole block.
struct DemoBlock {
    int32_t status = HRX_OK;
    std::vector<int16_t> codes;
};

DemoBlock readBlock(Board& board, HRXDEVICE* inputs, const BlockRequest& request) {
    Buffer buffer(2 * request.samples);
    inputs->lastError = 0;
    DemoBlock block;
    block.status = HRXReadBlockAin(&board.record(), inputs, request.channel, request.range,
                                   request.flags, buffer.get(), request.samples, request.period);
    const uint32_t count = std::min(buffer.count(), request.samples);
    const uint8_t* data = buffer.get()->data;
    for (uint32_t i = 0; i < count; ++i)
        block.codes.push_back(static_cast<int16_t>(contract::readLe16(data + 2 * i)));
    return block;
}

// Whether board 0 of the kind is installed, asked of the simulated boards themselves, so that
// the tour's trace shows only the library's own requests.
bool installed(uint32_t kind) {
    char text[1024];
    if (hrxsim_get_boards(text, sizeof text) < 0) return false;
    // Commas at both ends give the first and last boards the same delimiters as the others. They
    // also make set[at - 1] valid, since a name can be found at index 1 at the earliest.
    const std::string set = "," + std::string(text) + ",";
    const std::string name = *boardKindName(kind) + "0";
    // A hit counts only as a whole entry, ended by a comma or by a colon. In ",PIO01,PIO0," the
    // first hit for PIO0 is followed by 1 and is passed over, and the search goes on to the
    // second.
    for (std::size_t at = set.find(name); at != std::string::npos; at = set.find(name, at + 1))
        if (set[at - 1] == ',' && (set[at + name.size()] == ',' || set[at + name.size()] == ':'))
            return true;
    return false;
}

void boardsSection(Tour& tour) {
    tour.section("The installed boards");
    // The list has no count to ask for, so the index runs until the library answers that no such
    // board exists. That status is passed as the expected one, which makes it a normal step; any
    // other failure throws and ends the tour.
    for (uint16_t index = 0;; ++index) {
        uint32_t serial = 0, info = 0;
        uint16_t kindAndNumber = 0;
        const int32_t status = HRXEnumerateBoards(index, &serial, &kindAndNumber, &info);
        const std::string text = "HRXEnumerateBoards(" + std::to_string(index) + ")";
        if (status == HRXERR_PCI_BOARD_NOT_FOUND) {
            tour.call(text, status, nullptr, "the end of the list", status);
            break;
        }
        tour.call(text, status, nullptr,
                  boardName(kindAndNumber >> 8, kindAndNumber & 0xFF) + ", serial " +
                      std::to_string(serial));
    }
}

// Stops the pacer clock when the step ends early, so that no transfer outlives its buffers.
struct PacerGuard {
    // Null means there is nothing to stop, which is how the normal path disarms the guard.
    HRXBOARDID* board;
    ~PacerGuard() {
        if (board) HRXStopPacer(board);
    }
};

// Pacer block I/O: each tick writes one byte of a pattern to port A and reads port B, which the
// wire connects to it, into a second buffer.
void pacedPortTransfer(Tour& tour, Board& board, HRXDEVICE& a, HRXDEVICE& b) {
    constexpr uint32_t kBytes = 8, kPeriodMs = 1;
    // Both buffers are declared before the guard, so on an early exit the guard is destroyed first
    // and stops the clock while the buffers still exist. Moving them below it would free memory
    // that a running transfer may still use.
    Buffer pattern(kBytes), captured(kBytes);
    for (uint32_t i = 0; i < kBytes; ++i) pattern.get()->data[i] = static_cast<uint8_t>(1u << i);
    // The capture buffer starts as zeros, so a byte of the pattern found in it later must have
    // come from port B.
    std::fill(captured.get()->data, captured.get()->data + kBytes, 0);
    tour.optional("HRXInitPacer(PIO0)", HRXInitPacer(&board.record()));
    // The guard is set up once the pacer is initialised and before the first transfer is queued,
    // so each later step that throws Skipped also stops the clock.
    PacerGuard guard{&board.record()};
    // Action 2 writes the buffer to the port, action 1 reads the port into it; the last word,
    // 1, ends each transfer after one pass over its buffer.
    tour.optional("HRXAddPacerBlockIo(port A, write, pattern 01 02 04 .. 80, 8 bytes, 1 pass)",
                  HRXAddPacerBlockIo(&a, &board.record(), 2, pattern.get(), nullptr, kBytes, 1), &a,
                  "under way until its last byte", HRX_IO_PENDING);
    tour.optional("HRXAddPacerBlockIo(port B, read, 8 bytes, 1 pass)",
                  HRXAddPacerBlockIo(&b, &board.record(), 1, captured.get(), nullptr, kBytes, 1),
                  &b, "under way until its last byte", HRX_IO_PENDING);
    tour.optional("HRXStartPacer(PIO0, 1 ms)", HRXStartPacer(&board.record(), kPeriodMs), nullptr,
                  "counter 1 divides the 4 MHz clock by 4000");
    tour.optional("HRXWait(port A)", HRXWait(&a, kWaitMs));
    tour.run(
        "HRXWait(port B)", &b, [&] { return HRXWait(&b, kWaitMs); },
        [&] { return "port B captured " + hexBytes(captured.get()->data, captured.get()->count); });
    const auto ticks = pacerTicks(board);
    tour.call("HRXAddPacerFunction(1: read the ticks)", ticks ? HRX_OK : HRXERR_ADDPACER_FAILED,
              nullptr, ticks ? std::to_string(*ticks) + " ticks" : "");
    // The guard is disarmed first, so the explicit stop below, which is reported as a step, is not
    // followed by a second one from the destructor.
    guard.board = nullptr;
    tour.optional("HRXStopPacer(PIO0)", HRXStopPacer(&board.record()));
}

void pioSection(Tour& tour) {
    tour.section("PIO: 8255 ports, bits, a counter and the pacer clock");
    std::shared_ptr<Board> board;
    identify(tour, board, HRX_BOARD_PIO);
    tour.call("HRXInit8255Modes(PIO0, unit 0, mode 0, A out, B in, C keep)",
              HRXInit8255Modes(&board->record(), 0, 0, 1, 0, 3));
    // The wire must be in place before port B is read, since B is an input and the readings below
    // are explained as what port A drives.
    hrxsim_wire("PIO0_550A", "PIO0_550B");
    tour.note("[simulator] port A wired to port B, line for line");
    OpenDevice a, b;
    openDevice(tour, a, *board, HRX_DEVICE_8255, 0, 0);
    openDevice(tour, b, *board, HRX_DEVICE_8255, 0, 1);
    tour.call("HRXWritePort(port A, 0xA5)", settle(a.record, HRXWritePort(&a.record, 0xA5)),
              &a.record);
    uint8_t value = 0;
    tour.run(
        "HRXReadPort(port B)", &b.record,
        [&] { return settle(b.record, HRXReadPort(&b.record, &value)); },
        [&] { return portValue(value, 8) + ", what port A drives"; });
    tour.call("HRXWriteBit(port A, bit 0, 0)", settle(a.record, HRXWriteBit(&a.record, 0, 0)),
              &a.record);
    // Clearing bit 0 of 0xA5 leaves 0xA4, so this second read shows that the bit write changed one
    // line and kept the other seven.
    tour.run(
        "HRXReadPort(port B)", &b.record,
        [&] { return settle(b.record, HRXReadPort(&b.record, &value)); },
        [&] { return portValue(value, 8); });
    // The refusal is expected straight from the call, so the status is not passed through settle.
    tour.call("HRXWritePort(port B, 0x01), an input", HRXWritePort(&b.record, 0x01), &b.record,
              "the driver refuses it", HRXERR_INVALID_IO_DIRECTION);
    tour.call("HRXWriteBit(port A, bit 16, 1)", HRXWriteBit(&a.record, 16, 1), &a.record,
              "the library refuses it without a request", HRXERR_INVALID_BITNO);

    OpenDevice counter;
    openDevice(tour, counter, *board, HRX_DEVICE_COUNTER, 0, 2);
    tour.call("HRXProgramCounter(counter 2, input 6)", HRXProgramCounter(&counter.record, 6),
              &counter.record, "parked, no clock");

    // The pacer part comes last and is the only one that may be left out. It reuses the records of
    // ports A and B, which stay open until the section ends.
    try {
        pacedPortTransfer(tour, *board, a.record, b.record);
    } catch (const Skipped& skipped) {
        tour.note(std::string("(the pacer clock is not available here: ") + skipped.what() + ")");
    }
}

void dioSection(Tour& tour) {
    tour.section("DIO: isolated ports");
    std::shared_ptr<Board> board;
    identify(tour, board, HRX_BOARD_DIO);
    tour.call("HRXInitPCIDio(DIO0, unit 0): A and B outputs, C inputs",
              HRXInitPCIDio(&board->record(), 0));
    OpenDevice a, c;
    openDevice(tour, a, *board, HRX_DEVICE_ISOPORT, 0, 0);
    openDevice(tour, c, *board, HRX_DEVICE_ISOPORT, 0, 2);
    tour.call("HRXWritePort(isolated port A, 0x3C)",
              settle(a.record, HRXWritePort(&a.record, 0x3C)), &a.record);
    uint8_t back = 0;
    tour.run(
        "HRXReadPort(isolated port A)", &a.record,
        [&] { return settle(a.record, HRXReadPort(&a.record, &back)); },
        [&] { return portValue(back, 8) + ", the latch read back"; });
    // The lines are set from the simulator's side, as field wiring would do it, and the 16-bit
    // read below should return the same 0xBEEF.
    hrxsim_set_lines("DIO0_IS0C", 0xBEEF);
    tour.note("[simulator] the 16 input lines of isolated port C set to 0xBEEF");
    uint16_t lines = 0;
    tour.run(
        "HRXReadPort16(isolated port C)", &c.record,
        [&] { return settle(c.record, HRXReadPort16(&c.record, &lines)); },
        [&] { return portValue(lines, 16); });
}

void relaySection(Tour& tour) {
    tour.section("RLY: relays and their inputs");
    std::shared_ptr<Board> board;
    identify(tour, board, HRX_BOARD_RLY);
    tour.call("HRXInitPCIRelay(RLY0, unit 0): every relay released",
              HRXInitPCIRelay(&board->record(), 0));
    OpenDevice relays, inputs;
    openDevice(tour, relays, *board, HRX_DEVICE_RELAY, 0, 0);
    openDevice(tour, inputs, *board, HRX_DEVICE_RELAY, 0, 2);
    for (uint8_t bit : {0, 3, 7})
        tour.call("HRXWriteBit(relay group A, bit " + std::to_string(bit) + ", 1)",
                  settle(relays.record, HRXWriteBit(&relays.record, bit, 1)), &relays.record);
    uint8_t state = 0;
    // Bits 0, 3 and 7 are worth 1, 8 and 128, so the port should read 137, or 0x89, given that the
    // initialisation above released every relay.
    tour.run(
        "HRXReadPort(relay group A)", &relays.record,
        [&] { return settle(relays.record, HRXReadPort(&relays.record, &state)); },
        [&] { return portValue(state, 8) + ", relays 0, 3 and 7 energised"; });
    tour.call("HRXWriteBit(relay group A, bit 8, 1)", HRXWriteBit(&relays.record, 8, 1),
              &relays.record, "group A has 8 relays", HRXERR_INVALID_BITNO);
    hrxsim_set_lines("RLY0_RL0C", 0x00F1);
    tour.note("[simulator] isolated inputs of group C set to 0x00F1");
    uint16_t in = 0;
    tour.run(
        "HRXReadPort16(relay group C)", &inputs.record,
        [&] { return settle(inputs.record, HRXReadPort16(&inputs.record, &in)); },
        [&] { return portValue(in, 16); });
}

void adcSection(Tour& tour, const DemoArgs& args, Sink* plot, Json& summary) {
    tour.section("ADC: analog outputs, single samples, calibration and a waveform");
    std::shared_ptr<Board> board;
    identify(tour, board, HRX_BOARD_ADC);
    tour.call("HRXInitAOutModes(ADC0, unit 0, bipolar x 4)",
              HRXInitAOutModes(&board->record(), 0, 1, 1, 1, 1));
    OpenDevice output, inputs;
    openDevice(tour, output, *board, HRX_DEVICE_AOUT, 0, 0);
    openDevice(tour, inputs, *board, HRX_DEVICE_AIN, 0, 0);
    hrxsim_wire_analog("ADC0_AO00", "ADC0", 1);
    tour.note("[simulator] analog output 0 wired to input channel 1");
    const int16_t code = 8192;  // +2.5 V on a bipolar output
    tour.call("HRXWritePort16(analog output 0, 8192 = +2.5 V)",
              settle(output.record, HRXWritePort16(&output.record, static_cast<uint16_t>(code))),
              &output.record);
    int16_t sample = 0;
    tour.run(
        "HRXReadPortAin(channel 1, range 0, 16-channel mode)", &inputs.record,
        [&] { return HRXReadPortAin(&inputs.record, 1, 0, 0, &sample); },
        [&] { return "code " + std::to_string(sample) + " = " + volts(sampleVolts(sample, 0)); });
    int16_t offset = 0;
    uint16_t gain = 0;
    tour.run(
        "HRXAutoCalAin(range 0)", &inputs.record,
        [&] { return HRXAutoCalAin(&inputs.record, 0, &offset, &gain); },
        [&] {
            return "offset " + std::to_string(offset) + " counts, gain " + std::to_string(gain) +
                   " / 32768";
        });

    hrxsim_set_signal("ADC0", 0, HRXSIM_SIGNAL_SINE, 5.0, 0.0, 50.0);
    tour.note("[simulator] channel 0 carries a 50 Hz sine of 5 V amplitude");
    AcquiredCounter counter(*board);
    tour.call("HRXAcquireAPacer(ADC0)", HRX_OK, nullptr, "counter 2 is the sample clock");
    BlockRequest request;
    request.channel = 0;
    request.range = 0;
    request.samples = 400;
    request.period = 100;
    DemoBlock block = readBlock(*board, &inputs.record, request);
    std::string text = "HRXReadBlockAin(channel 0, range 0, 400 samples every 100 us)";
    if (block.status != HRX_OK) {
        // Without a sample clock on the boards, the converter's own rate still gives a block.
        tour.call(text, block.status, &inputs.record, "no paced block here; once more unpaced",
                  block.status);
        request.period = 0;
        block = readBlock(*board, &inputs.record, request);
        text = "HRXReadBlockAin(channel 0, range 0, 400 samples, unpaced)";
    }
    const auto [low, high] = std::minmax_element(block.codes.begin(), block.codes.end());
    tour.call(text, block.status, &inputs.record,
              std::to_string(block.codes.size()) + " samples from " +
                  (block.codes.empty() ? "-" : volts(sampleVolts(*low, 0))) + " to " +
                  (block.codes.empty() ? "-" : volts(sampleVolts(*high, 0))));
    counter.release();
    tour.call("HRXReleaseAPacer(ADC0)", HRX_OK);
    if (plot) {
        plot->write(
            renderSvg(samplePlot(request, block.codes,
                                 "ADC0 channel 0: a 50 Hz sine of 5 V, " +
                                     std::string(request.period ? "every 100 us" : "unpaced"))));
        plot->markUsed();
        plot->close();
        tour.note("the waveform is plotted in " + args.plot);
        summary["plot"] = args.plot;
    }
    summary["samples"] = block.codes.size();
}

void watchdogSection(Tour& tour) {
    tour.section("WDT: the watchdog");
    std::shared_ptr<Board> board;
    identify(tour, board, HRX_BOARD_WDT);
    OpenDevice wd;
    openDevice(tour, wd, *board, HRX_DEVICE_WATCHDOG, 0, 0);
    const auto block = watchdogSetBlock(500, 0, true, false);
    tour.call("HRXSetWdt(time-out 500 ms, armed)",
              settle(wd.record, HRXSetWdt(&wd.record, block.data())), &wd.record);
    uint8_t status[14] = {};
    // The set just above counts as an access, so a read at the same virtual moment is expected to
    // be refused. The block stays unread until the end of the section.
    tour.call("HRXReadWdt at once", HRXReadWdt(&wd.record, status), &wd.record,
              "sets and reads of one record are 2000 ms apart", HRXERR_WDTACCESS_TOOSOON);
    const uint8_t none = 0;
    for (int i = 0; i < 3; ++i) {
        // Each refresh comes 400 ms after the last restart of a 500 ms time-out, so about 100 ms
        // are left each time. The three rounds last 1200 ms, well beyond one time-out, without a
        // trip.
        pause(400);
        tour.call("400 ms later: HRXWatchdog(refresh)",
                  settle(wd.record, HRXWatchdog(&wd.record, 2, &none)), &wd.record);
    }
    // This wait does two things: it exceeds the 500 ms time-out, so the watchdog trips, and it
    // brings the time since the set to 3200 ms, past the 2000 ms spacing that refused the first
    // read.
    pause(2000);
    tour.run(
        "2000 ms later, without a refresh: HRXReadWdt", &wd.record,
        [&] { return settle(wd.record, HRXReadWdt(&wd.record, status)); },
        [&] { return describeWatchdog(decodeWatchdogStatus(status)); });
}

void statusSection(Tour& tour) {
    tour.section("Status texts");
    for (int32_t code : {0, 94, 98, 127, 130}) {
        char text[200];
        const int32_t length = HRXErr2Txt(code, text);
        // The texts are reported as notes, so these lookups are missing from the number of library
        // calls in the closing line.
        tour.note("HRXErr2Txt(" + std::to_string(code) + ") -> \"" + text + "\" (" +
                  std::to_string(length) + " characters)");
    }
}

// The boards as they are: the demo tours those of the five that the board set (--boards) has.
void demo(Output& out, const DemoArgs& args) {
    const uint32_t kinds[] = {HRX_BOARD_PIO, HRX_BOARD_DIO, HRX_BOARD_RLY, HRX_BOARD_ADC,
                              HRX_BOARD_WDT};
    int present = 0;
    for (uint32_t kind : kinds) present += installed(kind) ? 1 : 0;
    if (present == 0)
        throw std::runtime_error(
            "no boards to tour: the demo tours PIO0, DIO0, RLY0, ADC0 and WDT0, and the board "
            "set has none of them (leave out --boards for the default set)");
    // The tour runs on a virtual clock; a service's clock is every program's, and the demo
    // does not switch it for them.
    if (!usingVirtualTime() && boardsAreShared())
        throw UsageError(
            "the demo runs on a virtual clock, and the boards of the simulator service run "
            "in real time for every program: run it on boards of its own "
            "(HRXSIM_SERVICE=none hrx demo), or switch the service's clock first (hrx sim "
            "set --virtual-time)");
    std::unique_ptr<Sink> plot = installed(HRX_BOARD_ADC) && args.plot != kNoPlot
                                     ? std::make_unique<Sink>(args.plot)
                                     : nullptr;
    if (plot) {
        const std::string problem =
            sameFileProblem({{"--plot " + args.plot, plot->identity()},
                             {"standard output", standardOutputIdentity()}});
        if (!problem.empty()) {
            plot->discardIfUnused();
            throw UsageError(problem);
        }
    }
    if (!usingVirtualTime()) useVirtualTime();
    startTrace();
    out.line("hrx demo: a tour of the simulated boards through hrxdll32.");
    out.line("Each step shows a library call and its status, then every request the library sent");
    out.line("to the board driver and what came back. The boards run on a virtual clock.");
    Tour tour(out);
    Json summary = Json::object();
    auto section = [&](uint32_t kind, const std::function<void()>& run) {
        if (installed(kind)) {
            run();
            return;
        }
        tour.section(*boardKindName(kind));
        tour.note("(" + *boardKindName(kind) +
                  "0 is not installed: this part of the tour is left out)");
    };
    try {
        boardsSection(tour);
        section(HRX_BOARD_PIO, [&] { pioSection(tour); });
        section(HRX_BOARD_DIO, [&] { dioSection(tour); });
        section(HRX_BOARD_RLY, [&] { relaySection(tour); });
        section(HRX_BOARD_ADC, [&] { adcSection(tour, args, plot.get(), summary); });
        section(HRX_BOARD_WDT, [&] { watchdogSection(tour); });
        statusSection(tour);
    } catch (...) {
        if (plot) plot->discardIfUnused();
        out.data()["steps"] = tour.steps();
        throw;
    }
    out.line("");
    out.line("Done: " + std::to_string(tour.calls()) + " library calls on " +
             std::to_string(present) + (present == 1 ? " board" : " boards") +
             (plot ? "; waveform in " + args.plot : "") + ".");
    out.data()["steps"] = tour.steps();
    out.data().update(summary);
}

}  // namespace

void addDemoCommand(CLI::App& app, Commands& commands) {
    auto args = std::make_shared<DemoArgs>();
    CLI::App* command = commands.add(
        app, "demo", "A tour of the five board kinds on the simulated boards",
        [args](Output& out) { demo(out, *args); },
        [args](bool) {
            if (!haveSimulator()) throw UsageError(needsSimulatedBoards());
            if (args->plot.empty()) throw UsageError("--plot needs a file name (none for no plot)");
            if (args->plot == "-")
                throw UsageError("--plot -: the tour's text is on standard output");
            if (args->plot == kNoPlot) return;
            const OutputProbe probe(args->plot);
            const std::string problem =
                sameFileProblem({{"--plot " + args->plot, probe.identity()},
                                 {"standard output", standardOutputIdentity()}});
            if (!problem.empty()) throw UsageError(problem);
        });
    command
        ->add_option("--plot", args->plot,
                     "Where to write the SVG of the acquired waveform (default hrx-demo.svg; "
                     "none: no plot)")
        ->type_name(kFileType);
}

}  // namespace hrx::tool
