// The scenarios of the fault sweep: the main use of each family as an application makes it,
// from identifying the board to releasing it, each call with the codes the library documents.
#include <cstring>

#include "hrxsim.h"
#include "reliability/sweep.h"
#include "support/os_harness.h"

namespace hrx::reliability {
namespace {

using hrx::test::devicePath;
using hrx::test::ScriptedDriver;

// The codes each function returns itself (0 included). Functions that hand the driver's reply
// word back are marked where their steps are made. Constant arrays: the test registration
// reads the scenarios during static initialisation.
constexpr int32_t kInitHandle[] = {0};
// Each table starts with 0, and the other entries are the only failures a step built from it may
// report. A code left out here makes a legitimate library result look undocumented, while a code
// too many hides a wrong one.
constexpr int32_t kOpen[] = {0, 50, 54, 55, 56, 92, 93, 101};
constexpr int32_t kClose[] = {0, 57};
constexpr int32_t kGetLastError[] = {0, 13};
constexpr int32_t kAllocate[] = {0, 96};
constexpr int32_t kRelease[] = {0, 13};
constexpr int32_t kGetBoardId[] = {0, 50, 39, 51};
constexpr int32_t kReleaseBoardId[] = {0, 52};
constexpr int32_t kFind[] = {0, 50, 53, 51};
constexpr int32_t kEnumerate[] = {0, 50, 402};
// A 94 in a table means the call can come back still pending. This one, kWritePort, kWriteBit,
// kAddPacerBlockIo and the three watchdog tables list it, and their steps are built with
// pendingStep so that the caller can finish the request. Tables without 94 go with step or
// replyStep.
constexpr int32_t kReadPort[] = {0, 93, 94, 98, 58};
constexpr int32_t kWritePort[] = {0, 93, 94, 98, 59};
constexpr int32_t kWriteBit[] = {0, 66, 67, 31, 93, 94, 98, 68};
constexpr int32_t kInit8255[] = {0, 104, 105, 106, 107, 60};
constexpr int32_t kInitIsoDig[] = {0, 108, 105, 106, 107, 99};
constexpr int32_t kInitPciDio[] = {0, 99};
constexpr int32_t kInitAOut[] = {0, 110, 111, 112};
constexpr int32_t kInitPciRelay[] = {0, 130};
constexpr int32_t kReadPortAin[] = {0, 93, 48, 113, 7, 98, 58, 95};
constexpr int32_t kAutoCal[] = {0, 122, 95};
constexpr int32_t kReadBlockAin[] = {0, 80, 13, 47, 116, 117, 93, 113, 7, 118, 95, 75, 98};
constexpr int32_t kProgramCounter[] = {0, 39, 35, 124, 93, 98, 75, 95};
constexpr int32_t kInitPacer[] = {0, 70, 79, 71, 92, 93};
constexpr int32_t kStartPacer[] = {0, 70, 80, 69, 74, 75, 93, 95, 98};
constexpr int32_t kStopPacer[] = {0, 80, 84, 75, 93, 95, 98};
constexpr int32_t kAcquireAPacer[] = {0, 70, 119, 71, 92, 93};
constexpr int32_t kReleaseAPacer[] = {0, 80, 75, 93, 95, 98};
constexpr int32_t kAddPacerFunction[] = {0, 80, 78};
constexpr int32_t kAddPacerBlockIo[] = {0, 80, 13, 47, 93, 94, 98, 78};
constexpr int32_t kWatchdog[] = {0, 93, 129, 94, 128};
constexpr int32_t kSetWdt[] = {0, 93, 127, 94, 125};
constexpr int32_t kReadWdt[] = {0, 93, 127, 94, 126};

using Codes = std::vector<int32_t>;

// N is deduced from the table, so a table can grow without a length to keep in step. The codes are
// copied into a vector: kClose, for example, gives a step that owns {0, 57}.
template <std::size_t N>
Step step(std::string name, Call call, const int32_t (&documented)[N]) {
    // Aggregate initialisation fills the first three members of Step in their declared order. The
    // rest keep their defaults: no reply word, completesOn at -1 and no fallback on open.
    // Reordering the members of Step would break this line.
    return Step{std::move(name), std::move(call), Codes(documented, documented + N)};
}

// A step whose reply word the library hands back unchanged.
template <std::size_t N>
Step replyStep(std::string name, Call call, const int32_t (&documented)[N]) {
    // name and call are moved into the new step, so neither parameter may be used after this line.
    Step s = step(std::move(name), std::move(call), documented);
    s.returnsReplyWord = true;
    return s;
}

// A step that may return HRX_IO_PENDING, which the caller completes with HRXWait on the device.
template <std::size_t N>
Step pendingStep(std::string name, int device, Call call, const int32_t (&documented)[N],
                 bool replyWord = false) {
    // device is an index into Records::device and must name the record the call itself passes,
    // because the wait is made on that record. The bit write on device[1] in portIo therefore
    // passes 1, not 0.
    Step s = step(std::move(name), std::move(call), documented);
    // The flag differs from function to function. HRXWritePort and HRXSetWdt steps pass true,
    // while HRXReadPort, HRXWriteBit, HRXWatchdog and HRXReadWdt steps leave it false, so a driver
    // status word coming out of those is not an expected result.
    s.returnsReplyWord = replyWord;
    s.completesOn = device;
    return s;
}

// board selects the slot in Records::board, and number is the board number given to the library.
// The two are independent. The lambda captures by value because it runs long after this function
// has returned, and again on each replay.
Step identify(int board, uint32_t kind, uint8_t number) {
    return step(
        "HRXGetBoardId", [=](Records& r) { return HRXGetBoardId(&r.board[board], kind, number); },
        kGetBoardId);
}

Step releaseBoard(int board) {
    return step(
        "HRXReleaseBoardId",
        [=](Records& r) {
            // The result is kept so that the lost handle can be noted before the code is returned
            // unchanged. Records start zero-filled, so the flag is false until this particular
            // code is seen, and a later look at the record alone could not tell the two states
            // apart.
            const int32_t result = HRXReleaseBoardId(&r.board[board]);
            if (result == HRXERR_FAILED_RELEASEBOARDID) r.baseHandleLost[board] = true;
            return result;
        },
        kReleaseBoardId);
}

// In these scenarios each open is preceded by this step on the same device record, and the step
// needs no board.
Step initHandle(int device) {
    return step(
        "HRXInitHandle", [=](Records& r) { return HRXInitHandle(&r.device[device]); }, kInitHandle);
}

// board must be a slot that an earlier identify step has filled, since its record is passed along
// with the device. number and portCode then pick the device: in the scripted scenarios 8255 number
// 0 with code 0 goes with the published path "550A", and code 1 with "550B".
Step open(int device, int board, uint32_t kind, uint16_t number, uint16_t portCode) {
    return step(
        "HRXOpen",
        [=](Records& r) {
            return HRXOpen(&r.device[device], &r.board[board], kind, number, portCode);
        },
        kOpen);
}

// Devices are closed before the releaseBoard step of the board they were opened on. A new scenario
// should keep that order.
Step close(int device) {
    return step(
        "HRXClose", [=](Records& r) { return HRXClose(&r.device[device]); }, kClose);
}

// The value lands in r.word, which the pacer function and discovery steps use as well. A step that
// needs a certain value there has to store it inside its own call, as the pacer function steps do.
Step lastError(int device) {
    return step(
        "HRXGetLastError", [=](Records& r) { return HRXGetLastError(&r.device[device], &r.word); },
        kGetLastError);
}

// The pointer is stored in Records during the run. Later steps must read r.buffer inside their
// lambdas, because no buffer exists yet when the scenario is being built.
Step allocate(int buffer, uint32_t size) {
    return step(
        "HRXAllocate", [=](Records& r) { return HRXAllocate(&r.buffer[buffer], size); }, kAllocate);
}

// Passes the address of the pointer, not the pointer itself. Scenarios place this after the close
// step, when the device that worked with the buffer is no longer open.
Step release(int buffer) {
    return step(
        "HRXRelease", [=](Records& r) { return HRXRelease(&r.buffer[buffer]); }, kRelease);
}

// The two boards are held one after the other, not together. The second uses record slot 1 and
// board number 1, so a number other than 0 is exercised too.
Scenario identifyAndRelease() {
    return {"identify and release",
            [](ScriptedDriver& d) {
                d.publishBoard("PIO", 0);
                d.publishBoard("WDT", 1);
            },
            {identify(0, HRX_BOARD_PIO, 0), releaseBoard(0), identify(1, HRX_BOARD_WDT, 1),
             releaseBoard(1)}};
}

// Two devices are open on one board at once: device[0] on an 8255 port and device[1] on an
// isolated port. They are closed in reverse order, and the board goes last.
Scenario portIo() {
    return {
        "open, port I/O and close",
        [](ScriptedDriver& d) {
            d.publishBoard("DIO", 0);
            // The paths must match the opens below: the 8255 open with port code 0 goes with the
            // path ending in A, and the isolated port open with code 1 with the one ending in B.
            // Change a path and its open together.
            d.publish(devicePath("DIO", 0, "550A"));
            d.publish(devicePath("DIO", 0, "IS0B"));
        },
        {
            identify(0, HRX_BOARD_DIO, 0),
            initHandle(0),
            open(0, 0, HRX_DEVICE_8255, 0, 0),
            pendingStep(
                "HRXWritePort", 0, [](Records& r) { return HRXWritePort(&r.device[0], 0x5A); },
                kWritePort, true),
            pendingStep(
                "HRXReadPort", 0, [](Records& r) { return HRXReadPort(&r.device[0], &r.byte); },
                kReadPort),
            pendingStep(
                "HRXWritePort16", 0,
                [](Records& r) { return HRXWritePort16(&r.device[0], 0xA55A); }, kWritePort, true),
            pendingStep(
                "HRXReadPort16", 0, [](Records& r) { return HRXReadPort16(&r.device[0], &r.half); },
                kReadPort),
            pendingStep(
                "HRXWriteBit", 0, [](Records& r) { return HRXWriteBit(&r.device[0], 15, 1); },
                kWriteBit),
            lastError(0),
            initHandle(1),
            open(1, 0, HRX_DEVICE_ISOPORT, 0, 1),
            pendingStep(
                "HRXWriteBit", 1, [](Records& r) { return HRXWriteBit(&r.device[1], 7, 0); },
                kWriteBit),
            close(1),
            close(0),
            releaseBoard(0),
        }};
}

// These calls take only the board record, so the scenario opens no device and publishes nothing
// but the board. The requests hand back the reply word, hence replyStep throughout the middle.
Scenario configuration() {
    return {
        "configuration requests",
        [](ScriptedDriver& d) { d.publishBoard("DIO", 0); },
        {
            identify(0, HRX_BOARD_DIO, 0),
            replyStep(
                "HRXInit8255Modes",
                [](Records& r) { return HRXInit8255Modes(&r.board[0], 0, 0, 3, 1, 7); }, kInit8255),
            replyStep(
                "HRXInitIsoDigModes",
                [](Records& r) { return HRXInitIsoDigModes(&r.board[0], 1, 0, 0, 2, 3); },
                kInitIsoDig),
            replyStep(
                "HRXInitPCIDio", [](Records& r) { return HRXInitPCIDio(&r.board[0], 2); },
                kInitPciDio),
            replyStep(
                "HRXInitAOutModes",
                [](Records& r) { return HRXInitAOutModes(&r.board[0], 0, 1, 2, 5, 6); }, kInitAOut),
            replyStep(
                "HRXInitPCIRelay", [](Records& r) { return HRXInitPCIRelay(&r.board[0], 0xFFFF); },
                kInitPciRelay),
            releaseBoard(0),
        }};
}

// Both conversion calls share device[0] but write to separate fields of Records, so one result
// does not overwrite the other.
Scenario conversion() {
    return {"conversion and calibration",
            [](ScriptedDriver& d) {
                d.publishBoard("ADC", 0);
                d.publish(devicePath("ADC", 0, "AI00"));
            },
            {
                identify(0, HRX_BOARD_ADC, 0),
                initHandle(0),
                open(0, 0, HRX_DEVICE_AIN, 0, 0),
                replyStep(
                    "HRXReadPortAin",
                    [](Records& r) { return HRXReadPortAin(&r.device[0], 3, 2, 1, &r.sample); },
                    kReadPortAin),
                replyStep(
                    "HRXAutoCalAin",
                    [](Records& r) {
                        return HRXAutoCalAin(&r.device[0], 1, &r.calValue1, &r.calValue2);
                    },
                    kAutoCal),
                lastError(0),
                close(0),
                releaseBoard(0),
            }};
}

// The pacer is acquired on the board before the block reads and released after them, while the
// device is still open. The two reads share one buffer.
Scenario blockAcquisition() {
    return {"paced block acquisition",
            [](ScriptedDriver& d) {
                d.publishBoard("ADC", 0);
                d.publish(devicePath("ADC", 0, "AI00"));
            },
            {
                identify(0, HRX_BOARD_ADC, 0),
                step(
                    "HRXAcquireAPacer", [](Records& r) { return HRXAcquireAPacer(&r.board[0]); },
                    kAcquireAPacer),
                initHandle(0),
                open(0, 0, HRX_DEVICE_AIN, 0, 0),
                allocate(0, 2000),
                replyStep(
                    "HRXReadBlockAin",
                    [](Records& r) {
                        // A count of 1000 goes with the allocation of 2000 above, the same ratio
                        // as 100 and 200 in the simulated scenario. Raising the count means
                        // raising the allocation too.
                        return HRXReadBlockAin(&r.board[0], &r.device[0], 5, 2, 0x81, r.buffer[0],
                                               1000, 100);
                    },
                    kReadBlockAin),
                replyStep(
                    "HRXReadBlockAin",
                    [](Records& r) {
                        // The second read takes other settings and a count of only 16, so it fits
                        // easily in the buffer, and it overwrites the start of what the first read
                        // left there.
                        return HRXReadBlockAin(&r.board[0], &r.device[0], 2, 0, 0, r.buffer[0], 16,
                                               0);
                    },
                    kReadBlockAin),
                replyStep(
                    "HRXReleaseAPacer", [](Records& r) { return HRXReleaseAPacer(&r.board[0]); },
                    kReleaseAPacer),
                close(0),
                release(0),
                releaseBoard(0),
            }};
}

// HRXStartPacer is called twice with no stop between, first with 1000 and then with 5, so the
// second call meets a pacer already started. HRXStopPacer comes before the close and release
// steps, so the pacer is stopped before its buffers go away.
Scenario pacer() {
    return {
        "pacer start, actions and stop",
        [](ScriptedDriver& d) {
            d.publishBoard("PIO", 0);
            d.publish(devicePath("PIO", 0, "550B"));
        },
        {
            identify(0, HRX_BOARD_PIO, 0),
            step(
                "HRXInitPacer", [](Records& r) { return HRXInitPacer(&r.board[0]); }, kInitPacer),
            replyStep(
                "HRXStartPacer", [](Records& r) { return HRXStartPacer(&r.board[0], 1000); },
                kStartPacer),
            replyStep(
                "HRXStartPacer", [](Records& r) { return HRXStartPacer(&r.board[0], 5); },
                kStartPacer),
            replyStep(
                "HRXAddPacerFunction",
                [](Records& r) {
                    // Stored inside the call because the records are cleared for each run. The
                    // address stays valid after the call, as the records live until the run has
                    // cleaned up.
                    r.word = 0x12345678;
                    return HRXAddPacerFunction(&r.board[0], 7, &r.word);
                },
                kAddPacerFunction),
            initHandle(0),
            open(0, 0, HRX_DEVICE_8255, 0, 1),
            allocate(0, 64),
            allocate(1, 64),
            pendingStep(
                "HRXAddPacerBlockIo", 0,
                [](Records& r) {
                    // The size 64 equals the size of both allocations, so the three numbers must
                    // change together. The wait for a pending result is made on device[0], not on
                    // the board record that is also passed.
                    return HRXAddPacerBlockIo(&r.device[0], &r.board[0], 1, r.buffer[0],
                                              r.buffer[1], 64, 9);
                },
                kAddPacerBlockIo, true),
            replyStep(
                "HRXStopPacer", [](Records& r) { return HRXStopPacer(&r.board[0]); }, kStopPacer),
            close(0),
            release(0),
            release(1),
            releaseBoard(0),
        }};
}

Scenario counterCommand() {
    // Only the board is published, with no separate device path for the counter that is opened
    // below.
    return {"counter command",
            [](ScriptedDriver& d) { d.publishBoard("RLY", 0); },
            {
                identify(0, HRX_BOARD_RLY, 0),
                initHandle(0),
                open(0, 0, HRX_DEVICE_COUNTER, 0, 1),
                replyStep(
                    "HRXProgramCounter",
                    [](Records& r) { return HRXProgramCounter(&r.device[0], 6); }, kProgramCounter),
                lastError(0),
                close(0),
                releaseBoard(0),
            }};
}

// The order matters: the set step starts an interval that has to pass before the read, so the
// clock step stands between them.
Scenario watchdog() {
    return {"watchdog set and read",
            [](ScriptedDriver& d) {
                d.publishBoard("WDT", 0);
                d.publish(devicePath("WDT", 0, "WD00"));
            },
            {
                identify(0, HRX_BOARD_WDT, 0),
                initHandle(0),
                open(0, 0, HRX_DEVICE_WATCHDOG, 0, 0),
                pendingStep(
                    "HRXWatchdog", 0,
                    [](Records& r) {
                        // The call takes a pointer, so the value is put into Records first and not
                        // into a local variable that would be gone while a pending request is
                        // still open.
                        r.byte = 30;
                        return HRXWatchdog(&r.device[0], 1, &r.byte);
                    },
                    kWatchdog),
                pendingStep(
                    "HRXSetWdt", 0,
                    [](Records& r) {
                        // Fills all 20 bytes of setBlock with their own index, 0 to 19, so a byte
                        // that ends up in the wrong position can be told from its neighbours.
                        for (int i = 0; i < 20; ++i) r.setBlock[i] = static_cast<uint8_t>(i);
                        return HRXSetWdt(&r.device[0], r.setBlock);
                    },
                    kSetWdt, true),
                // The next set or read is accepted 2000 ms after this one.
                step(
                    "2000 ms pass",
                    [](Records&) {
                        // The clock counts in units of 100 ns: 2000 ms times 10000 units is
                        // 20,000,000. The step calls no library function and borrows kInitHandle
                        // because success is its only accepted result.
                        hrx::harness::advanceClock(2000 * 10000LL);
                        return HRX_OK;
                    },
                    kInitHandle),
                pendingStep(
                    "HRXReadWdt", 0,
                    [](Records& r) { return HRXReadWdt(&r.device[0], r.readBlock); }, kReadWdt),
                close(0),
                releaseBoard(0),
            }};
}

// Only a relay board 0 exists, so every discovery call tries four probes that do not open
// before the one that does.
Scenario discovery() {
    // HRXFindBoardNo and HRXFindSerialNo share a signature, so one helper builds both steps. The
    // function pointer is captured by value, which keeps the step valid after discovery has
    // returned.
    auto find = [](const char* name, int32_t (*function)(uint32_t, uint32_t*, uint16_t*)) {
        Step s = replyStep(
            name, [function](Records& r) { return function(0x00020001, &r.word, &r.half); }, kFind);
        // Failing one OS open here need not fail the call, since the next candidate is tried.
        // Without this flag, a success after a failed open would not be expected.
        s.fallsBackOnOpen = true;
        return s;
    };
    // Three results come back, so wordC serves as a second 32-bit destination next to word and
    // half.
    Step enumerate = replyStep(
        "HRXEnumerateBoards",
        [](Records& r) { return HRXEnumerateBoards(3, &r.word, &r.half, &r.wordC); }, kEnumerate);
    enumerate.fallsBackOnOpen = true;
    return {"discovery",
            [](ScriptedDriver& d) { d.publish(devicePath("RLY", 0, "0000")); },
            {find("HRXFindBoardNo", HRXFindBoardNo), find("HRXFindSerialNo", HRXFindSerialNo),
             enumerate}};
}

// ---- On the simulated boards (default set, virtual time) ----------------------------------

Scenario simulated(std::string name, std::vector<Step> steps) {
    // The publish function does nothing but is still a real function, because calling an empty
    // std::function would throw.
    Scenario scenario{std::move(name), [](ScriptedDriver&) {}, std::move(steps)};
    scenario.simulated = true;
    return scenario;
}

// The samples come from the board's converter, paced by counter 2, into the caller's buffer.
Scenario simulatedBlockAcquisition() {
    // Follows the scripted acquisition with a single read, and needs no publish step since the
    // boards come from the default set.
    return simulated(
        "paced block acquisition on the simulated boards",
        {
            identify(0, HRX_BOARD_ADC, 0),
            step(
                "HRXAcquireAPacer", [](Records& r) { return HRXAcquireAPacer(&r.board[0]); },
                kAcquireAPacer),
            initHandle(0),
            open(0, 0, HRX_DEVICE_AIN, 0, 0),
            allocate(0, 200),
            replyStep(
                "HRXReadBlockAin",
                [](Records& r) {
                    // 100 against the 200 allocated above, the same ratio as in the scripted
                    // scenario.
                    return HRXReadBlockAin(&r.board[0], &r.device[0], 1, 0, 0x00, r.buffer[0], 100,
                                           50);
                },
                kReadBlockAin),
            replyStep(
                "HRXReleaseAPacer", [](Records& r) { return HRXReleaseAPacer(&r.board[0]); },
                kReleaseAPacer),
            close(0),
            release(0),
            releaseBoard(0),
        });
}

// The pacer's ticks fill two buffers from an 8255 port in turn, and a pacer function writes
// the tick count to another port.
Scenario simulatedPacerBlockIo() {
    // Here the 8255 modes are set first and the pacer function is added before the start, whereas
    // the scripted pacer scenario adds it afterwards. The buffers of 8 match the size given to
    // HRXAddPacerBlockIo, and the pacer stops before they are released.
    return simulated(
        "pacer and block I/O on the simulated boards",
        {
            identify(0, HRX_BOARD_PIO, 0),
            replyStep(
                "HRXInit8255Modes",
                [](Records& r) { return HRXInit8255Modes(&r.board[0], 0, 0, 1, 0, 3); }, kInit8255),
            step(
                "HRXInitPacer", [](Records& r) { return HRXInitPacer(&r.board[0]); }, kInitPacer),
            replyStep(
                "HRXAddPacerFunction",
                [](Records& r) {
                    r.word = 0;  // port A gets the tick count
                    return HRXAddPacerFunction(&r.board[0], 2, &r.word);
                },
                kAddPacerFunction),
            replyStep(
                "HRXStartPacer", [](Records& r) { return HRXStartPacer(&r.board[0], 2); },
                kStartPacer),
            initHandle(0),
            open(0, 0, HRX_DEVICE_8255, 0, 1),
            allocate(0, 8),
            allocate(1, 8),
            pendingStep(
                "HRXAddPacerBlockIo", 0,
                [](Records& r) {
                    // Port B into both buffers in turn, one pass each.
                    return HRXAddPacerBlockIo(&r.device[0], &r.board[0], 1, r.buffer[0],
                                              r.buffer[1], 8, 2);
                },
                kAddPacerBlockIo, true),
            replyStep(
                "HRXStopPacer", [](Records& r) { return HRXStopPacer(&r.board[0]); }, kStopPacer),
            close(0),
            release(0),
            release(1),
            releaseBoard(0),
        });
}

// The clock step moves 2,000,000,000 ns, four times the 500 ms time-out, so the read comes after
// the refreshed time-out has run out. If the advance fails, the step returns 1, which kInitHandle
// does not list, so it cannot pass for success.
Scenario simulatedWatchdog() {
    return simulated(
        "watchdog on the simulated boards",
        {
            identify(0, HRX_BOARD_WDT, 0),
            initHandle(0),
            open(0, 0, HRX_DEVICE_WATCHDOG, 0, 0),
            pendingStep(
                "HRXSetWdt", 0,
                [](Records& r) {
                    // A 500 ms time-out, enabled.
                    std::memset(r.setBlock, 0, sizeof r.setBlock);
                    // The time-out is stored low byte first: 0xF4 is 244, and 0x01 in the next
                    // byte adds 256, giving 500. Byte 4 is the enable, and the memset leaves the
                    // remaining bytes at 0.
                    r.setBlock[0] = 0xF4;
                    r.setBlock[1] = 0x01;
                    r.setBlock[4] = 1;
                    return HRXSetWdt(&r.device[0], r.setBlock);
                },
                kSetWdt, true),
            pendingStep(
                "HRXWatchdog", 0,
                [](Records& r) {
                    // The field is set explicitly so that the call does not depend on what an
                    // earlier step left in r.byte.
                    r.byte = 0;
                    return HRXWatchdog(&r.device[0], 2, &r.byte);  // refresh
                },
                kWatchdog),
            step(
                "2000 ms pass",
                [](Records&) { return hrxsim_advance_ns(2000000000ull) == HRXSIM_OK ? 0 : 1; },
                kInitHandle),
            pendingStep(
                "HRXReadWdt", 0, [](Records& r) { return HRXReadWdt(&r.device[0], r.readBlock); },
                kReadWdt),
            close(0),
            releaseBoard(0),
        });
}

}  // namespace

// Nine scripted scenarios come first and three simulated ones after them, so a new scenario
// belongs at the end of its own group. Each call builds a fresh vector, and a scenario is run only
// if it is listed here.
std::vector<Scenario> coreScenarios() {
    return {identifyAndRelease(),
            portIo(),
            configuration(),
            conversion(),
            blockAcquisition(),
            pacer(),
            counterCommand(),
            watchdog(),
            discovery(),
            simulatedBlockAcquisition(),
            simulatedPacerBlockIo(),
            simulatedWatchdog()};
}

}  // namespace hrx::reliability
