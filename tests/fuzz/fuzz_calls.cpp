// The fuzzer of the library's calls: its input is decoded into a sequence of calls of the 37
// functions with arbitrary arguments on a few caller records in whatever state the calls leave
// them, interleaved with driver faults, completion modes, board removals and OS-call faults,
// against the simulated boards in virtual time. It checks that every result is a code of the
// status table or a reply word the simulator was told to give, that no call lets go of a handle
// without closing it, and that nothing is left alive once the records are cleaned up the
// documented way. A failed check aborts, so the fuzzer keeps the input.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "base/reply_store.h"
#include "hrxdll32.h"
#include "hrxsim.h"
#include "support/os_harness.h"

namespace {

constexpr int kBoards = 2;
constexpr int kDevices = 4;
constexpr int kBuffers = 3;
constexpr std::size_t kMaxCalls = 200;

[[noreturn]] void fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "fuzz_calls: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    std::abort();
}

// HRX_FUZZ_TRACE=1 in the environment prints every call and its result (to read an input the
// fuzzer kept).
bool tracing() {
    static const bool on = std::getenv("HRX_FUZZ_TRACE") != nullptr;
    return on;
}

void note(const char* format, ...) {
    if (!tracing()) return;
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "  ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
}

// The status table: 0 to 129, 200, 300 to 303, 401 to 406; and 130, the relay request's
// failure code, which has no name.
bool inStatusTable(int32_t code) {
    return (code >= 0 && code <= 130) || code == 200 || (code >= 300 && code <= 303) ||
           (code >= 401 && code <= 406);
}

// The input, read as little-endian values; zeros once it is used up.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() {
        const uint8_t low = u8();
        return static_cast<uint16_t>(low | u8() << 8);
    }
    uint32_t u32() {
        const uint16_t low = u16();
        return low | static_cast<uint32_t>(u16()) << 16;
    }
    int32_t s8() { return static_cast<int8_t>(u8()); }
    // An index below `count`, or `count` for none (a null pointer).
    int pick(int count) { return u8() % (count + 1); }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A caller record with guard bytes right behind it: no call may write past the record.
constexpr std::size_t kGuardBytes = 32;
constexpr uint8_t kGuardFill = 0xA5;

template <typename Record>
struct Guarded {
    Record record;
    uint8_t guard[kGuardBytes];
    bool intact() const {
        for (uint8_t b : guard) {
            if (b != kGuardFill) return false;
        }
        return true;
    }
};

// Everything one input works on. It lives until the records are cleaned up, so that a request
// still outstanding always has its destination.
struct World {
    HRXBOARDID& board(int n) { return boards[n].record; }
    HRXDEVICE& device(int n) { return devices[n].record; }
    void armGuards() {
        for (auto& b : boards) std::memset(b.guard, kGuardFill, kGuardBytes);
        for (auto& d : devices) std::memset(d.guard, kGuardFill, kGuardBytes);
    }

    Guarded<HRXBOARDID> boards[kBoards];
    Guarded<HRXDEVICE> devices[kDevices];
    HRXBUFFER* buffer[kBuffers];
    bool pinned[kBuffers];   // handed to a block request that may still be outstanding
    bool baseLost[kBoards];  // a release failed: hBoard names a handle the OS no longer has
    std::vector<HRXBUFFER*> droppedBuffers;  // overwritten by HRXAllocate; released at the end
    std::vector<HRXBUFFER*> pinnedDropped;
    uint8_t byte[2];
    uint16_t half[2];
    int16_t sample[2];
    uint16_t calValue2[2];
    uint32_t word[3];
    uint8_t setBlock[20];
    uint8_t readBlock[2][14];
    char text[200];
    std::set<uint32_t> replyWords;  // status words the simulator was told to answer with
};

template <typename T>
T* choose(Input& in, T* items, int count) {
    const int n = in.pick(count);
    return n < count ? &items[n] : nullptr;
}

