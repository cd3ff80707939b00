// The control interface of hrxsim.h carried to the service: each call is one SIMCALL op with
// its arguments (service/wire/sim_ops.h), carried out there on the boards every client shares.
// A call the service cannot take gives HRXSIM_ERR_SERVICE (it refuses this program or does not
// answer) or HRXSIM_ERR_STATE (it went away), and changes nothing.
#include "service/client/remote_sim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "service/client/driver.h"
#include "service/wire/sim_ops.h"

namespace hrx::service {

namespace {

// Stays null until clientControls sets it, and Call::run calls through it without a check, so no
// control may run before that.
SimCaller gCaller = nullptr;

// The code of a call the service did not take: it refuses this program or does not answer
// (HRXSIM_ERR_SERVICE), or it went away (HRXSIM_ERR_STATE).
int unreachable() {
    // Asks only how the last try went: with `reconnect` false, a failed control never opens a new
    // session by itself.
    const int code = clientDriverProblem(nullptr, false);
    // The problem may read 0 by now although this call was not taken; the fallback keeps such a
    // call from looking like HRXSIM_OK.
    return code != 0 ? code : HRXSIM_ERR_STATE;
}

// One exchange with the service: write the arguments through `w`, then run(), then read the
// result. `args` must stay declared before `w`, which writes into it; a copy of a Call would not
// have a writer of its own bytes.
struct Call {
    Bytes args;
    Writer w{args};
    std::optional<SimResult> result;

