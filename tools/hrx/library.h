// The tool's side of the library: names of board kinds, device kinds and ports, the failure a
// library call reports, and holders that give back what a command opened (board records,
// device records, the pacer clock, the acquired counter, data buffers).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "hrxdll32.h"

namespace hrx::tool {

// ---- Names ---------------------------------------------------------------------------------

// "PIO" for 17 and so on; nullopt for a number that names no kind.
std::optional<std::string> boardKindName(uint32_t kind);
// "PIO0"; "kind 16 board 0" for a number that names no kind.
std::string boardName(uint32_t kind, uint32_t number);

// Device kinds of HRXOpen: "8255" (0), "counter", "iso", "ain", "aout", "watchdog", "relay" (6).
std::optional<std::string> deviceKindName(uint32_t kind);
// How a device of the kind names its port code: "A" for port code 0 of an 8255 port, "2" for
// counter 2, "" for the kinds that take any port code.
std::string portName(uint32_t deviceKind, uint32_t portCode);
// The device name HRXOpen builds from a board path; "" when the kind or port code is refused.
std::string devicePath(const char* boardPath, uint32_t deviceKind, uint16_t deviceNo,
                       uint16_t portCode);
// "8255 port A (unit 0)", "counter 2 (unit 0)", "analog inputs (unit 0)".
std::string deviceLabel(uint32_t deviceKind, uint16_t deviceNo, uint16_t portCode);

// The status name (HRXErr2Txt).
std::string statusName(int32_t status);

// ---- Failures ------------------------------------------------------------------------------

// A library call that returned a status other than HRX_OK, with the OS error of the record it
// used (0 when there is none or the call has no record).
// what(): "HRXWritePort: HRXERR_INVALID_IO_DIRECTION (98), OS error 1360
// (ERROR_GENERIC_NOT_MAPPED)". A command that knows why it failed adds a hint with the way
// forward.
class CallFailure : public std::runtime_error {
public:
    CallFailure(std::string call, int32_t status, uint32_t osError);
    const std::string& call() const { return call_; }
    int32_t status() const { return status_; }
    uint32_t osError() const { return osError_; }
    const std::string& hint() const { return hint_; }
    CallFailure& withHint(std::string hint) {
        hint_ = std::move(hint);
        return *this;
    }

private:
    std::string call_;
    int32_t status_;
    uint32_t osError_;
    std::string hint_;
};

// The name of a Windows error code the board driver gives ("ERROR_GENERIC_NOT_MAPPED"); "" for
// the others.
std::string osErrorName(uint32_t error);

// Throws CallFailure unless status is HRX_OK. `record` is the device record whose lastError
// holds the OS error of the call (null when the call has none).
void check(const char* call, int32_t status, HRXDEVICE* record = nullptr);

// HRXWait's time-out for a pending request: none, as the library's own waits. A request's
// destination must outlive it, and the driver completes every request it accepts.
constexpr uint32_t kWaitMs = 0xFFFFFFFF;

// ---- Holders -------------------------------------------------------------------------------

// A board record filled by HRXGetBoardId; the base device is released, and the events of the
// three embedded counter records closed, when it goes. Commands open boards with openBoard,
// which hands out the record already open when something kept for the rest of the chain (a
// pacer clock left running) holds it: a board's base device opens only once at a time.
class Board {
public:
    Board(uint32_t kind, uint8_t number);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    HRXBOARDID& record() { return record_; }
    const HRXBOARDID& record() const { return record_; }
    uint32_t kind() const { return kind_; }
    uint8_t number() const { return number_; }
    std::string name() const { return boardName(kind_, number_); }

private:
    HRXBOARDID record_{};
    uint32_t kind_;
    uint8_t number_;
};

// The board `kind` `number`: the record open in this run, or a new one (HRXGetBoardId).
std::shared_ptr<Board> openBoard(uint32_t kind, uint8_t number);

// Keeps `what` until the end of the run (a pacer clock left running for the commands that
// follow it in the chain); endOfRun gives everything kept back, last kept first.
void keepUntilEndOfRun(std::shared_ptr<void> what);
void endOfRun();

// The option words of the analog outputs as `hrx config aout` set them earlier in this run;
// nullopt when it did not.
void rememberOutputOptions(const std::string& board, const uint16_t (&options)[4]);
std::optional<uint16_t> rememberedOutputOption(const std::string& board, int output);

// A device record opened by HRXOpen on a board; closed when it goes.
class Device {
public:
    Device(Board& board, uint32_t kind, uint16_t number, uint16_t portCode);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    HRXDEVICE* record() { return &record_; }
    const std::string& path() const { return path_; }
    uint32_t kind() const { return kind_; }
    uint16_t number() const { return number_; }
    uint16_t portCode() const { return portCode_; }
    // "PIO0 8255 port A (unit 0)".
    std::string describe(const Board& board) const;

    // Runs a request on the record: clears lastError first, so that what it holds afterwards
    // is this request's; completes a pending request with HRXWait; throws CallFailure on any
    // status but HRX_OK.
    template <typename Request>
    void run(const char* call, Request request) {
        record_.lastError = 0;
        int32_t status = request(&record_);
        if (status == HRX_IO_PENDING) status = HRXWait(&record_, kWaitMs);
        check(call, status, &record_);
    }

private:
    HRXDEVICE record_{};
    std::string path_;
    uint32_t kind_;
    uint16_t number_;
    uint16_t portCode_;
};

// The pacer clock of a board, opened with HRXInitPacer; stopped when it goes if still open.
class PacerClock {
public:
    explicit PacerClock(Board& board);
    ~PacerClock();
    PacerClock(const PacerClock&) = delete;
    PacerClock& operator=(const PacerClock&) = delete;
    // HRXStopPacer; throws on failure (the clock is closed whatever it returns).
    void stop();

private:
    Board& board_;
    bool open_ = true;
};

// Counter 2, acquired with HRXAcquireAPacer; released when it goes if still held.
class AcquiredCounter {
public:
    explicit AcquiredCounter(Board& board);
    ~AcquiredCounter();
    AcquiredCounter(const AcquiredCounter&) = delete;
    AcquiredCounter& operator=(const AcquiredCounter&) = delete;
    void release();

private:
    Board& board_;
    bool held_ = true;
};

// A data buffer from HRXAllocate; released when it goes.
class Buffer {
public:
    explicit Buffer(uint32_t size);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    HRXBUFFER* get() const { return buffer_; }
    // The count word, read while the driver may be writing it.
    uint32_t count() const;

private:
    HRXBUFFER* buffer_ = nullptr;
};

}  // namespace hrx::tool
