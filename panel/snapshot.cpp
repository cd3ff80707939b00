// The boards' state as the page shows it.
#include "panel/snapshot.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "contract/display_text.h"
#include "hrxsim.h"

namespace hrx::panel {

namespace {

using nlohmann::json;

// Digital ports a board may carry, by their device characters, with the label the page shows.
struct PortSlot {
    // Follows the board's name and an underscore, as in PIO0_550A.
    const char* suffix;
    const char* label;
};
// The page receives a board's ports in this order; ports() asks for each and skips those the board
// lacks.
const PortSlot kPortSlots[] = {
    {"550A", "8255 A"},   {"550B", "8255 B"},   {"550C", "8255 C"}, {"551A", "8255.1 A"},
    {"551B", "8255.1 B"}, {"551C", "8255.1 C"}, {"IS0A", "iso A"},  {"IS0B", "iso B"},
    {"IS0C", "iso C"},    {"RL0A", "relays"},   {"RL0C", "inputs"},
};

// Indexed by the request kind; requests() shows a kind outside the table as "?".
const char* const kRequestKinds[HRXSIM_REQ_KINDS] = {
    "serial",    "read",       "write",    "bit",       "configure", "counter",
    "interrupt", "pacer-func", "blockio",  "convert",   "calibrate", "block",
    "watchdog",  "wdt-set",    "wdt-read", "discovery", "other"};

// Indexed by the simulator's shape number, in the same order as the list in panel/actions.cpp.
const char* const kShapes[] = {"constant", "sine", "square", "ramp", "noise"};

// Padded to eight digits: 255 becomes 0x000000FF.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// The installed boards from the board-set text: "PIO0:serial=410100:info=0x...,...".
struct BoardRow {
    std::string name;
    // Stays 0 when the text names no serial, as info does when it names none.
    uint32_t serial = 0;
    uint32_t info = 0;
};
std::vector<BoardRow> installedBoards() {
    std::vector<char> text(256);
    int length = hrxsim_get_boards(text.data(), text.size());
    // A length that does not fit is taken as the size needed without the terminator: 300 against
    // 256 bytes grows the buffer to 301. It is a loop in case the set grows again between two
    // calls.
    while (length >= 0 && static_cast<std::size_t>(length) >= text.size()) {
        text.resize(static_cast<std::size_t>(length) + 1);
        length = hrxsim_get_boards(text.data(), text.size());
    }
    std::vector<BoardRow> rows;
    std::string all(text.data());
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(start, end - start);
        start = end + 1;
        BoardRow row;
        // Up to the first colon, or the whole item when it has no options.
        row.name = item.substr(0, item.find(':'));
        // Skips the eight characters of ":serial=". Base 0 reads decimal as well as 0x numbers,
        // and the conversion stops by itself at the next colon.
        const auto serial = item.find(":serial=");
        if (serial != std::string::npos)
            row.serial = static_cast<uint32_t>(std::stoul(item.substr(serial + 8), nullptr, 0));
        const auto info = item.find(":info=");
        if (info != std::string::npos)
            row.info = static_cast<uint32_t>(std::stoul(item.substr(info + 6), nullptr, 0));
        // An empty item, as between two commas, gives no row.
        if (!row.name.empty()) rows.push_back(row);
    }
    return rows;
}

json ports(const std::string& board) {
    json list = json::array();
    for (const PortSlot& slot : kPortSlots) {
        const std::string device = board + "_" + slot.suffix;
        HRXSIM_PORT_STATE s{};
        // Asking by name is how the ports are found: any refusal counts as a port the board does
        // not have.
        if (hrxsim_get_port(device.c_str(), &s) != HRXSIM_OK) continue;
        list.push_back({{"device", device},
                        {"label", slot.label},
                        {"width", s.width},
                        {"outputs", s.outputs},
                        {"latch", s.latch},
                        {"lines", s.lines},
                        {"value", s.value},
                        {"direction", s.direction},
                        {"inverted", s.inverted != 0}});
    }
    return list;
}

// Tries three names, PIO0_5400 to PIO0_5402 for PIO0. The index is the counter's own number, so it
// stays right when an earlier one is skipped.
json counters(const std::string& board) {
    json list = json::array();
    for (int c = 0; c < 3; ++c) {
        const std::string device = board + "_540" + std::to_string(c);
        HRXSIM_COUNTER_STATE s{};
        if (hrxsim_get_counter(device.c_str(), &s) != HRXSIM_OK) continue;
        list.push_back({{"device", device},
                        {"index", c},
                        {"programmed", s.programmed != 0},
                        {"mode", s.mode},
                        {"count", s.count},
                        {"input", s.input}});
    }
    return list;
}

// How much time a varying signal's trace spans: about two periods (one second for noise),
// within 1 ms and 10 s.
double traceWindow(const HRXSIM_SIGNAL_STATE& s) {
    double window = 1.0;
    if (s.shape != HRXSIM_SIGNAL_NOISE && s.frequency > 0) window = 2.0 / s.frequency;
    return std::min(std::max(window, 1e-3), 10.0);
}

// A varying signal's trace: kTracePoints samples on a grid of the simulator's time, ending at
// the last grid point before `now`, over the trace's window, so that it moves as time runs
// and stands still while time does.
json trace(const std::string& board, int channel, const HRXSIM_SIGNAL_STATE& s, uint64_t now) {
    const double window = traceWindow(s);
    const uint64_t step = std::max<uint64_t>(1, static_cast<uint64_t>(window * 1e9 / kTracePoints));
    const uint64_t last = now / step * step;
    json points = json::array();
    for (int k = kTracePoints - 1; k >= 0; --k) {
        const uint64_t back = static_cast<uint64_t>(k) * step;
        double v = 0;
        if (back <= last)
            hrxsim_channel_sample(board.c_str(), channel, 0, 0, last - back, &v, nullptr);
        points.push_back(std::round(v * 1000) / 1000);
    }
    return points;
}

json analogInputs(const std::string& board, uint64_t now) {
    json list = json::array();
    for (int channel = 0; channel < 16; ++channel) {
        HRXSIM_SIGNAL_STATE s{};
        if (hrxsim_get_signal(board.c_str(), channel, &s) != HRXSIM_OK) return list;
        double volts = 0;
        hrxsim_channel_sample(board.c_str(), channel, 0, 0, now, &volts, nullptr);
        json c = {{"channel", channel},
                  {"volts", std::round(volts * 1e4) / 1e4},
                  {"shape", s.wired ? "wired" : kShapes[s.shape]},
                  {"amplitude", s.amplitude},
                  {"offset", s.offset},
                  {"frequency", s.frequency}};
        if (!s.wired && s.shape != HRXSIM_SIGNAL_CONSTANT) {
            c["trace"] = trace(board, channel, s, now);
            c["trace_s"] = traceWindow(s);
        }
        list.push_back(std::move(c));
    }
    return list;
}

json analogOutputs(const std::string& board) {
    json list = json::array();
    // Asks for _AO00 to _AO03 and keeps those that answer.
    for (int o = 0; o < 4; ++o) {
        const std::string device = board + "_AO0" + std::to_string(o);
        HRXSIM_AOUT_STATE s{};
        if (hrxsim_get_aout(device.c_str(), &s) != HRXSIM_OK) continue;
        list.push_back({{"device", device},
                        {"volts", std::round(s.volts * 1e4) / 1e4},
                        {"code", s.code},
                        {"unipolar", (s.options & 2) != 0}});
    }
    return list;
}

json watchdog(const std::string& board) {
    HRXSIM_WATCHDOG_STATE s{};
    // Becomes a JSON null, by which snapshot() knows to leave the key out.
    if (hrxsim_get_watchdog(board.c_str(), &s) != HRXSIM_OK) return nullptr;
    // Tripped wins over the other states. With warning_ms at 500, 300 ms left is "warning" and 800
    // ms is "enabled"; a warning_ms of 0 rules the warning out.
    const char* state = "disabled";
    if (s.tripped)
        state = "tripped";
    else if (s.enabled && s.warning_ms != 0 && s.time_left_ms <= s.warning_ms)
        state = "warning";
    else if (s.enabled)
        state = "enabled";
    return {{"state", state},
            {"enabled", s.enabled != 0},
            {"tripped", s.tripped != 0},
            {"timeout_ms", s.timeout_ms},
            {"time_left_ms", s.time_left_ms},
            {"warning_ms", s.warning_ms},
            {"trips", s.trips}};
}

json requests(const std::function<std::string(uint64_t)>& clientOf) {
    json list = json::array();
    const int count = hrxsim_trace_count();
    for (int i = count - 1; i >= 0 && i >= count - kTraceShown; --i) {
        HRXSIM_TRACE_ENTRY e{};
        if (hrxsim_trace_entry(i, &e) != HRXSIM_OK) continue;
        char text[256] = "";
        hrxsim_trace_text(i, text, sizeof text);
        const char* outcome = e.outcome == HRXSIM_OUTCOME_REFUSED ? "refused"
                              : !e.completed                      ? "pending"
                              : e.error                           ? "error"
                                                                  : "done";
        // The client's name is whatever bytes its program sent: shown escaped.
        list.push_back(
            {{"sequence", e.sequence},
             {"time_ns", e.time_ns},
             {"device", displayText({e.device, strnlen(e.device, sizeof e.device)})},
             {"kind", e.kind >= 0 && e.kind < HRXSIM_REQ_KINDS ? kRequestKinds[e.kind] : "?"},
             {"outcome", outcome},
             {"error", e.error},
             {"text", displayText(text)},
             {"client", clientOf ? displayText(clientOf(e.sequence)) : std::string()}});
    }
    return list;
}

}  // namespace

