// What each board kind has and the ranges its values take: the one table that the tool's help,
// its checks of arguments, its error messages and `hrx info` all read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"

namespace hrx::tool {

// A closed range of whole numbers with its unit ("ms", "us", "" for none).
struct Span {
    int64_t low;
    int64_t high;
    const char* unit = "";
    // What the values mean, when each has a name: "0 (+-10 V), 1 (+-1 V), ...".
    std::string labels = "";
    bool contains(int64_t value) const { return value >= low && value <= high; }
    // "1 to 1048575 ms" ("0" where it holds one value), or the labels.
    std::string text() const;
};

// Throws UsageError "WHAT VALUE is out of range: LOW to HIGH UNIT[; ALSO]" unless `span`
// holds `value`. `also` names the values accepted beside the span ("or 0 unpaced").
void checkSpan(const std::string& what, int64_t value, const Span& span,
               const std::string& also = "");
// "a, b or c": the values to choose from.
std::string oneOf(const std::vector<std::string>& values);

// ---- Analog inputs (ADC) -------------------------------------------------------------------

struct AnalogRange {
    int code;
    double fullScaleVolts;    // +-full scale
    const char* label;        // "+-10 V"
    uint16_t shortestPeriod;  // us; also the conversion time of an unpaced sample
};
extern const AnalogRange kAnalogRanges[4];
constexpr int kAnalogBits = 16;
constexpr int kSingleEndedChannels = 16;
constexpr int kDifferentialChannels = 8;
// Range codes 0 to 3.
const AnalogRange& analogRange(int code);
Span rangeCodeSpan();
// "0 (+-10 V), 1 (+-1 V), 2 (+-0.1 V), 3 (+-10 mV)".
std::string rangeCodesText();
// Channels 0 to 15, or 0 to 7 in eight-channel (differential) mode.
Span channelSpan(bool differential);
// The sample periods the range takes, in us: its shortest to 16384.
Span periodSpan(int range);
// "23 to 16384 us at range 0, 24 at range 1, 100 at range 2, 1000 at range 3".
std::string periodsText();
// The volts of one count at the range: full scale / 32768.
double voltsPerCount(int range);
// Digits after the point that tell a count from its neighbours, and no more: 10^-digits is
// at most the step (4 at range 0, whose step is 305 uV; 7 at range 3, 0.305 uV).
int voltsDigits(double step);
// "+1.5000 V" with the digits the step needs; "%+.*f" without the unit for `unit` false.
std::string voltsText(double volts, double step, bool unit = true);

// ---- Analog outputs (ADC) ------------------------------------------------------------------

constexpr int kAnalogOutputs = 4;
// A bipolar output takes -10 V to +10 V - 1 count (signed codes), a unipolar one 0 V to 10 V -
// 1 count.
struct OutputScale {
    const char* name;  // "bipolar"
    double lowVolts;
    double highVolts;  // the last code's voltage
    double countsPerVolt;
};
OutputScale outputScale(bool unipolar);
// "-10 to +9.99969 V", "0 to 9.99985 V": the volts from the first code to the last.
std::string outputRangeText(bool unipolar);

// ---- Counters and the pacer clock ----------------------------------------------------------

constexpr int kCounters = 3;
constexpr uint32_t kCounterClockHz = 4000000;
Span counterSpan();
// HRXStartPacer's period in ms: 1 to 1048575 (0 would load 65536 counts: 16.384 ms).
Span pacerPeriodSpan();
// How long `hrx pacer` runs it.
Span pacerTimeSpan();

// ---- Watchdog (WDT) ------------------------------------------------------------------------

// The set block's time-out in ms.
Span watchdogTimeoutSpan();
// The set block's warning threshold: 0 for none, else below the time-out.
Span watchdogWarningSpan(uint32_t timeoutMs);
// Operation 4's value: the time-out in units of 100 ms.
Span watchdogTimeoutUnitsSpan();
// Operation numbers 0 to 4.
Span watchdogOperationSpan();

// ---- Boards --------------------------------------------------------------------------------

constexpr int kBoardNumbers = 10;  // 0 to 9
Span boardNumberSpan();
// The device numbers of HRXOpen and the configuration requests, 0 to 9 (the one digit of a
// device name), named by those the boards have of `deviceKind`; which a board has, checkUnit
// says.
Span deviceNumberSpan(uint32_t deviceKind);

struct BoardKindInfo {
    uint32_t kind;
    const char* name;         // "PIO"
    const char* description;  // "parallel I/O"
    int units8255;            // 8255s, each with ports A, B and C of 8 bits
    bool isolated;            // isolated ports A, B (8 bits) and C (16 bits)
    bool analog;              // analog inputs and outputs
    bool relays;              // relay group A (8 relays) and input group C (16 inputs)
    bool watchdog;
    bool counters;  // the 8254: counters 0 to 2, the pacer clock, the sample clock
};
// Nullptr for a kind number that names no board kind.
const BoardKindInfo* boardKindInfo(uint32_t kind);
const std::vector<BoardKindInfo>& boardKinds();
// "PIO, DIO, ADC and RLY" for the kinds that have `what`.
std::string kindsWith(bool BoardKindInfo::*what);
// Throws UsageError when the kind is known and lacks `what`: "WDT boards have no counters, so
// no pacer clock: PIO, DIO, ADC and RLY boards have them".
void requireFeature(uint32_t kind, bool BoardKindInfo::*what, const std::string& feature,
                    const std::string& consequence = "", const std::string& having = "");

// ---- Devices of a board -----------------------------------------------------------------

// How many devices of `deviceKind` (an HRXOpen device kind) a board of the kind has, numbered
// from 0: the 8255s, or 1 for the one counter chip, isolated port set, analog input group,
// analog output set, watchdog or relay set; 0 where the board lacks them, -1 for a board kind
// the tool does not know.
int deviceUnits(uint32_t boardKind, uint32_t deviceKind);
// The device numbers `--unit` takes for the device kind: "0, or 0 to 1 on PIO boards".
std::string unitsText(uint32_t deviceKind);
// Throws UsageError "--unit 2 is out of range: 0 to 1 on PIO boards" unless a board of the kind
// has device `unit` of the device kind. A device the board lacks, and a board kind the tool
// does not know, are left to the library, which says so.
void checkUnit(uint32_t boardKind, uint32_t deviceKind, uint16_t unit);
// The port codes a device kind takes, by their names: "A, B or C", "0 to 2", "A or C"; "any"
// for the kinds that take every code.
std::string portsText(uint32_t deviceKind);
// Whether the device kind takes the port code.
bool takesPort(uint32_t deviceKind, uint16_t portCode);

// Ports: the width in bits of a device's port (8255 ports, isolated ports A and B, relay group A
// 8; isolated port C, relay group C and the analog outputs 16); 8 for anything else.
int portWidth(uint32_t deviceKind, uint16_t portCode);

// The capabilities of a board kind: lines of text for `hrx info`, and the same as JSON.
std::vector<std::string> capabilityLines(const BoardKindInfo& info);
Json capabilityJson(const BoardKindInfo& info);

}  // namespace hrx::tool