HRXBOARDID* board(World& w, Input& in) {
    const int n = in.pick(kBoards);
    return n < kBoards ? &w.board(n) : nullptr;
}
HRXDEVICE* device(World& w, Input& in) {
    const int n = in.pick(kDevices);
    return n < kDevices ? &w.device(n) : nullptr;
}

// Every handle the records hold.
std::set<HANDLE> handles(const World& w) {
    std::set<HANDLE> held;
    auto add = [&held](HANDLE h) {
        if (h != nullptr) held.insert(h);
    };
    for (const auto& guarded : w.boards) {
        const HRXBOARDID& b = guarded.record;
        add(b.hBoard);
        for (const HRXDEVICE& c : b.counter) {
            add(c.hDevice);
            add(c.overlapped.hEvent);
        }
    }
    for (const auto& guarded : w.devices) {
        const HRXDEVICE& d = guarded.record;
        add(d.hDevice);
        add(d.overlapped.hEvent);
    }
    return held;
}

const char* const kDeviceNames[] = {"PIO0_550A", "PIO0_5401", "PIO0_0000", "DIO0_IS0C",
                                    "ADC0_AI00", "ADC0_5402", "ADC0_AO01", "WDT0_WD00",
                                    "RLY0_RL0A", "RLY0_5400"};
constexpr int kDeviceNameCount = sizeof kDeviceNames / sizeof kDeviceNames[0];

// The request kinds that go to an HRXDEVICE: only they may be made to complete later. (A
// synchronous request made pending would wait for time that nothing advances.)
const int kOverlappedKinds[] = {HRXSIM_REQ_PORT_READ, HRXSIM_REQ_PORT_WRITE, HRXSIM_REQ_BIT_WRITE,
                                HRXSIM_REQ_COUNTER,   HRXSIM_REQ_CONVERSION, HRXSIM_REQ_CALIBRATION,
                                HRXSIM_REQ_BLOCK_AIN, HRXSIM_REQ_WATCHDOG,   HRXSIM_REQ_WDT_SET,
                                HRXSIM_REQ_WDT_READ};

// OS errors a driver refuses with. ERROR_IO_PENDING is none: it says a request is under way.
const uint32_t kRefusals[] = {1, 5, 31, 87, 122, 998, 1167, 1360, 0xE0000001u};
// Errors an OS call fails with. Not ERROR_IO_PENDING either: a GetLastError that made it up
// would have the library wait for a request that no one will complete.
const uint32_t kServiceErrors[] = {5, 6, 31, 1360};

const int kBoardKinds[] = {HRXSIM_PIO, HRXSIM_DIO, HRXSIM_ADC, HRXSIM_WDT, HRXSIM_RLY};

class Sequence {
public:
    Sequence(World& w, Input& in) : w_(w), in_(in) {}

    void run() {
        for (std::size_t n = 0; n < kMaxCalls && !in_.empty(); ++n) step(in_.u8());
    }

private:
    void check(const char* function, int32_t result) {
        if (inStatusTable(result)) return;
        if (w_.replyWords.count(static_cast<uint32_t>(result)) != 0) return;
        fail("%s returned %d: no code of the table and no reply word of the simulator", function,
             result);
    }

    // The calls that are documented to forget what a record held (a caller's mistake, not the
    // library's): the caller closes what was forgotten. After every other call a handle gone
    // from the records must have been closed.
    void settle(const std::set<HANDLE>& before, bool forgets, const char* function) {
        for (const auto& b : w_.boards) {
            if (!b.intact()) fail("%s wrote past a board record", function);
        }
        for (const auto& d : w_.devices) {
            if (!d.intact()) fail("%s wrote past a device record", function);
        }
        const std::set<HANDLE> after = handles(w_);
        for (HANDLE h : before) {
            if (after.count(h) != 0) continue;
            if (!CloseHandle(h)) continue;  // the call closed it, as it should
            if (!forgets) fail("%s let go of a handle it did not close", function);
            // A forgotten handle keeps its reply area; give it back as the library's own close
            // would, so that the fuzzer's memory stays flat.
            hrx::releaseReplyArea(h);
        }
    }