    // True means the service took the call, not that the op succeeded: the op's own code is in
    // result->result.
    bool run(SimOp op) {
        result = gCaller(static_cast<uint16_t>(op), args);
        return result.has_value();
    }
    int status() const { return result ? result->result : unreachable(); }
    // Needs a result, since it dereferences the optional unchecked; callers return unreachable()
    // first. The reader is given a pointer into the result's bytes, so it must not outlive this
    // Call.
    Reader reader() const { return Reader(result->data.data(), result->data.size()); }
};

// Runs an op whose reply is the result alone.
int plain(SimOp op, Call& c) {
    // The return value can be dropped because status() covers both outcomes, taken or not.
    c.run(op);
    return c.status();
}

// Takes no null, because of strlen; callers test for that first. A text of exactly kMaxSimText
// bytes still passes.
bool tooLong(const char* text) {
    return std::strlen(text) > kMaxSimText;
}

// Writes a text reply into the caller's buffer as the local function does.
int textReply(Call& c, char* out, size_t size) {
    if (!c.result) return unreachable();
    Reader r = c.reader();
    const std::string text = r.text(kMaxSimText);
    // Copied whatever the result code is, and cut to fit with its terminator: "PIO0,ADC0" in a
    // buffer of 8 becomes "PIO0,AD". A null or zero-sized buffer is skipped and the code still
    // returned.
    if (out && size > 0) std::snprintf(out, size, "%s", text.c_str());
    return c.result->result;
}

// Copies the record as raw bytes, so library and service must agree on its layout. The caller's
// record stays untouched unless the result is HRXSIM_OK and the size matches exactly.
template <typename Record>
int recordReply(Call& c, Record* record) {
    if (!c.result) return unreachable();
    if (c.result->result == HRXSIM_OK && c.result->data.size() == sizeof(Record))
        std::memcpy(record, c.result->data.data(), sizeof(Record));
    return c.result->result;
}

// An op on a named board or device, with further arguments written by `more`.
template <typename More>
int named(SimOp op, const char* name, More&& more) {
    if (!name || tooLong(name)) return HRXSIM_ERR_ARGUMENT;
    Call c;
    c.w.text(name);
    // Further arguments go behind the name, so an op whose name is not its first argument (see
    // inject_fault) cannot be sent this way.
    more(c.w);
    return plain(op, c);
}

// The service answers HRXSIM_ERR_HELD, and resets nothing, while another client has a device of
// any installed board open; the caller's own opens do not count.
int reset(int set) {
    Call c;
    c.w.i32(set);
    return plain(SimOp::kReset, c);
}
int add_board(int kind, int number, uint32_t serial, uint32_t info) {
    Call c;
    c.w.i32(kind).i32(number).u32(serial).u32(info);
    return plain(SimOp::kAddBoard, c);
}
// Refused with HRXSIM_ERR_HELD only when another client holds a device of this very board.
int remove_board(int kind, int number) {
    Call c;
    c.w.i32(kind).i32(number);
    return plain(SimOp::kRemoveBoard, c);
}
// Refused like reset while another client holds any board, even one that the new list keeps.
int set_boards(const char* text) {
    return named(SimOp::kSetBoards, text, [](Writer&) {});
}
int check_boards(const char* text, char* message, size_t size) {
    if (!text || tooLong(text)) return HRXSIM_ERR_ARGUMENT;
    Call c;
    c.w.text(text);
    c.run(SimOp::kCheckBoards);
    return textReply(c, message, size);
}
int get_boards(char* out, size_t size) {
    Call c;
    c.run(SimOp::kGetBoards);
    return textReply(c, out, size);
}
// The count itself is the result, so it shares the return value with the error codes.
int board_count() {
    Call c;
    return plain(SimOp::kBoardCount, c);
}
int set_lines(const char* device, uint32_t lines) {
    return named(SimOp::kSetLines, device, [&](Writer& w) { w.u32(lines); });
}
int wire(const char* a, const char* b) {
    // Checked here because named() checks only the first name.
    if (!b || tooLong(b)) return HRXSIM_ERR_ARGUMENT;
    return named(SimOp::kWire, a, [&](Writer& w) { w.text(b); });
}
int unwire(const char* device) {
    return named(SimOp::kUnwire, device, [](Writer&) {});
}
int set_signal(const char* board, int channel, int shape, double amplitude, double offset,
               double frequency) {
    return named(SimOp::kSetSignal, board, [&](Writer& w) {
        w.i32(channel).i32(shape).f64(amplitude).f64(offset).f64(frequency);
    });
}
int wire_analog(const char* output, const char* board, int channel) {
    if (!board || tooLong(board)) return HRXSIM_ERR_ARGUMENT;
    return named(SimOp::kWireAnalog, output, [&](Writer& w) { w.text(board).i32(channel); });
}
int channel_sample(const char* board, int channel, int range, int differential, uint64_t time,
                   double* volts, int16_t* sample) {
    if (!board || tooLong(board)) return HRXSIM_ERR_ARGUMENT;
    Call c;
    c.w.text(board).i32(channel).i32(range).i32(differential).u64(time);
    if (!c.run(SimOp::kChannelSample)) return unreachable();
    Reader r = c.reader();
    const double v = r.f64();
    // The sample travels as unsigned 16 bits and gets its sign back here: 0xFFFF becomes -1.
    const auto s = static_cast<int16_t>(r.u16());
    // Both outputs are written together or not at all, and only from a reply that was read to its
    // end. Either pointer may be null.
    if (c.result->result == HRXSIM_OK && r.done()) {
        if (volts) *volts = v;
        if (sample) *sample = s;
    }
    return c.result->result;
}

// The op is fixed at compile time beside its record type; the two must belong together, as
// recordReply can compare only sizes.
template <SimOp op, typename Record>
int stateOf(const char* name, Record* record) {
    if (!name || !record || tooLong(name)) return HRXSIM_ERR_ARGUMENT;
    Call c;
    c.w.text(name);
    c.run(op);
    return recordReply(c, record);
}

int get_port(const char* device, HRXSIM_PORT_STATE* state) {
    return stateOf<SimOp::kGetPort>(device, state);
}
int get_aout(const char* output, HRXSIM_AOUT_STATE* state) {
    return stateOf<SimOp::kGetAout>(output, state);
}
int get_counter(const char* device, HRXSIM_COUNTER_STATE* state) {
    return stateOf<SimOp::kGetCounter>(device, state);
}
int get_pacer(const char* board, HRXSIM_PACER_STATE* state) {
    return stateOf<SimOp::kGetPacer>(board, state);
}
int get_watchdog(const char* board, HRXSIM_WATCHDOG_STATE* state) {
    return stateOf<SimOp::kGetWatchdog>(board, state);
}
int start_pacer(const char* board, uint32_t counts) {
    return named(SimOp::kStartPacer, board, [&](Writer& w) { w.u32(counts); });
}
int pacer_lateness(const char* board, int64_t* lateness, int count) {
    if (!board || !lateness || count < 0 || tooLong(board)) return HRXSIM_ERR_ARGUMENT;
    Call c;
    c.w.text(board).i32(std::clamp(count, 0, kMaxLatenessEntries));
    if (!c.run(SimOp::kPacerLateness)) return unreachable();
    Reader r = c.reader();
    // Bounds the copy by the caller's array: with count 4, a result of 10 fills 4 entries and
    // returns 10. A negative result, an error, copies nothing.
    const int n = std::min(c.result->result, count);
    for (int i = 0; i < n; ++i) lateness[i] = r.i64();
    return c.result->result;
}
int get_calibration(const char* board, int range, int32_t* offset, uint32_t* gain) {
    if (!board || tooLong(board)) return HRXSIM_ERR_ARGUMENT;
    Call c;
    c.w.text(board).i32(range);
    if (!c.run(SimOp::kGetCalibration)) return unreachable();
    Reader r = c.reader();
    const int32_t o = r.i32();
    const uint32_t g = r.u32();
    if (c.result->result == HRXSIM_OK && r.done()) {
        if (offset) *offset = o;
        if (gain) *gain = g;
    }
    return c.result->result;
}
int set_completion(int kind, int how, uint64_t delay) {
    Call c;
    c.w.i32(kind).i32(how).u64(delay);
    return plain(SimOp::kSetCompletion, c);
}
int pending_count() {
    Call c;
    return plain(SimOp::kPendingCount, c);
}
// The service looks at the count about every millisecond, in real time whatever the simulated
// clock does, and answers HRXSIM_ERR_TIMEOUT once `timeout` milliseconds have passed. With a
// timeout of 0 it looks once.
int wait_pending(int count, uint32_t timeout) {
    Call c;
    c.w.i32(count).u32(timeout);
    return plain(SimOp::kWaitPending, c);
}
int inject_fault(int kind, const char* device, int action, uint32_t value, uint32_t count) {
    if (device && tooLong(device)) return HRXSIM_ERR_ARGUMENT;
    Call c;
    // A null device is allowed: the byte says whether a name follows, so the reader can tell none
    // (0) from an empty one (1 and an empty text).
    c.w.i32(kind).u8(device ? 1 : 0);
    if (device) c.w.text(device);
    c.w.i32(action).u32(value).u32(count);
    return plain(SimOp::kInjectFault, c);
}
int clear_faults() {
    Call c;
    return plain(SimOp::kClearFaults, c);
}
int trace(int on) {
    Call c;
    c.w.i32(on);
    return plain(SimOp::kTrace, c);
}
int trace_clear() {
    Call c;
    return plain(SimOp::kTraceClear, c);
}
int trace_count() {
    Call c;
    return plain(SimOp::kTraceCount, c);
}
int trace_entry(int index, HRXSIM_TRACE_ENTRY* entry) {
    if (!entry) return HRXSIM_ERR_ARGUMENT;
    Call c;
    c.w.i32(index);
    c.run(SimOp::kTraceEntry);
    return recordReply(c, entry);
}
int trace_text(int index, char* out, size_t size) {
    Call c;
    c.w.i32(index);
    c.run(SimOp::kTraceText);
    return textReply(c, out, size);
}
int trace_is_on() {
    Call c;
    return plain(SimOp::kTraceIsOn, c);
}
// Not built on stateOf, which has no place for the channel behind the name.
int get_signal(const char* board, int channel, HRXSIM_SIGNAL_STATE* state) {
    if (!board || !state || tooLong(board)) return HRXSIM_ERR_ARGUMENT;
    Call c;
    c.w.text(board).i32(channel);
    c.run(SimOp::kGetSignal);
    return recordReply(c, state);
}
// The clock belongs to the service, so this switches it for every client.
int use_virtual_time(int mode) {
    Call c;
    c.w.i32(mode);
    return plain(SimOp::kUseVirtualTime, c);
}
int time_mode() {
    Call c;
    return plain(SimOp::kTimeMode, c);
}
int advance_ns(uint64_t ns) {
    Call c;
    c.w.u64(ns);
    return plain(SimOp::kAdvanceNs, c);
}
uint64_t now_ns() {
    Call c;
    // The test of run() must come first, as it guards the dereference. Failure gives 0, which a
    // caller cannot tell from a clock that stands at 0.
    if (!c.run(SimOp::kNowNs) || c.result->result != HRXSIM_OK) return 0;
    Reader r = c.reader();
    return r.u64();
}
int set_noise_seed(uint64_t seed) {
    Call c;
    c.w.u64(seed);
    return plain(SimOp::kSetNoiseSeed, c);
}

// Answered here without a call, so it works also when the service is gone.
int service(char* socket, size_t size) {
    if (socket && size > 0) std::snprintf(socket, size, "%s", clientDriverSocket().c_str());
    return 1;
}

// The result is 1 when some client, the caller included, holds the name open, and 0 when nobody
// does; the text lists them, as in "hrx[4242], python3[77]". A name without an underscore counts
// as a board: "PIO0" matches an open "PIO0_550A".
int holder(const char* name, char* text, size_t size) {
    if (!name || tooLong(name)) return HRXSIM_ERR_ARGUMENT;
    Call c;
    c.w.text(name);
    c.run(SimOp::kHolder);
    return textReply(c, text, size);
}

int service_error(char* text, size_t size) {
    std::string why;
    // Unlike unreachable(), this tries to connect when there is no session, so asking for the
    // error may end it.
    const int code = clientDriverProblem(&why, true);
    if (text && size > 0) std::snprintf(text, size, "%s", code != 0 ? why.c_str() : "");
    return code;
}

// In the order of the slots, which is the lists' own.
const sim::RemoteControls kControls = {
#define HRX_REMOTE_ENTRY(op, number, name, ...) name,
#define HRX_REMOTE_LOCAL_ENTRY(name, ...) name,
    HRX_SIM_CALLS(HRX_REMOTE_ENTRY) HRX_SIM_LOCAL_CALLS(HRX_REMOTE_LOCAL_ENTRY)
#undef HRX_REMOTE_ENTRY
#undef HRX_REMOTE_LOCAL_ENTRY
};

}  // namespace

// The caller is kept once for the whole program: a later call redirects tables handed out before,
// too. The table is static and not the receiver's to free.
const sim::RemoteControls* clientControls(SimCaller caller) {
    gCaller = caller;
    return &kControls;
}

}  // namespace hrx::service
