// The board kinds' capabilities and value ranges.
#include "capabilities.h"
#include "contract/device_names.h"
#include "contract/sample_periods.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "common/usage_error.h"
#include "hrxdll32.h"

namespace hrx::tool {

// A label, when there is one, stands in for the numbers altogether. Otherwise a span of one value
// prints just that value, so {0, 0} reads "0" while {0, 7} reads "0 to 7".
std::string Span::text() const {
    if (!labels.empty()) return labels;
    std::string t = std::to_string(low) + (high == low ? "" : " to " + std::to_string(high));
    // The unit is read through its pointer, so it must never be null; an empty string means no
    // unit.
    if (*unit) t += std::string(" ") + unit;
    return t;
}

// Takes a 64-bit value so that callers can pass any 32-bit number, signed or unsigned, without it
// wrapping into the span. `also` is a further hint, appended after a comma.
void checkSpan(const std::string& what, int64_t value, const Span& span, const std::string& also) {
    if (span.contains(value)) return;
    throw UsageError(what + " " + std::to_string(value) + " is out of range: " + span.text() +
                     (also.empty() ? "" : ", " + also));
}

std::string oneOf(const std::vector<std::string>& values) {
    std::string text;
    // The last value is joined with "or" and the ones before it with commas, so A, B, C reads "A,
    // B or C". A single value stands alone and an empty list gives an empty text.
    for (std::size_t i = 0; i < values.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];
    return text;
}

// ---- Analog --------------------------------------------------------------------------------

// The shortest periods are those HRXReadBlockAin accepts by range code; they are the input
// amplifier's settling times, which an unpaced conversion takes too.
using contract::kLongestPeriod;
using contract::kShortestPeriodByRange;
// analogRange() uses the range code as the index, so the row for code n must stay at position n.
// Each step divides the full scale by ten.
const AnalogRange kAnalogRanges[4] = {{0, 10.0, "+-10 V", kShortestPeriodByRange[0]},
                                      {1, 1.0, "+-1 V", kShortestPeriodByRange[1]},
                                      {2, 0.1, "+-0.1 V", kShortestPeriodByRange[2]},
                                      {3, 0.01, "+-10 mV", kShortestPeriodByRange[3]}};

const AnalogRange& analogRange(int code) {
    // The mask keeps the index inside the four rows, so a code outside 0 to 3 wraps (4 reads row
    // 0) instead of being reported. Codes from the user need a check against rangeCodeSpan()
    // first.
    return kAnalogRanges[code & 3];
}

Span rangeCodeSpan() {
    // The bounds do the checking; the label only changes the message, which then lists every code
    // with its voltage instead of "0 to 3".
    return {0, 3, "", rangeCodesText()};
}

std::string rangeCodesText() {
    std::vector<std::string> codes;
    for (const AnalogRange& r : kAnalogRanges)
        codes.push_back(std::to_string(r.code) + " (" + r.label + ")");
    return oneOf(codes);
}

Span channelSpan(bool differential) {
    return {0, (differential ? kDifferentialChannels : kSingleEndedChannels) - 1};
}

Span periodSpan(int range) {
    // Only the lower end depends on the range, as a higher gain may need another settling time;
    // the upper end is common to the four ranges.
    return {analogRange(range).shortestPeriod, kLongestPeriod, "us"};
}

std::string periodsText() {
    std::string text;
    for (const AnalogRange& r : kAnalogRanges) {
        // The first range gives the whole span with its unit. The others add only their shortest
        // period, since the longest is the same.
        if (text.empty())
            text = periodSpan(r.code).text() + " at range " + std::to_string(r.code);
        else
            text += ", " + std::to_string(r.shortestPeriod) + " at range " + std::to_string(r.code);
    }
    return text;
}

double voltsPerCount(int range) {
    // A signed 16-bit code has 32768 steps from zero to negative full scale, so at range 0 a count
    // is 10 / 32768 V, about 305.2 uV. The highest code, 32767, therefore lies one count below
    // full scale.
    return analogRange(range).fullScaleVolts / 32768.0;
}

int voltsDigits(double step) {
    // Gives the fewest decimals whose last place is no coarser than the step: 0.000305 has -log10
    // of about 3.52, so 4 decimals. The 1e-9 keeps rounding noise from adding a decimal at an
    // exact power of ten, such as 0.001, which needs 3. Steps of 1 V or more give 0. The step must
    // be above zero, because the logarithm has no finite value there.
    return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

std::string voltsText(double volts, double step, bool unit) {
    char text[48];
    // `unit` also decides the sign: 1.5 V with a step of 0.000305 gives "+1.5000 V" with it and a
    // bare "1.5000" without.
    std::snprintf(text, sizeof text, unit ? "%+.*f V" : "%.*f", voltsDigits(step), volts);
    return text;
}

OutputScale outputScale(bool unipolar) {
    // The top of each scale is one count short of 10 V, because the highest of the 65536 codes is
    // 65535. The last number is counts per volt: 65536 / 10 when unipolar, and 32768 / 10 when
    // bipolar, where half the codes lie on each side of zero.
    if (unipolar) return {"unipolar", 0.0, 10.0 * 65535 / 65536, 6553.6};
    return {"bipolar", -10.0, 10.0 * 32767 / 32768, 3276.8};
}

std::string outputRangeText(bool unipolar) {
    const OutputScale scale = outputScale(unipolar);
    char text[64];
    // Five decimals are needed to show that the top is not 10 V: the texts are "0 to 9.99985 V"
    // and "-10 to +9.99969 V".
    std::snprintf(text, sizeof text, unipolar ? "%g to %.5f V" : "%+g to %+.5f V", scale.lowVolts,
                  scale.highVolts);
    return text;
}

// ---- Counters, pacer, watchdog, boards -----------------------------------------------------

Span counterSpan() {
    return {0, kCounters - 1};
}

Span pacerPeriodSpan() {
    return {1, 0xFFFFF, "ms"};
}

Span pacerTimeSpan() {
    return {0, 3600000, "ms"};
}

Span watchdogTimeoutSpan() {
    return {1, 3600000, "ms"};
}

Span watchdogWarningSpan(uint32_t timeoutMs) {
    // A warning has to come before the time-out, so 1000 ms allows 0 to 999. A time-out of 0 gives
    // the span 0 to 0 instead of an upper end of -1.
    return {0, timeoutMs > 0 ? int64_t{timeoutMs} - 1 : 0, "ms"};
}

Span watchdogTimeoutUnitsSpan() {
    // Counted in tenths of a second, so the longest is 25.5 s, far less than the hour
    // watchdogTimeoutSpan() allows.
    return {1, 255, "x 100 ms"};
}

Span watchdogOperationSpan() {
    return {0, 4};
}

Span boardNumberSpan() {
    return {0, kBoardNumbers - 1};
}

Span deviceNumberSpan(uint32_t deviceKind) {
    // The bounds hold for any board, while the message names the units that the board kinds have.
    // A number that passes here can still be refused by checkUnit() once the board kind is known.
    return {0, 9, "", unitsText(deviceKind)};
}

// A board kind's three letters, from the contract's device names.
const char* code(uint32_t kind) {
    // The result of the lookup is dereferenced at once, so `kind` must be one that the contract
    // lists.
    return hrx::contract::findBoardKind(kind)->code;
}

const std::vector<BoardKindInfo>& boardKinds() {
    // Built on the first call and constant from then on, so the pointers boardKindInfo() hands out
    // stay valid. The rows are filled by position: after the number of 8255 units come the flags
    // for isolated ports, analog, relays, watchdog and counters.
    static const std::vector<BoardKindInfo> kinds = {
        {HRX_BOARD_PIO, code(HRX_BOARD_PIO), "parallel I/O", 2, false, false, false, false, true},
        {HRX_BOARD_DIO, code(HRX_BOARD_DIO), "digital I/O", 1, true, false, false, false, true},
        {HRX_BOARD_ADC, code(HRX_BOARD_ADC), "analog I/O", 1, false, true, false, false, true},
        {HRX_BOARD_WDT, code(HRX_BOARD_WDT), "watchdog", 0, false, false, false, true, false},
        {HRX_BOARD_RLY, code(HRX_BOARD_RLY), "relays", 0, false, false, true, false, true},
    };
    return kinds;
}

const BoardKindInfo* boardKindInfo(uint32_t kind) {
    for (const BoardKindInfo& info : boardKinds())
        if (info.kind == kind) return &info;
    return nullptr;
}

// The member pointer chooses which flag to test, so one function serves every feature. The names
// come in table order, joined as "a, b, c and d".
std::string kindsWith(bool BoardKindInfo::*what) {
    std::vector<std::string> names;
    for (const BoardKindInfo& info : boardKinds())
        if (info.*what) names.push_back(info.name);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

void requireFeature(uint32_t kind, bool BoardKindInfo::*what, const std::string& feature,
                    const std::string& consequence, const std::string& having) {
    const BoardKindInfo* info = boardKindInfo(kind);
    // A kind that is not in the table passes, as nothing is known of what it lacks.
    if (!info || info->*what) return;
    // `having` replaces `feature` in the second half of the message, for when the wording after
    // "have no" would not read well after "the boards with".
    throw UsageError(std::string(info->name) + " boards have no " + feature +
                     (consequence.empty() ? "" : ", so " + consequence) + "; the boards with " +
                     (having.empty() ? feature : having) + ": " + kindsWith(what));
}

int deviceUnits(uint32_t boardKind, uint32_t deviceKind) {
    const BoardKindInfo* info = boardKindInfo(boardKind);
    // -1 marks an unknown board kind, as distinct from 0 for a known board without such a device.
    if (!info) return -1;
    switch (deviceKind) {
        case HRX_DEVICE_8255:
            return info->units8255;
        case HRX_DEVICE_COUNTER:
            return info->counters ? 1 : 0;
        case HRX_DEVICE_ISOPORT:
            return info->isolated ? 1 : 0;
        case HRX_DEVICE_AIN:
        case HRX_DEVICE_AOUT:
            return info->analog ? 1 : 0;
        case HRX_DEVICE_WATCHDOG:
            return info->watchdog ? 1 : 0;
        case HRX_DEVICE_RELAY:
            return info->relays ? 1 : 0;
        default:
            return 0;
    }
}

std::string unitsText(uint32_t deviceKind) {
    std::string more;
    for (const BoardKindInfo& info : boardKinds()) {
        const int units = deviceUnits(info.kind, deviceKind);
        // Only kinds with more than one unit are named, as unit 0 alone is covered by the leading
        // "0". For the 8255 this gives "0, or 0 to 1 on" the board with two units; for the other
        // devices just "0".
        if (units > 1)
            more += (more.empty() ? ", or 0 to " : "; 0 to ") + std::to_string(units - 1) + " on " +
                    info.name + " boards";
    }
    return "0" + more;
}

void checkUnit(uint32_t boardKind, uint32_t deviceKind, uint16_t unit) {
    const int units = deviceUnits(boardKind, deviceKind);
    // A board without the device, or an unknown one, is not a question of the unit number, so it
    // passes here. Past this line the count is at least 1, which also means that boardKindInfo()
    // below finds the kind.
    if (units <= 0 || unit < units) return;
    throw UsageError("--unit " + std::to_string(unit) +
                     " is out of range: " + Span{0, units - 1}.text() + " on " +
                     boardKindInfo(boardKind)->name + " boards");
}

std::string portsText(uint32_t deviceKind) {
    if (deviceKind >= contract::kDeviceKindCount) return "";
    const contract::DeviceKindName& row = contract::kDeviceKinds[deviceKind];
    if (row.anyPort) return "any";
    std::vector<std::string> names;
    // A zero entry is a port code without a port, and is skipped.
    for (char c : row.byPortCode)
        if (c) names.emplace_back(1, c);
    // Ports named by digits are shortened to first and last, which holds only while the row lists
    // them in order without gaps; letters are listed one by one. The row must name at least one
    // port, since front() needs an element.
    if (std::isdigit(static_cast<unsigned char>(names.front()[0])))
        return names.front() + " to " + names.back();
    return oneOf(names);
}

bool takesPort(uint32_t deviceKind, uint16_t portCode) {
    // The bound is tested first because the kind is then used as an index into the table.
    return deviceKind < contract::kDeviceKindCount &&
           contract::portCharacter(contract::kDeviceKinds[deviceKind], portCode) != 0;
}

int portWidth(uint32_t deviceKind, uint16_t portCode) {
    if (deviceKind == HRX_DEVICE_AOUT) return 16;
    // Port code 2 is port C, the 16-bit one on isolated ports and relay boards; on an 8255 it is 8
    // bits wide like the others.
    if ((deviceKind == HRX_DEVICE_ISOPORT || deviceKind == HRX_DEVICE_RELAY) && portCode == 2)
        return 16;
    return 8;
}

namespace {

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// "305.2 uV" for a count's voltage.
std::string countText(double volts) {
    // The four ranges come to 305.2, 30.52, 3.052 and 0.3052 uV a count, so four significant
    // digits suit them all.
    if (volts >= 1e-3) return format("%.4g mV", volts * 1e3);
    return format("%.4g uV", volts * 1e6);
}

std::string pad(std::string text, std::size_t width) {
    // Taking the larger of the two sizes keeps resize() from cutting a text that is already longer
    // than the column.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

}  // namespace

// The limits quoted come mostly from the same spans and tables that check arguments, so a change
// there shows here too. The channel and bit numbers written out in the strings have to be changed
// by hand.
std::vector<std::string> capabilityLines(const BoardKindInfo& info) {
    std::vector<std::string> lines;
    for (int unit = 0; unit < info.units8255; ++unit)
        lines.push_back(pad("8255 unit " + std::to_string(unit), 16) +
                        "ports A, B, C: 8 bits each, inputs or outputs (port C by halves)");
    if (info.isolated)
        lines.push_back(pad("isolated ports", 16) +
                        "A, B: 8 bits; C: 16 bits; each an input or output, positive or inverted");
    if (info.relays) {
        lines.push_back(pad("relays", 16) + "group A: 8 relays (bits 0 to 7)");
        lines.push_back(pad("relay inputs", 16) + "group C: 16 isolated inputs");
    }
    if (info.analog) {
        lines.push_back(pad("analog inputs", 16) + std::to_string(kSingleEndedChannels) +
                        " single-ended channels (0 to 15) or " +
                        std::to_string(kDifferentialChannels) + " differential (0 to 7), " +
                        std::to_string(kAnalogBits) + " bits");
        for (const AnalogRange& r : kAnalogRanges)
            lines.push_back("  range " + std::to_string(r.code) + "      " + pad(r.label, 9) +
                            " full scale, 1 count " + pad(countText(voltsPerCount(r.code)), 9) +
                            " shortest period " + std::to_string(r.shortestPeriod) + " us");
        lines.push_back("  sample period " + periodSpan(0).text() +
                        " (from the range's shortest), or unpaced at the conversion time");
        lines.push_back(pad("analog outputs", 16) + std::to_string(kAnalogOutputs) +
                        " (0 to 3), 16 bits: bipolar " + outputRangeText(false) + " or unipolar " +
                        outputRangeText(true));
    }
    if (info.counters) {
        lines.push_back(pad("counters", 16) + std::to_string(kCounters) +
                        " (8254, 0 to 2) on a 4 MHz clock");
        lines.push_back(pad("pacer clock", 16) + "counters 0 and 1: period " +
                        pacerPeriodSpan().text());
        // Counter 2 is named as the sample clock only on boards with analog inputs, the ones that
        // have samples to pace.
        if (info.analog) lines.push_back(pad("sample clock", 16) + "counter 2");
    } else {
        // The lack of counters is spelled out, whereas other missing features simply have no line.
        lines.push_back(pad("counters", 16) + "none (no pacer clock)");
    }
    if (info.watchdog)
        lines.push_back(pad("watchdog", 16) + "time-out " + watchdogTimeoutSpan().text() +
                        " (operation timeout: " + watchdogTimeoutUnitsSpan().text() +
                        "), warning 0 (none) or below the time-out");
    return lines;
}

// Gives the facts of capabilityLines() as data. "8255" and "counters" are present for every board,
// as an empty array or 0 where there are none; the other keys appear only with their feature, so a
// reader has to test for them.
Json capabilityJson(const BoardKindInfo& info) {
    Json c = Json::object();
    // Made an array from the start so that a board without 8255 units gives [] and not null.
    Json units = Json::array();
    for (int unit = 0; unit < info.units8255; ++unit)
        units.push_back({{"unit", unit}, {"ports", {"A", "B", "C"}}, {"bits", 8}});
    c["8255"] = units;
    if (info.isolated)
        c["isolated_ports"] = {{{"port", "A"}, {"bits", 8}},
                               {{"port", "B"}, {"bits", 8}},
                               {{"port", "C"}, {"bits", 16}}};
    if (info.relays) c["relays"] = {{"relays", 8}, {"inputs", 16}};
    if (info.analog) {
        Json ranges = Json::array();
        for (const AnalogRange& r : kAnalogRanges)
            ranges.push_back({{"range", r.code},
                              {"full_scale_volts", r.fullScaleVolts},
                              {"volts_per_count", voltsPerCount(r.code)},
                              {"shortest_period_us", r.shortestPeriod}});
        // The longest period stands beside the ranges, not in each, because it is the same for all
        // four; asking for range 0 is enough.
        c["analog_inputs"] = {{"channels", kSingleEndedChannels},
                              {"differential_channels", kDifferentialChannels},
                              {"bits", kAnalogBits},
                              {"ranges", ranges},
                              {"longest_period_us", periodSpan(0).high}};
        const OutputScale bi = outputScale(false), uni = outputScale(true);
        c["analog_outputs"] = {{"outputs", kAnalogOutputs},
                               {"bits", 16},
                               {"bipolar_volts", {bi.lowVolts, bi.highVolts}},
                               {"unipolar_volts", {uni.lowVolts, uni.highVolts}}};
    }
    c["counters"] = info.counters ? kCounters : 0;
    if (info.counters) c["pacer_period_ms"] = {pacerPeriodSpan().low, pacerPeriodSpan().high};
    if (info.watchdog)
        c["watchdog"] = {{"timeout_ms", {watchdogTimeoutSpan().low, watchdogTimeoutSpan().high}},
                         {"timeout_units_100ms",
                          {watchdogTimeoutUnitsSpan().low, watchdogTimeoutUnitsSpan().high}}};
    return c;
}

}  // namespace hrx::tool
