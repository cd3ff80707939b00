// The simulator's controls as the service carries them out.
#include "service/server/sim_calls.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "hrxsim.h"
#include "platform/win32_api.h"
#include "service/wire/sim_ops.h"

namespace hrx::service {

namespace {

// A name or board-set text: the simulator takes it as a C string, so a NUL byte in it would
// make it another (shorter) text.
std::string cText(Reader& r) {
    std::string text = r.text(kMaxSimText);
    // The text is still returned after the failure, so a caller may use it only once r.done() has
    // confirmed that the arguments parsed.
    if (text.find('\0') != std::string::npos) r.fail();
    return text;
}

// A text that may be null: a u8 flag, then the text when the flag is 1.
std::optional<std::string> nullableText(Reader& r) {
    const uint8_t present = r.u8();
    // A flag of 0 means no text follows and nothing more is read. A flag of 2 or above fails the
    // request and also reads no text.
    if (present > 1) r.fail();
    if (present != 1) return std::nullopt;
    return cText(r);
}

// The pointer reaches into the optional's own storage, so the optional must stay alive and
// unchanged until the simulator call has returned. An absent text gives null, while an empty one
// gives a pointer to an empty string.
const char* pointerOf(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

// The record goes out as its bytes in memory, padding included, so both ends must agree on its
// layout, and Record has to be a plain struct without pointers or owning members.
template <typename Record>
void appendRecord(SimResult& result, const Record& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    result.data.insert(result.data.end(), p, p + sizeof record);
}

// A text the function writes into a caller's buffer of `size`: the service writes it whole,
// the client cuts it to the caller's buffer.
SimResult withText(int result, const std::string& text) {
    // The call's own result travels apart from the text, so an error code or a length reaches the
    // client unchanged whatever the text holds.
    SimResult r{result, {}};
    Writer(r.data).text(text);
    return r;
}

// Reads one op's arguments and calls the simulator; nullopt when the arguments do not parse.
std::optional<SimResult> carryOut(SimOp op, Reader& r) {
    // For ops without arguments. The value passed in is evaluated before this check runs, so the
    // callers guard the simulator call with r.done() themselves. The 0 they pass otherwise is
    // never sent, because the same check then gives nullopt.
    auto done = [&](int result) -> std::optional<SimResult> {
        if (!r.done()) return std::nullopt;
        return SimResult{result, {}};
    };
    // Each op that reaches the simulator first reads its arguments in wire order and then tests
    // r.done(), so a malformed request changes nothing on the boards. A new op has to keep that
    // order: read, test, call.
    switch (op) {
        case SimOp::kReset: {
            const int set = r.i32();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_reset(set), {}};
        }
        case SimOp::kAddBoard: {
            // The initializers of one declaration run from left to right, so kind is read before
            // number. Reading them inside the call's argument list would leave the order
            // unspecified and could swap the two.
            const int kind = r.i32(), number = r.i32();
            const uint32_t serial = r.u32(), info = r.u32();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_add_board(kind, number, serial, info), {}};
        }
        case SimOp::kRemoveBoard: {
            const int kind = r.i32(), number = r.i32();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_remove_board(kind, number), {}};
        }
        case SimOp::kSetBoards: {
            const std::string text = cText(r);
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_set_boards(text.c_str()), {}};
        }
        case SimOp::kCheckBoards: {
            const std::string text = cText(r);
            if (!r.done()) return std::nullopt;
            // Starts empty, so the answer carries an empty text when the check writes no message.
            char message[512] = "";
            const int result = hrxsim_check_boards(text.c_str(), message, sizeof message);
            return withText(result, message);
        }
        case SimOp::kGetBoards: {
            if (!r.done()) return std::nullopt;
            // The vector is zero-filled, so the buffer reads as an empty string if the call writes
            // nothing into it.
            std::vector<char> text(kMaxSimText);
            const int length = hrxsim_get_boards(text.data(), text.size());
            return withText(length, text.data());
        }
        case SimOp::kBoardCount:
            return done(r.done() ? hrxsim_board_count() : 0);
        case SimOp::kSetLines: {
            const std::string device = cText(r);
            const uint32_t lines = r.u32();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_set_lines(device.c_str(), lines), {}};
        }
        case SimOp::kWire: {
            const std::string a = cText(r), b = cText(r);
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_wire(a.c_str(), b.c_str()), {}};
        }
        case SimOp::kUnwire: {
            const std::string device = cText(r);
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_unwire(device.c_str()), {}};
        }
        case SimOp::kSetNoiseSeed: {
            const uint64_t seed = r.u64();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_set_noise_seed(seed), {}};
        }
        case SimOp::kSetSignal: {
            const std::string board = cText(r);
            const int channel = r.i32(), shape = r.i32();
            const double amplitude = r.f64(), offset = r.f64(), frequency = r.f64();
            if (!r.done()) return std::nullopt;
            return SimResult{
                hrxsim_set_signal(board.c_str(), channel, shape, amplitude, offset, frequency), {}};
        }
        case SimOp::kWireAnalog: {
            const std::string output = cText(r), board = cText(r);
            const int channel = r.i32();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_wire_analog(output.c_str(), board.c_str(), channel), {}};
        }
        case SimOp::kChannelSample: {
            const std::string board = cText(r);
            const int channel = r.i32(), range = r.i32(), differential = r.i32();
            const uint64_t time = r.u64();
            if (!r.done()) return std::nullopt;
            // Both values are sent whatever the call returns, so they start at zero and a failed
            // call that leaves them untouched still gives a defined answer of the usual form.
            double volts = 0;
            int16_t sample = 0;
            SimResult result{hrxsim_channel_sample(board.c_str(), channel, range, differential,
                                                   time, &volts, &sample),
                             {}};
            // The sample goes as its 16-bit pattern: -1 is sent as 65535, and the reader has to
            // turn it back into a signed value.
            Writer(result.data).f64(volts).u16(static_cast<uint16_t>(sample));
            return result;
        }
