// The panel's changes to the boards, checked before they reach the simulator.
#include "panel/actions.h"

#include <cmath>
#include <mutex>

#include "hrxsim.h"

namespace hrx::panel {

namespace {

using nlohmann::json;

// Turns the body of a POST request into calls of the simulator. act picks a handler by the
// action's name, the handler takes its fields through checks of type and range and answers 400
// with the fields it expected, and the simulator's result code becomes the HTTP status. A handler
// calls the simulator only after its fields have passed. Just the input lines need a lock, because
// setting one line is a read followed by a write.
ActionResult ok() {
    return {200, ""};
}
ActionResult bad(const std::string& why) {
    return {400, why};
}

// The simulator's refusal as the page sees it.
ActionResult fromSim(int result, const std::string& what) {
    switch (result) {
        case HRXSIM_OK:
            return ok();
        case HRXSIM_ERR_NO_BOARD:
        case HRXSIM_ERR_NO_DEVICE:
            return {404, "no such " + what};
        default:
            return bad("refused (" + std::to_string(result) + ")");
    }
}

// A short device or board name: letters, digits and '_', at most 19 characters (the trace's
// device field), so that nothing else reaches the simulator's name parser.
bool name(const json& body, const char* key, std::string* out) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return false;
    const std::string& s = it->get_ref<const std::string&>();
    if (s.empty() || s.size() > 19) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    *out = s;
    return true;
}

// Both ends of the range are allowed. A JSON 1.0, "1" or true is refused rather than converted,
// and out is written only on success.
bool integer(const json& body, const char* key, long long low, long long high, long long* out) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_number_integer()) return false;
    const long long v = it->get<long long>();
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

bool number(const json& body, const char* key, double limit, double* out) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_number()) return false;
    const double v = it->get<double>();
    // The limit applies to both signs, so a field that cannot be negative needs a test of its own,
    // as the frequency has in setSignal.
    if (!std::isfinite(v) || std::fabs(v) > limit) return false;
    *out = v;
    return true;
}

// Toggling one line reads the others first: two clicks from two pages at once must not lose
// one of them.
std::mutex linesMutex;

ActionResult setLine(const json& body) {
    std::string device;
    long long bit = 0, level = 0;
    if (!name(body, "device", &device) || !integer(body, "bit", 0, 15, &bit) ||
        !integer(body, "level", 0, 1, &level))
        return bad("expected device, bit (0 to 15) and level (0 or 1)");
    std::lock_guard<std::mutex> guard(linesMutex);
    HRXSIM_PORT_STATE port{};
    const int found = hrxsim_get_port(device.c_str(), &port);
    if (found != HRXSIM_OK) return fromSim(found, "port");
    // The width is known only once the port has been read: bit 10 passes the check above but is
    // refused here on a port of 8 lines.
    if (bit >= port.width) return bad("the port has " + std::to_string(port.width) + " lines");
    const uint32_t mask = 1u << bit;
    // With lines at 0x05, bit 1 to level 1 gives 0x07 and bit 0 to level 0 gives 0x04; the other
    // lines go back as they were read.
    const uint32_t lines = level ? (port.lines | mask) : (port.lines & ~mask);
    return fromSim(hrxsim_set_lines(device.c_str(), lines), "port");
}

ActionResult setSignal(const json& body) {
    // The index is the shape number handed to the simulator, so the order matters;
    // panel/snapshot.cpp turns the numbers back into names with a list in the same order.
    static const char* const kShapes[] = {"constant", "sine", "square", "ramp", "noise"};
    std::string board;
    long long channel = 0;
    double amplitude = 0, offset = 0, frequency = 0;
    // Stays -1 for a missing, unknown or non-string shape, which the check below refuses.
    int shape = -1;
    const auto s = body.find("shape");
    if (s != body.end() && s->is_string())
        for (int i = 0; i < 5; ++i)
            if (*s == kShapes[i]) shape = i;
    if (!name(body, "board", &board) || !integer(body, "channel", 0, 15, &channel) || shape < 0 ||
        !number(body, "amplitude", 1000, &amplitude) || !number(body, "offset", 1000, &offset) ||
        !number(body, "frequency", 1e6, &frequency) || frequency < 0)
        return bad(
            "expected board, channel (0 to 15), shape (constant, sine, square, ramp, noise), "
            "amplitude and offset (volts) and frequency (0 to 1 MHz)");
    return fromSim(hrxsim_set_signal(board.c_str(), static_cast<int>(channel), shape, amplitude,
                                     offset, frequency),
                   "ADC board");
}

ActionResult injectFault(const json& body) {
    std::string device;
    long long kind = HRXSIM_REQ_ANY, value = 0, count = 1;
    std::string action;
    const auto a = body.find("action");
    if (a != body.end() && a->is_string()) action = a->get<std::string>();
    // Only an explicit empty string means every device; a missing key does not. This is settled
    // before name(), which refuses an empty string, and contains() goes first because a const json
    // must not be indexed by an absent key.
    const bool anyDevice = body.contains("device") && body["device"] == "";
    if ((!anyDevice && !name(body, "device", &device)) ||
        !integer(body, "kind", HRXSIM_REQ_ANY, HRXSIM_REQ_KINDS - 1, &kind) ||
        (action != "refuse" && action != "status") ||
        !integer(body, "value", 0, 0xFFFFFFFF, &value) ||
        !integer(body, "count", 1, 1000000, &count))
        return bad(
            "expected device (\"\" for every device), kind (-1 for every kind), action "
            "(refuse or status), value and count (1 or more)");
    // The ranges checked above make the casts exact: value fits in 32 bits and count ends at
    // 1000000.
    return fromSim(
        hrxsim_inject_fault(static_cast<int>(kind), anyDevice ? nullptr : device.c_str(),
                            action == "refuse" ? HRXSIM_FAULT_REFUSE : HRXSIM_FAULT_STATUS,
                            static_cast<uint32_t>(value), static_cast<uint32_t>(count)),
        "device");
}

ActionResult trace(const json& body) {
    const auto on = body.find("on");
    const auto clear = body.find("clear");
    // One boolean is enough, and the other key is then ignored if it has another type. Both true
    // switches the trace on and then empties it; a lone "clear": false is accepted and changes
    // nothing.
    if ((on == body.end() || !on->is_boolean()) && (clear == body.end() || !clear->is_boolean()))
        return bad("expected on (true or false) or clear (true)");
    if (on != body.end() && on->is_boolean()) hrxsim_trace(on->get<bool>() ? 1 : 0);
    if (clear != body.end() && clear->is_boolean() && clear->get<bool>()) hrxsim_trace_clear();
    return ok();
}

}  // namespace

ActionResult act(const std::string& action, const json& body) {
    // Even clear-faults, which reads no field, needs an object such as {}.
    if (!body.is_object()) return bad("expected a JSON object");
    if (action == "lines") return setLine(body);
    if (action == "signal") return setSignal(body);
    if (action == "fault") return injectFault(body);
    if (action == "clear-faults") return fromSim(hrxsim_clear_faults(), "fault");
    if (action == "trace") return trace(body);
    return {404, "no such action"};
}

}  // namespace hrx::panel