    int32_t readCount() {
        const uint16_t raw = in_.u16();
        return raw == 0xFFFF ? INT32_MIN : raw % 600;  // INT32_MIN: 0x80000000 samples
    }

    void step(uint8_t op) {
        const std::set<HANDLE> before = handles(w_);
        const char* name = "";
        bool forgets = false;
        int32_t r = 0;
        switch (op % 44) {
            case 0: {
                name = "HRXErr2Txt";
                const auto code = static_cast<int32_t>(in_.u32());
                char* text = in_.u8() & 1 ? w_.text : nullptr;
                const int32_t length = HRXErr2Txt(code, text);
                if (text == nullptr) break;
                if (length < 0 || length >= 200 || std::strlen(text) != static_cast<size_t>(length))
                    fail("HRXErr2Txt(%d) returned %d for a text of %zu", code, length,
                         std::strlen(text));
                char unknown[40];
                std::snprintf(unknown, sizeof unknown, "Unknown error %d", code);
                const bool named = std::strcmp(text, unknown) != 0;
                if (named != (inStatusTable(code) && code != 130))
                    fail("HRXErr2Txt(%d) gave \"%s\"", code, text);
                return;
            }
            case 1:
                name = "HRXInitHandle";
                forgets = true;
                r = HRXInitHandle(device(w_, in_));
                break;
            case 2: {
                name = "HRXOpen";
                forgets = true;
                HRXDEVICE* d = device(w_, in_);
                HRXBOARDID* b = board(w_, in_);
                const uint32_t kind = in_.u8() < 240 ? in_.u8() % 8 : in_.u32();
                const uint16_t number = in_.u8() % 11;
                const uint16_t port = in_.u8() < 240 ? in_.u8() % 5 : in_.u16();
                r = HRXOpen(d, b, kind, number, port);
                break;
            }
            case 3:
                name = "HRXClose";
                r = HRXClose(device(w_, in_));
                break;
            case 4: {
                name = "HRXWait";
                // Short time-outs: a wait for a request that the simulator will complete brings
                // virtual time to it; any other wait ends within 2 ms.
                HRXDEVICE* d = device(w_, in_);
                r = HRXWait(d, in_.u8() % 3);
                break;
            }
            case 5: {
                name = "HRXGetLastError";
                HRXDEVICE* d = device(w_, in_);
                r = HRXGetLastError(d, choose(in_, w_.word, 3));
                break;
            }
            case 6: {
                name = "HRXAllocate";
                const int n = in_.pick(kBuffers);
                const uint16_t raw = in_.u16();
                // Small data areas, or one of the sizes that cannot have their header.
                const uint32_t size = raw < 0xFFF0 ? raw % 1025u : 0xFFFFFFF8u + (raw & 7u);
                if (n == kBuffers) {
                    r = HRXAllocate(nullptr, size);
                    break;
                }
                if (w_.buffer[n] != nullptr) {
                    (w_.pinned[n] ? w_.pinnedDropped : w_.droppedBuffers).push_back(w_.buffer[n]);
                }
                w_.pinned[n] = false;
                r = HRXAllocate(&w_.buffer[n], size);
                break;
            }
            case 7: {
                name = "HRXRelease";
                const int n = in_.pick(kBuffers);
                if (n == kBuffers) {
                    r = HRXRelease(nullptr);
                } else if (w_.pinned[n]) {
                    return;  // a request may still fill it: the caller keeps it
                } else {
                    r = HRXRelease(&w_.buffer[n]);
                }
                break;
            }
            case 8: {
                name = "HRXGetBoardId";
                forgets = true;
                const int n = in_.pick(kBoards);
                const uint32_t kind = in_.u8() < 240 ? 16 + in_.u8() % 7 : in_.u32();
                const uint8_t number = in_.u8() < 240 ? in_.u8() % 3 : in_.u8();
                r = HRXGetBoardId(n < kBoards ? &w_.board(n) : nullptr, kind, number);
                if (n < kBoards) w_.baseLost[n] = false;
                break;
            }
            case 9: {
                name = "HRXReleaseBoardId";
                const int n = in_.pick(kBoards);
                r = HRXReleaseBoardId(n < kBoards ? &w_.board(n) : nullptr);
                if (n < kBoards && r == HRXERR_FAILED_RELEASEBOARDID && w_.board(n).hBoard) {
                    w_.baseLost[n] = true;
                }
                break;
            }
            case 10:
            case 11: {
                name = op % 44 == 10 ? "HRXFindBoardNo" : "HRXFindSerialNo";
                const uint32_t key = in_.u32();
                uint32_t* a = choose(in_, w_.word, 3);
                uint16_t* b = choose(in_, w_.half, 2);
                r = op % 44 == 10 ? HRXFindBoardNo(key, a, b) : HRXFindSerialNo(key, a, b);
                break;
            }
            case 12: {
                name = "HRXEnumerateBoards";
                const uint16_t index = in_.u8() < 240 ? in_.u8() % 8 : in_.u16();
                uint32_t* a = choose(in_, w_.word, 3);
                uint16_t* b = choose(in_, w_.half, 2);
                uint32_t* c = choose(in_, w_.word, 3);
                r = HRXEnumerateBoards(index, a, b, c);
                break;
            }
            case 13: {
                name = "HRXReadPort";
                HRXDEVICE* d = device(w_, in_);
                r = HRXReadPort(d, choose(in_, w_.byte, 2));
                break;
            }
            case 14: {
                name = "HRXReadPort16";
                HRXDEVICE* d = device(w_, in_);
                r = HRXReadPort16(d, choose(in_, w_.half, 2));
                break;
            }
            case 15: {
                name = "HRXWritePort";
                HRXDEVICE* d = device(w_, in_);
                r = HRXWritePort(d, in_.u8());
                break;
            }
            case 16: {
                name = "HRXWritePort16";
                HRXDEVICE* d = device(w_, in_);
                r = HRXWritePort16(d, in_.u16());
                break;
            }
            case 17: {
                name = "HRXWriteBit";
                HRXDEVICE* d = device(w_, in_);
                const uint8_t bit = in_.u8();
                r = HRXWriteBit(d, bit, in_.u8() % 3);
                break;
            }
            case 18:
            case 19: {
                name = op % 44 == 18 ? "HRXInit8255Modes" : "HRXInitIsoDigModes";
                HRXBOARDID* b = board(w_, in_);
                const uint16_t unit = in_.u8() % 3;
                const int32_t mode = in_.s8() % 2, a = in_.s8() % 9, bd = in_.s8() % 9,
                              c = in_.s8() % 9;
                r = op % 44 == 18 ? HRXInit8255Modes(b, unit, mode, a, bd, c)
                                  : HRXInitIsoDigModes(b, unit, mode, a, bd, c);
                break;
            }
            case 20: {
                name = "HRXInitPCIDio";
                HRXBOARDID* b = board(w_, in_);
                r = HRXInitPCIDio(b, in_.u8() % 2);
                break;
            }
            case 21: {
                name = "HRXInitAOutModes";
                HRXBOARDID* b = board(w_, in_);
                const uint16_t unit = in_.u8() % 2;
                uint16_t o[4];
                for (uint16_t& word : o) word = in_.u8() < 200 ? in_.u8() % 4 : in_.u16();
                r = HRXInitAOutModes(b, unit, o[0], o[1], o[2], o[3]);
                break;
            }
            case 22: {
                name = "HRXInitPCIRelay";
                HRXBOARDID* b = board(w_, in_);
                r = HRXInitPCIRelay(b, in_.u8() % 2);
                break;
            }
            case 23: {
                name = "HRXReadPortAin";
                HRXDEVICE* d = device(w_, in_);
                const uint8_t channel = in_.u8() % 20, range = in_.u8() % 6, mode = in_.u8() % 3;
                r = HRXReadPortAin(d, channel, range, mode, choose(in_, w_.sample, 2));
                break;
            }
            case 24: {
                name = "HRXAutoCalAin";
                HRXDEVICE* d = device(w_, in_);
                const uint8_t range = in_.u8();
                int16_t* first = choose(in_, w_.sample, 2);
                r = HRXAutoCalAin(d, range, first, choose(in_, w_.calValue2, 2));
                break;
            }
            case 25: {
                name = "HRXReadBlockAin";
                HRXBOARDID* b = board(w_, in_);
                HRXDEVICE* d = device(w_, in_);
                const uint8_t channel = in_.u8() % 20, range = in_.u8() % 6, flags = in_.u8();
                const int n = in_.pick(kBuffers);
                const auto count = static_cast<uint32_t>(readCount());
                const uint16_t raw = in_.u16();
                const uint16_t period = raw < 0xF000 ? raw % 1200 : raw;
                r = HRXReadBlockAin(b, d, channel, range, flags,
                                    n < kBuffers ? w_.buffer[n] : nullptr, count, period);
                // A failed wait leaves the request outstanding: the buffer stays the driver's.
                if (n < kBuffers && r == HRXERR_WAIT_FAILED) w_.pinned[n] = true;
                break;
            }
            case 26: {
                name = "HRXProgramCounter";
                HRXDEVICE* d = device(w_, in_);
                r = HRXProgramCounter(d, in_.u8() % 8);
                break;
            }
            case 27:
                name = "HRXInitPacer";
                r = HRXInitPacer(board(w_, in_));
                break;
            case 28: {
                name = "HRXStartPacer";
                HRXBOARDID* b = board(w_, in_);
                const uint32_t raw = in_.u32();
                r = HRXStartPacer(b, raw & 0x80000000u ? raw : raw % 2000);
                break;
            }
            case 29:
                name = "HRXStopPacer";
                r = HRXStopPacer(board(w_, in_));
                break;
            case 30:
                name = "HRXAcquireAPacer";
                r = HRXAcquireAPacer(board(w_, in_));
                break;
            case 31:
                name = "HRXReleaseAPacer";
                r = HRXReleaseAPacer(board(w_, in_));
                break;
            case 32: {
                name = "HRXAddPacerFunction";
                HRXBOARDID* b = board(w_, in_);
                const uint32_t function = in_.u8() < 200 ? in_.u8() % 8 : in_.u32();
                uint32_t* value = choose(in_, w_.word, 3);
                if (value) *value = in_.u32();
                r = HRXAddPacerFunction(b, function, value);
                break;
            }
            case 33: {
                name = "HRXAddPacerBlockIo";
                HRXDEVICE* d = device(w_, in_);
                HRXBOARDID* b = board(w_, in_);
                const uint16_t action = in_.u8() % 4;
                const int first = in_.pick(kBuffers), second = in_.pick(kBuffers);
                const uint32_t bytes = in_.u16() % 300;
                // At least one pass: a transfer that only the pacer's stop ends has a wait on it
                // run the simulator's ten million events of virtual time (seconds, not the wait's
                // time-out).
                const uint32_t passes = in_.u8() % 3 + 1;
                r = HRXAddPacerBlockIo(d, b, action, first < kBuffers ? w_.buffer[first] : nullptr,
                                       second < kBuffers ? w_.buffer[second] : nullptr, bytes,
                                       passes);
                // A transfer under way fills or empties its buffers until it ends or its device
                // is closed: they stay the driver's until the clean-up.
                if (r == HRX_IO_PENDING || r == HRXERR_WAIT_FAILED) {
                    if (first < kBuffers) w_.pinned[first] = true;
                    if (second < kBuffers) w_.pinned[second] = true;
                }
                break;
            }
            case 34: {
                name = "HRXWatchdog";
                HRXDEVICE* d = device(w_, in_);
                const int32_t operation =
                    in_.u8() < 240 ? in_.s8() % 7 : static_cast<int32_t>(in_.u32());
                uint8_t* value = choose(in_, w_.byte, 2);
                if (value) *value = in_.u8();
                r = HRXWatchdog(d, operation, value);
                break;
            }
            case 35: {
                name = "HRXSetWdt";
                HRXDEVICE* d = device(w_, in_);
                const bool present = in_.u8() % 4 != 0;
                for (uint8_t& byte : w_.setBlock) byte = in_.u8();
                r = HRXSetWdt(d, present ? w_.setBlock : nullptr);
                break;
            }
            case 36: {
                name = "HRXReadWdt";
                HRXDEVICE* d = device(w_, in_);
                const int n = in_.pick(2);
                r = HRXReadWdt(d, n < 2 ? w_.readBlock[n] : nullptr);
                break;
            }
            // ---- The driver and the OS -----------------------------------------------------
            case 37: {
                const int kind = in_.u8() % (HRXSIM_REQ_KINDS + 1) - 1;
                const int n = in_.pick(kDeviceNameCount);
                // Refused at once, answered with a status word, or accepted and then failed.
                const int action = in_.u8() % 3;
                uint32_t value = in_.u32();
                if (action != HRXSIM_FAULT_STATUS) {
                    value = kRefusals[value % (sizeof kRefusals / sizeof kRefusals[0])];
                } else if (value & 0x100u) {
                    value %= 410;  // mostly codes of the table
                }
                const uint32_t count = in_.u8() % 4 + 1;
                const char* on = n < kDeviceNameCount ? kDeviceNames[n] : nullptr;
                static const char* const kActions[] = {"refuse with", "status", "fail with"};
                note("fault: kind %d on %s, %s %u, %u times", kind, on ? on : "any device",
                     kActions[action], value, count);
                if (hrxsim_inject_fault(kind, on, action, value, count) == HRXSIM_OK &&
                    action == HRXSIM_FAULT_STATUS) {
                    w_.replyWords.insert(value);
                    w_.replyWords.insert(value & 0xFFFF);  // a conversion's 16-bit status
                }
                return;
            }
            case 38: {
                const int kind =
                    kOverlappedKinds[in_.u8() % (sizeof kOverlappedKinds / sizeof(int))];
                const int how = in_.u8() % 3;
                const uint64_t delay = static_cast<uint64_t>(in_.u16()) * 1000;
                note("completion: kind %d how %d after %llu ns", kind, how,
                     static_cast<unsigned long long>(delay));
                hrxsim_set_completion(kind, how, delay);
                return;
            }
            case 39:
                note("faults cleared");
                hrxsim_clear_faults();
                return;
            case 40: {
                const uint16_t ms = in_.u16();
                note("%u ms pass", ms);
                hrxsim_advance_ns(static_cast<uint64_t>(ms) * 1000000);
                return;
            }
            case 41: {
                const int kind = kBoardKinds[in_.u8() % 5];
                const int number = in_.u8() % 2;
                note("board %d %d removed", kind, number);
                hrxsim_remove_board(kind, number);
                return;
            }
            case 42: {
                const int kind = kBoardKinds[in_.u8() % 5];
                const int number = in_.u8() % 2;
                note("board %d %d added", kind, number);
                hrxsim_add_board(kind, number, hrxsim_default_serial(kind, number),
                                 hrxsim_default_info(kind, number));
                return;
            }
            case 43: {
                const uint64_t k = in_.u8() % 24 + 1;
                const uint32_t error =
                    kServiceErrors[in_.u8() % (sizeof kServiceErrors / sizeof(uint32_t))];
                note("OS call %llu from now fails with %u", static_cast<unsigned long long>(k),
                     error);
                hrx::harness::failNthCall(k, error);
                return;
            }
        }
        if (tracing()) std::fprintf(stderr, "  %s -> %d\n", name, r);
        check(name, r);
        settle(before, forgets, name);
    }