nlohmann::json snapshot(const std::function<std::string(uint64_t)>& clientOf,
                        const std::function<ClientList()>& clients) {
    const uint64_t now = hrxsim_now_ns();
    json boards = json::array();
    for (const BoardRow& row : installedBoards()) {
        json b = {{"name", row.name},         {"kind", row.name.substr(0, 3)},
                  {"serial", row.serial},     {"info", hex(row.info)},
                  {"ports", ports(row.name)}, {"counters", counters(row.name)}};
        HRXSIM_PACER_STATE pacer{};
        if (hrxsim_get_pacer(row.name.c_str(), &pacer) == HRXSIM_OK)
            b["pacer"] = {{"enabled", pacer.enabled != 0},
                          {"period_ns", pacer.period_ns},
                          {"ticks", pacer.ticks}};
        json ain = analogInputs(row.name, now);
        if (!ain.empty()) {
            b["ain"] = std::move(ain);
            b["aout"] = analogOutputs(row.name);
        }
        json wdt = watchdog(row.name);
        if (!wdt.is_null()) b["watchdog"] = std::move(wdt);
        boards.push_back(std::move(b));
    }
    json users = json::array();
    if (clients)
        for (const auto& [name, devices] : clients())
            users.push_back({{"name", name}, {"devices", devices}});
    return {{"boards", std::move(boards)},
            {"clients", std::move(users)},
            {"trace",
             {{"on", hrxsim_trace_is_on() != 0},
              {"count", hrxsim_trace_count()},
              {"requests", requests(clientOf)}}}};
}

std::string stateText(const std::function<std::string(uint64_t)>& clientOf,
                      const std::function<ClientList()>& clients) {
    // Every text in the document is valid UTF-8 by now; should one not be, it is replaced
    // rather than the encoder throwing.
    return snapshot(clientOf, clients).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace hrx::panel
