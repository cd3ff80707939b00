// The driver interface of the POSIX platform: how a board driver (the simulated boards, the
// scripted test driver) publishes device names and answers control requests. The platform
// knows nothing of boards; it moves bytes between DeviceIoControl and the driver that published
// the opened name, and completes overlapped requests the way Windows does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32_api.h"

namespace hrx::posix {

// One control request as the driver sees it. `in` is the platform's copy of the caller's
// input, taken when the request starts; `out` is a staging area of `outSize` bytes whose first
// `bytes` are copied into the caller's output buffer when the request completes (never more
// than outSize). Both are valid only during Driver::control.
struct Request {
    void* device;       // the driver's cookie of the opened device (from publishDevice)
    DWORD code;         // control code
    const uint8_t* in;  // input bytes, or null when inSize is 0
    DWORD inSize;
    uint8_t* out;  // staging reply area, zero-filled, or null when outSize is 0
    DWORD outSize;
    bool overlapped;  // issued with an OVERLAPPED block
    HANDLE event;     // that block's event when the request started, or null
};

// Identifies a request that the driver answered kPending; completeRequest finishes it.
using PendingId = uint64_t;

// How the driver answers a request.
struct Answer {
    enum Kind { kDone, kPending, kRefused } kind;
    DWORD error;  // kRefused: the OS error DeviceIoControl reports (nonzero)
    DWORD bytes;  // kDone: reply bytes written into Request::out
    static Answer done(DWORD bytes) { return {kDone, 0, bytes}; }
    static Answer refused(DWORD error) { return {kRefused, error, 0}; }
    static Answer pending() { return {kPending, 0, 0}; }
};

class Driver {
public:
    virtual ~Driver() = default;
    // A CreateFileA of a name this driver published, after the platform's own checks (the name
    // exists, share mode 0 is not violated). Returns 0 to allow the open or an OS error.
    virtual DWORD open(void* device) {
        (void)device;
        return 0;
    }
    // The last handle of an opened device was closed. Requests still pending on it are
    // abandoned: completing them later delivers nothing to the caller.
    virtual void close(void* device) { (void)device; }
    // Answers one control request. To answer later, call `pendingId` (below) with the request
    // before returning Answer::pending(), and finish it with completeRequest from any thread.
    // (Answer::pending() without pendingId fails the request with ERROR_INVALID_FUNCTION, 1:
    // nothing could complete it; a refusal with error 0 is reported as ERROR_GEN_FAILURE, 31.)
    virtual Answer control(const Request& request) = 0;
};

// Publishes a device name for `driver`, with the driver's cookie for it. Returns false when the
// name is already published. Names are compared exactly (case-sensitive, bytes).
bool publishDevice(const char* name, Driver* driver, void* device);
// Withdraws a name. Open handles on it stay valid until closed; new opens fail with error 2.
bool withdrawDevice(const char* name);
// Withdraws every name published by `driver`, for a driver that goes away: its pending
// requests are abandoned, and handles still open on its devices reach it no more (their
// requests fail with ERROR_DEV_NOT_EXIST, 55; their close does not call Driver::close).
void withdrawDriver(Driver* driver);

// Within Driver::control: takes over the request so that it can be completed later, and
// returns its id (never 0; 0 when called outside Driver::control or with another request).
// The platform keeps the caller's output buffer and OVERLAPPED block. It may be completed
// before control returns.
PendingId pendingId(const Request& request);

// Completes a pending request: copies min(bytes, outSize) bytes of `reply` into the caller's
// output buffer, sets Internal (error, 0 for success) and InternalHigh (bytes), and signals
// the OVERLAPPED event (or wakes the caller of a synchronous request, whose DeviceIoControl
// then returns TRUE, or FALSE with `error`). Returns false when the request is unknown, already
// completed, or abandoned because its device was closed; nothing is written then.
bool completeRequest(PendingId id, const void* reply, DWORD bytes, DWORD error);

// The default driver, installed when no driver has published anything yet: set by the shared
// library (the simulated boards). May be null.
using DefaultDriverInstaller = void (*)();
void setDefaultDriverInstaller(DefaultDriverInstaller installer);

}  // namespace hrx::posix