    World& w_;
    Input& in_;
};

// The documented clean-up of records in any state, then the count of what is alive.
void cleanUp(World& w, std::size_t handlesBefore, std::size_t devicesBefore) {
    hrxsim_clear_faults();
    hrxsim_set_completion(HRXSIM_REQ_ANY, HRXSIM_COMPLETE_NATURAL, 0);
    hrx::harness::resetHarness();  // no OS faults in the clean-up

    for (auto& guarded : w.boards) {
        HRXBOARDID& b = guarded.record;
        if (b.counter[0].hDevice != nullptr || b.counter[1].hDevice != nullptr) {
            const int32_t r = HRXStopPacer(&b);
            if (!inStatusTable(r)) fail("clean-up: HRXStopPacer returned %d", r);
        }
        if (b.counter[2].hDevice != nullptr) {
            const int32_t r = HRXReleaseAPacer(&b);
            if (!inStatusTable(r)) fail("clean-up: HRXReleaseAPacer returned %d", r);
        }
        for (const HRXDEVICE& c : b.counter) {
            if (c.hDevice != nullptr) fail("clean-up: a counter of a board record stays open");
        }
    }
    for (auto& guarded : w.devices) {
        const int32_t r = HRXClose(&guarded.record);
        if (r != HRX_OK) fail("clean-up: HRXClose returned %d", r);
    }
    for (int n = 0; n < kBoards; ++n) {
        HRXBOARDID& b = w.board(n);
        if (b.hBoard == nullptr) continue;
        const int32_t r = HRXReleaseBoardId(&b);
        if (r == HRXERR_FAILED_RELEASEBOARDID && w.baseLost[n]) {
            b.hBoard = nullptr;
        } else if (r != HRX_OK) {
            fail("clean-up: HRXReleaseBoardId returned %d", r);
        }
    }
    // Every device is closed: no request can reach a buffer any more.
    for (HRXBUFFER*& buffer : w.buffer) {
        if (buffer != nullptr && HRXRelease(&buffer) != HRX_OK) fail("clean-up: HRXRelease");
    }
    for (std::vector<HRXBUFFER*>* list : {&w.droppedBuffers, &w.pinnedDropped}) {
        for (HRXBUFFER* buffer : *list) HRXRelease(&buffer);
    }

    // Only the counters' events are left: the library never closes them.
    std::size_t events = 0;
    for (const auto& guarded : w.boards) {
        for (const HRXDEVICE& c : guarded.record.counter) events += c.overlapped.hEvent != nullptr;
    }
    if (hrx::harness::liveDevices() != devicesBefore) {
        fail("%zu devices left open", hrx::harness::liveDevices() - devicesBefore);
    }
    if (hrx::harness::liveHandles() != handlesBefore + events) {
        fail("%zu handles alive, the records hold %zu events",
             hrx::harness::liveHandles() - handlesBefore, events);
    }
    // The library never closes them itself: HRXClose on each embedded counter gives them up
    // with the reply areas that hang on them.
    for (auto& guarded : w.boards) {
        for (HRXDEVICE& c : guarded.record.counter) {
            if (HRXClose(&c) != HRX_OK) fail("a counter's event is no live handle");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (hrxsim_reset(HRXSIM_SET_DEFAULT) != HRXSIM_OK) fail("hrxsim_reset");
    hrx::harness::resetHarness();
    // Virtual time: the library's own waits bring the simulator to the completion they wait
    // for, so no input waits in real time.
    hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO);

    const std::size_t handlesBefore = hrx::harness::liveHandles();
    const std::size_t devicesBefore = hrx::harness::liveDevices();
    auto* world = new World();
    world->armGuards();
    Input input(data, size);
    Sequence(*world, input).run();
    cleanUp(*world, handlesBefore, devicesBefore);
    delete world;
    return 0;
}
