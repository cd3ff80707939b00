// Names of kinds and ports, the call failure, and the holders of board and device records.
#include "library.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "common/simulator_options.h"
#include "contract/device_names.h"
#include "contract/win32_errors.h"

namespace hrx::tool {

namespace {

// The tool's short name of each device kind, indexed as HRXOpen takes them.
constexpr const char* kDeviceKindNames[] = {"8255", "counter",  "iso",  "ain",
                                            "aout", "watchdog", "relay"};
// deviceKindName checks a kind only against kDeviceKindCount before it indexes this table, so a
// shorter table would be read past its end. The labels in deviceLabel are indexed by the same
// numbers and must keep the same order.
static_assert(sizeof kDeviceKindNames / sizeof kDeviceKindNames[0] == contract::kDeviceKindCount,
              "a name for every device kind");

}  // namespace

std::optional<std::string> boardKindName(uint32_t kind) {
    if (const contract::BoardKindName* row = contract::findBoardKind(kind))
        return std::string(row->code);
    return std::nullopt;
}

std::string boardName(uint32_t kind, uint32_t number) {
    if (auto name = boardKindName(kind)) return *name + std::to_string(number);
    return "kind " + std::to_string(kind) + " board " + std::to_string(number);
}

std::optional<std::string> deviceKindName(uint32_t kind) {
    if (kind >= contract::kDeviceKindCount) return std::nullopt;
    return std::string(kDeviceKindNames[kind]);
}

// An unknown kind has no row to ask, so it is sorted out first and its port code is given as a
// plain number. The same number stands in when a known kind has no character for the code. The
// empty result for kinds that take any port tells deviceLabel to leave the port out.
std::string portName(uint32_t deviceKind, uint32_t portCode) {
    if (deviceKind >= contract::kDeviceKindCount) return std::to_string(portCode);
    const contract::DeviceKindName& row = contract::kDeviceKinds[deviceKind];
    if (row.anyPort) return "";
    const char c = contract::portCharacter(row, portCode);
    return c ? std::string(1, c) : std::to_string(portCode);
}

std::string devicePath(const char* boardPath, uint32_t deviceKind, uint16_t deviceNo,
                       uint16_t portCode) {
    const contract::DevicePart part = contract::devicePart(deviceKind, deviceNo, portCode);
    if (part.text[0] == '\0') return "";
    // The search is bounded by the size of the path field, so a path that fills the field without
    // a terminator is not read beyond it.
    const char* end = std::find(boardPath, boardPath + sizeof(HRXBOARDID::path), '\0');
    std::string path(boardPath, end);
    // A shorter path, such as the empty one of a zeroed record, has no complete device part to
    // replace; std::string::replace throws when its position lies past the end.
    if (path.size() < contract::kPathLength) return "";
    path.replace(contract::kDeviceKindAt, 4, part.text);
    return path;
}

std::string deviceLabel(uint32_t deviceKind, uint16_t deviceNo, uint16_t portCode) {
    static const char* const kLabels[] = {"8255 port",     "counter",       "isolated port",
                                          "analog inputs", "analog output", "watchdog",
                                          "relay group"};
    std::string label = deviceKind < contract::kDeviceKindCount
                            ? kLabels[deviceKind]
                            : "device kind " + std::to_string(deviceKind);
    // For kind 9, port code 3 and unit 0, portName gives "3" and the whole label is "device kind 9
    // 3 (unit 0)".
    const std::string port = portName(deviceKind, portCode);
    if (!port.empty()) label += " " + port;
    return label + " (unit " + std::to_string(deviceNo) + ")";
}

std::string statusName(int32_t status) {
    char text[200];
    HRXErr2Txt(status, text);
    return text;
}

std::string osErrorName(uint32_t error) {
// The # operator takes the argument as it is spelled, before macro expansion, so each entry pairs
// the constant's value with its own name and the two cannot drift apart.
#define HRX_OS_ERROR(name) \
    { name, #name }
    static const std::pair<uint32_t, const char*> kNames[] = {
        HRX_OS_ERROR(ERROR_INVALID_FUNCTION),     HRX_OS_ERROR(ERROR_FILE_NOT_FOUND),
        HRX_OS_ERROR(ERROR_GEN_FAILURE),          HRX_OS_ERROR(ERROR_SHARING_VIOLATION),
        HRX_OS_ERROR(ERROR_DEV_NOT_EXIST),        HRX_OS_ERROR(ERROR_INVALID_PARAMETER),
        HRX_OS_ERROR(ERROR_INSUFFICIENT_BUFFER),  HRX_OS_ERROR(ERROR_OPERATION_ABORTED),
        HRX_OS_ERROR(ERROR_IO_PENDING),           HRX_OS_ERROR(ERROR_NOACCESS),
        HRX_OS_ERROR(ERROR_DEVICE_NOT_CONNECTED), HRX_OS_ERROR(ERROR_GENERIC_NOT_MAPPED)};
#undef HRX_OS_ERROR
    for (const auto& [code, name] : kNames)
        if (code == error) return name;
    return "";
}

namespace {

// The result is appended directly to the status text, hence the leading comma and the empty string
// for 0. Error 31 gives ", OS error 31 (ERROR_GEN_FAILURE)"; error 5, which is not in the table,
// gives ", OS error 5".
std::string osErrorText(uint32_t error) {
    if (!error) return "";
    const std::string name = osErrorName(error);
    return ", OS error " + std::to_string(error) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace

// The base class is initialised before the members, so the message is built from call before call_
// takes the string over.
CallFailure::CallFailure(std::string call, int32_t status, uint32_t osError)
    : std::runtime_error(call + ": " + statusName(status) + " (" + std::to_string(status) + ")" +
                         osErrorText(osError)),
      call_(std::move(call)),
      status_(status),
      osError_(osError) {}

void check(const char* call, int32_t status, HRXDEVICE* record) {
    if (status == HRX_OK) return;
    // Stays 0 without a record. With one, a status of 98 and a leftover 997 in the record is still
    // thrown with OS error 0.
    uint32_t osError = 0;
    if (record) HRXGetLastError(record, &osError);
    // A request that went pending leaves 997 behind even when it then completed; it is the
    // call's OS error only when the call ended pending or in a failed wait.
    if (osError == ERROR_IO_PENDING && status != HRX_IO_PENDING && status != HRXERR_WAIT_FAILED)
        osError = 0;
    throw CallFailure(call, status, osError);
}

// ---- Board ---------------------------------------------------------------------------------

Board::Board(uint32_t kind, uint8_t number) : kind_(kind), number_(number) {
    // The exception is caught by reference and rethrown with a bare throw, so a hint added here
    // travels on with the same object.
    try {
        check("HRXGetBoardId", HRXGetBoardId(&record_, kind, number));
    } catch (CallFailure& failure) {
        if (failure.status() == HRXERR_UNRECOGNISED_BOARD) {
            const std::string why = whyNotOpened(boardName(kind, number));
            failure.withHint(why.empty() ? boardName(kind, number) +
                                               " is not installed: hrx list shows the boards "
                                               "that are"
                                         : why);
        }
        throw;
    }
}

Board::~Board() {
    if (record_.hBoard) HRXReleaseBoardId(&record_);
    // The library never closes the events of the embedded counter records; HRXClose on each
    // gives them back (and any counter handle still open with them).
    for (HRXDEVICE& counter : record_.counter) HRXClose(&counter);
}

namespace {

// The boards are held weakly: a record closes with its last user, and only what is in kept extends
// its life to the end of the run.
struct RunState {
    std::map<std::pair<uint32_t, uint8_t>, std::weak_ptr<Board>> boards;
    std::vector<std::shared_ptr<void>> kept;
    std::map<std::string, std::array<uint16_t, 4>> outputOptions;
};

RunState& run() {
    static RunState state;
    return state;
}

}  // namespace

// A new slot and one whose board has gone both fail to lock, and both lead to a fresh open. If the
// Board constructor throws, the slot stays unusable and the next call tries again.
std::shared_ptr<Board> openBoard(uint32_t kind, uint8_t number) {
    auto& slot = run().boards[{kind, number}];
    if (auto open = slot.lock()) return open;
    auto board = std::make_shared<Board>(kind, number);
    slot = board;
    return board;
}

// The shared_ptr<void> remembers how to destroy the original type. A PacerClock holds only a
// reference to its board, so what is kept must own the board too, or the board must have been kept
// before it.
void keepUntilEndOfRun(std::shared_ptr<void> what) {
    run().kept.push_back(std::move(what));
}

void endOfRun() {
    // Popping one at a time fixes the reverse order, which clear() does not promise.
    auto& kept = run().kept;
    while (!kept.empty()) kept.pop_back();
}

void rememberOutputOptions(const std::string& board, const uint16_t (&options)[4]) {
    run().outputOptions[board] = {options[0], options[1], options[2], options[3]};
}

std::optional<uint16_t> rememberedOutputOption(const std::string& board, int output) {
    // Uses find, since operator[] would create an entry of four zeros for a board that was never
    // configured.
    const auto found = run().outputOptions.find(board);
    if (found == run().outputOptions.end() || output < 0 || output > 3) return std::nullopt;
    return found->second[static_cast<std::size_t>(output)];
}

// ---- Device --------------------------------------------------------------------------------

Device::Device(Board& board, uint32_t kind, uint16_t number, uint16_t portCode)
    : path_(devicePath(board.record().path, kind, number, portCode)),
      kind_(kind),
      number_(number),
      portCode_(portCode) {
    // HRXClose also runs on this record when opening fails, so it is initialised before HRXOpen.
    HRXInitHandle(&record_);
    const int32_t status = HRXOpen(&record_, &board.record(), kind, number, portCode);
    if (status != HRX_OK) {
        HRXClose(&record_);  // after 92 and 93 the device is open
        try {
            // The record is already closed here, so no OS error is passed; the status is known not
            // to be HRX_OK, so check throws.
            check("HRXOpen", status);
        } catch (CallFailure& failure) {
            // The prefix is seven characters once the escapes are resolved, and is cut off only
            // when the path starts with it; other paths go to whyNotOpened whole.
            const std::string name = path_.rfind("\\\\.\\PCI", 0) == 0 ? path_.substr(7) : path_;
            if (status == HRXERR_UNRECOGNISED_DEVICE)
                if (const std::string why = whyNotOpened(name); !why.empty()) failure.withHint(why);
            throw;
        }
    }
}

Device::~Device() {
    HRXClose(&record_);
}

std::string Device::describe(const Board& board) const {
    return board.name() + " " + deviceLabel(kind_, number_, portCode_);
}

// ---- Pacer clock and acquired counter ------------------------------------------------------

PacerClock::PacerClock(Board& board) : board_(board) {
    // A constructor that throws never reaches its destructor, so a failed start has to be undone
    // here.
    const int32_t status = HRXInitPacer(&board_.record());
    if (status != HRX_OK) {
        // After 92 or 93 the counters are open: HRXStopPacer closes them.
        if (board_.record().counter[0].hDevice) HRXStopPacer(&board_.record());
        check("HRXInitPacer", status);
    }
}

PacerClock::~PacerClock() {
    if (open_) HRXStopPacer(&board_.record());
}

void PacerClock::stop() {
    // Cleared before the call because check may throw, and the destructor would then stop the
    // clock a second time.
    open_ = false;
    check("HRXStopPacer", HRXStopPacer(&board_.record()), &board_.record().counter[0]);
}

AcquiredCounter::AcquiredCounter(Board& board) : board_(board) {
    const int32_t status = HRXAcquireAPacer(&board_.record());
    if (status != HRX_OK) {
        // A set handle on counter 2 shows that it was opened although the call failed; it is
        // released before check throws.
        if (board_.record().counter[2].hDevice) HRXReleaseAPacer(&board_.record());
        check("HRXAcquireAPacer", status);
    }
}

AcquiredCounter::~AcquiredCounter() {
    if (held_) HRXReleaseAPacer(&board_.record());
}

void AcquiredCounter::release() {
    // Cleared first for the same reason as in PacerClock::stop: a failed release is reported once
    // and not repeated by the destructor.
    held_ = false;
    check("HRXReleaseAPacer", HRXReleaseAPacer(&board_.record()), &board_.record().counter[2]);
}

// ---- Buffer --------------------------------------------------------------------------------

Buffer::Buffer(uint32_t size) {
    check("HRXAllocate", HRXAllocate(&buffer_, size));
}

Buffer::~Buffer() {
    if (buffer_) HRXRelease(&buffer_);
}

uint32_t Buffer::count() const {
#if defined(__GNUC__)
    // The acquire load pairs with a releasing store of the count: whoever sees the new value also
    // sees the data stored before it.
    return __atomic_load_n(&buffer_->count, __ATOMIC_ACQUIRE);
#else
    // The volatile access makes each call read memory again, so a polling loop cannot reuse an
    // earlier value.
    return *static_cast<volatile uint32_t*>(&buffer_->count);
#endif
}

}  // namespace hrx::tool