// Makes one whole case for an op that takes a name and fills a state record. The record is zeroed
// first and appended even when the call fails, so the client must look at the result before it
// trusts the fields.
#define HRX_STATE_CALL(opName, Record, function)              \
    case SimOp::opName: {                                     \
        const std::string name = cText(r);                    \
        if (!r.done()) return std::nullopt;                   \
        Record state{};                                       \
        SimResult result{function(name.c_str(), &state), {}}; \
        appendRecord(result, state);                          \
        return result;                                        \
    }
            HRX_STATE_CALL(kGetPort, HRXSIM_PORT_STATE, hrxsim_get_port)
            HRX_STATE_CALL(kGetAout, HRXSIM_AOUT_STATE, hrxsim_get_aout)
            HRX_STATE_CALL(kGetCounter, HRXSIM_COUNTER_STATE, hrxsim_get_counter)
            HRX_STATE_CALL(kGetPacer, HRXSIM_PACER_STATE, hrxsim_get_pacer)
            HRX_STATE_CALL(kGetWatchdog, HRXSIM_WATCHDOG_STATE, hrxsim_get_watchdog)
#undef HRX_STATE_CALL
        case SimOp::kStartPacer: {
            const std::string board = cText(r);
            const uint32_t counts = r.u32();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_start_pacer(board.c_str(), counts), {}};
        }
        case SimOp::kPacerLateness: {
            const std::string board = cText(r);
            // The count comes from the client and sizes the allocation below, so it is bounded
            // first: -5 becomes 0, and anything above kMaxLatenessEntries becomes that limit.
            const int count = std::clamp(r.i32(), 0, kMaxLatenessEntries);
            if (!r.done()) return std::nullopt;
            // The extra element keeps data() a usable pointer when the count is 0.
            std::vector<int64_t> lateness(static_cast<std::size_t>(count) + 1);
            SimResult result{hrxsim_pacer_lateness(board.c_str(), lateness.data(), count), {}};
            Writer w(result.data);
            // A negative result is an error code: max turns it into 0, so the code goes back with
            // no entries after it. A result of 3 is followed by the first three values.
            for (int i = 0; i < std::max(result.result, 0); ++i)
                w.i64(lateness[static_cast<std::size_t>(i)]);
            return result;
        }
        case SimOp::kGetCalibration: {
            const std::string board = cText(r);
            const int range = r.i32();
            if (!r.done()) return std::nullopt;
            // Zeroed because both are appended even when the call reports an error.
            int32_t offset = 0;
            uint32_t gain = 0;
            SimResult result{hrxsim_get_calibration(board.c_str(), range, &offset, &gain), {}};
            Writer(result.data).i32(offset).u32(gain);
            return result;
        }
        case SimOp::kSetCompletion: {
            const int kind = r.i32(), how = r.i32();
            const uint64_t delay = r.u64();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_set_completion(kind, how, delay), {}};
        }
        case SimOp::kPendingCount:
            return done(r.done() ? hrxsim_pending_count() : 0);
        case SimOp::kWaitPending: {
            const int count = r.i32();
            const uint32_t timeout = r.u32();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_wait_pending(count, timeout), {}};
        }
        case SimOp::kInjectFault: {
            const int kind = r.i32();
            // This has to be a named local: pointerOf hands the simulator a pointer into it. An
            // absent device arrives there as null, distinct from an empty name.
            const std::optional<std::string> device = nullableText(r);
            const int action = r.i32();
            const uint32_t value = r.u32(), count = r.u32();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_inject_fault(kind, pointerOf(device), action, value, count),
                             {}};
        }
        case SimOp::kClearFaults:
            return done(r.done() ? hrxsim_clear_faults() : 0);
        case SimOp::kTrace: {
            const int on = r.i32();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_trace(on), {}};
        }
        case SimOp::kTraceClear:
            return done(r.done() ? hrxsim_trace_clear() : 0);
        case SimOp::kTraceCount:
            return done(r.done() ? hrxsim_trace_count() : 0);
        case SimOp::kTraceEntry: {
            const int index = r.i32();
            if (!r.done()) return std::nullopt;
            HRXSIM_TRACE_ENTRY entry{};
            SimResult result{hrxsim_trace_entry(index, &entry), {}};
            appendRecord(result, entry);
            return result;
        }
        case SimOp::kTraceText: {
            const int index = r.i32();
            if (!r.done()) return std::nullopt;
            std::vector<char> text(1024);
            const int length = hrxsim_trace_text(index, text.data(), text.size());
            // A negative length means there is no entry text to send, so the buffer is passed over
            // and an empty text goes with the error.
            return withText(length, length >= 0 ? text.data() : "");
        }
        case SimOp::kUseVirtualTime: {
            const int mode = r.i32();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_use_virtual_time(mode), {}};
        }
        case SimOp::kAdvanceNs: {
            const uint64_t ns = r.u64();
            if (!r.done()) return std::nullopt;
            return SimResult{hrxsim_advance_ns(ns), {}};
        }
        case SimOp::kFileTime: {
            // The service's system time, which follows the boards' virtual time: a client's
            // clock is this one.
            if (!r.done()) return std::nullopt;
            FILETIME now{};
            GetSystemTimeAsFileTime(&now);
            SimResult result{HRXSIM_OK, {}};
            // The high half is widened to 64 bits before the shift, since shifting a 32-bit value
            // by 32 is undefined. With high 1 and low 5 the value sent is 4294967301.
            Writer(result.data).u64((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
            return result;
        }
        case SimOp::kGetSignal: {
            const std::string board = cText(r);
            const int channel = r.i32();
            if (!r.done()) return std::nullopt;
            HRXSIM_SIGNAL_STATE state{};
            SimResult result{hrxsim_get_signal(board.c_str(), channel, &state), {}};
            appendRecord(result, state);
            return result;
        }
        case SimOp::kTraceIsOn:
            return done(r.done() ? hrxsim_trace_is_on() : 0);
        case SimOp::kTimeMode:
            return done(r.done() ? hrxsim_time_mode() : 0);
        case SimOp::kHolder: {
            // Whether the name is installed; the service itself tells who holds it.
            const std::string name = r.text(kMaxSimText);
            if (!r.done()) return std::nullopt;
            // The null buffer of size 0 asks for the result alone, and the empty text keeps the
            // answer in the form of the other text ops.
            return withText(hrxsim_holder(name.c_str(), nullptr, 0), "");
        }
        // If this op does arrive here, nullopt makes runSimCall answer it with
        // HRXSIM_ERR_ARGUMENT.
        case SimOp::kPanelUrl:
            // The service's own, answered where the panel is known.
            return std::nullopt;
        case SimOp::kNowNs: {
            if (!r.done()) return std::nullopt;
            // The time needs 64 bits, more than the int result can carry, so it goes in the data
            // and the result only says that the call succeeded.
            SimResult result{HRXSIM_OK, {}};
            Writer(result.data).u64(hrxsim_now_ns());
            return result;
        }
    }
    // Every case above returns, so only an op number that matches none of them gets here. It is
    // answered like arguments that do not parse.
    return std::nullopt;
}

}  // namespace

SimResult runSimCall(uint16_t op, const uint8_t* args, std::size_t size) {
    Reader r(args, size);
    // An error from the simulator itself is still a value here and is passed on as it is. Only
    // nullopt becomes the argument error below, which carries no data, so a client must check the
    // result before it unpacks a record.
    if (auto result = carryOut(static_cast<SimOp>(op), r)) return *result;
    return SimResult{HRXSIM_ERR_ARGUMENT, {}};
}

// Judged by the op number alone, before any argument is read, so kUseVirtualTime counts as
// blocking whatever mode it asks for. An op missing from the list, or an unknown one, is reported
// as not blocking, so a new op that can wait has to be added here.
bool simCallBlocks(uint16_t op) {
    switch (static_cast<SimOp>(op)) {
        case SimOp::kAdvanceNs:
        case SimOp::kWaitPending:
        case SimOp::kUseVirtualTime:
        case SimOp::kReset:
        case SimOp::kSetBoards:
        case SimOp::kRemoveBoard:
            return true;
        default:
            return false;
    }
}

}  // namespace hrx::service
