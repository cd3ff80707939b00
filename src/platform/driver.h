// The driver interface: the one contract between a platform that serves device names (the
// POSIX platform; a Windows build that carries its own drivers) and a driver that answers the
// control requests sent to them (the simulated boards, the service client, the scripted test
// driver).
//
// A driver implements Driver: it is told of opens and last closes of the devices it published,
// answers each control request at once, refuses it, or leaves it pending and completes it
// later from any thread, and may ask to be told when a caller is about to wait. A driver that
// keeps a time of its own (the simulator's virtual time) may lend it to the platform, which
// then reports it as the system time.
//
// The platform implements the functions below the class: one definition per build, by the
// platform linked in. Which driver serves the names when a program publishes none is decided
// where the library is composed (lib/<artifact>), which defines installDefaultDriver.
//
// The platform knows nothing of boards, and a driver nothing of the core: between them go
// names, control codes and bytes (include/hrxioctl.h), and Win32 error numbers
// (contract/win32_errors.h). The platform keeps each overlapped request's OVERLAPPED block as
// Windows does (contract/completion_status.h): `Internal` STATUS_PENDING from the start of the
// request, then the NTSTATUS of the completion or refusal, `InternalHigh` the reply bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32_api.h"

namespace hrx::driver {

// One control request as the driver sees it. `in` is the platform's copy of the caller's
// input, taken when the request starts; `out` is a staging area of `outSize` bytes, zero-filled,
// whose first `bytes` are copied into the caller's output buffer when the request completes
// (never more than outSize). A driver that answers in place (Driver::answersInPlace) is given
// the caller's own buffers instead: `in` is the caller's input and `out` the caller's output
// buffer, as the caller left it. Both are valid only during Driver::control.
struct Request {
    void* device;       // the driver's cookie of the opened device (from publishDevice)
    DWORD code;         // control code
    const uint8_t* in;  // input bytes, or null when inSize is 0
    DWORD inSize;
    uint8_t* out;  // reply area, or null when outSize is 0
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
    // The same, for a driver that must know the share mode the caller asked for (one whose
    // devices are shared with other processes, which the platform's check does not see).
    virtual DWORD openShared(void* device, DWORD shareMode) {
        (void)shareMode;
        return open(device);
    }
    // The last handle of an opened device was closed. Requests still pending on it are
    // abandoned: the platform has completed them for their callers with
    // ERROR_OPERATION_ABORTED (no reply), and completing them later delivers nothing. A driver
    // stops the work they started.
    virtual void close(void* device) { (void)device; }
    // Whether the driver may be given the caller's own buffers (Request): true for one that
    // reads `in` and writes `out` only within Driver::control, writes `out` only to answer
    // kDone, and then no further than the bytes it answers with. Asked once, when publishDevice
    // publishes a device of the driver.
    virtual bool answersInPlace() const { return false; }
    // Answers one control request. To answer later, call `pendingId` (below) with the request
    // before returning Answer::pending(), and finish it with completeRequest from any thread.
    // (Answer::pending() without pendingId fails the request with ERROR_INVALID_FUNCTION, 1:
    // nothing could complete it; a refusal with error 0 is reported as ERROR_GEN_FAILURE, 31.)
    virtual Answer control(const Request& request) = 0;
    // A thread is about to wait on `event` (WaitForSingleObject, before it blocks), for a
    // driver that asked with tellWhenCallersWait. A driver whose requests complete only when
    // something moves them on (virtual time, a scripted reply) completes them here; it may
    // call completeRequest. Runs on the waiting thread, with none of the locks held that
    // completeRequest or lendClock take; it must not call tellWhenCallersWait.
    virtual void callerWaits(HANDLE event) { (void)event; }
    // The same, told how long the caller waits at most (INFINITE: until the event is set): a
    // driver may complete a request that is about to complete on the waiting thread itself.
    virtual void callerWaitsFor(HANDLE event, DWORD milliseconds) {
        (void)milliseconds;
        callerWaits(event);
    }
};

// A time a driver owns, lent to the platform with lendClock.
class Clock {
public:
    virtual ~Clock() = default;
    // The time in FILETIME units (100 ns since 1601-01-01). Called from any thread, with no
    // platform lock held; must not call back into the platform.
    virtual uint64_t fileTimeNow() = 0;
};

// ---- What the platform provides to drivers ---------------------------------------------------

// Publishes a device name for `driver`, with the driver's cookie for it. Returns false when the
// name is already published. Names are compared exactly (case-sensitive, bytes).
bool publishDevice(const char* name, Driver* driver, void* device);
// Withdraws a name. Open handles on it stay valid until closed; new opens fail with error 2.
bool withdrawDevice(const char* name);
// Withdraws every name published by `driver`, for a driver that goes away: its pending
// requests are abandoned (completed for their callers with ERROR_DEV_NOT_EXIST, 55, no reply),
// its wish to be told of waits and any clock it lent are dropped, and handles still open on
// its devices reach it no more (their requests fail with ERROR_DEV_NOT_EXIST; their close does
// not call Driver::close).
void withdrawDriver(Driver* driver);

// Within Driver::control: takes over the request so that it can be completed later, and
// returns its id (never 0; 0 when called outside Driver::control or with another request).
// The platform keeps the caller's output buffer and OVERLAPPED block. It may be completed
// before control returns.
PendingId pendingId(const Request& request);

// Completes a pending request: copies min(bytes, outSize) bytes of `reply` into the caller's
// output buffer, sets Internal (the NTSTATUS of `error`, 0 for success) and InternalHigh (the
// bytes copied), and signals the OVERLAPPED event (or wakes the caller of a synchronous
// request, whose DeviceIoControl then returns TRUE, or FALSE with `error`). A request that
// failed completes with its error, never 0: the caller reads its outcome there. Returns false
// when the request is unknown, already completed, or abandoned because its device was closed;
// nothing is written then.
bool completeRequest(PendingId id, const void* reply, DWORD bytes, DWORD error);

// Asks (`wanted` true) or stops asking that Driver::callerWaits be called before every wait.
// Each driver asks for itself; any number of drivers may. Once the call returns with `wanted`
// false, no call of callerWaits for `driver` is running or will start.
void tellWhenCallersWait(Driver* driver, bool wanted);

// Lends `clock` to the platform: GetSystemTimeAsFileTime reports its time until it is taken
// back (null). Taking it back leaves the system time running on from the clock's last time.
// One clock at a time; a second lend replaces the first. Once lendClock(nullptr) returns, the
// clock is not called any more.
void lendClock(Clock* clock);
// The platform's own time (what GetSystemTimeAsFileTime reports when no clock is lent),
// without counting as a call of the service: where a driver's clock starts.
uint64_t platformFileTime();

// ---- A driver's own thread --------------------------------------------------------------------

// A thread that a driver runs to complete its requests later, started and ended by the
// platform, so that it never outlives the library (a DLL that is unloaded ends it first) and
// never keeps alive a process that has no thread of its own left.
class DriverThread {
public:
    virtual ~DriverThread() = default;
    // The thread's work: returns once driverThreadMustEnd() says so, holding nothing (no lock,
    // nothing half done). Waits at most driverThreadCheckNs() at a time before it asks again.
    virtual void run() = 0;
    // Called from another thread: makes run() ask driverThreadMustEnd() again soon, wherever it
    // waits. Must not block.
    virtual void wake() = 0;
};

// Starts `thread->run()` on a new thread and returns once it runs; false when no thread could be
// started. One call, one thread; when run() has returned, the thread may be started again.
bool startDriverThread(DriverThread* thread);
// Asked by run(): whether it must return now, because the library is being unloaded or no
// thread but the driver's own is left in the process. Cheap; called from run() only.
bool driverThreadMustEnd();
// The longest time run() may wait before it asks driverThreadMustEnd() again (UINT64_MAX: only
// when woken).
uint64_t driverThreadCheckNs();

// ---- What the composition provides -----------------------------------------------------------

// Installs the default driver: called by the platform once, at the first open of a device,
// when nothing has been published yet. Defined where the library is composed (the shared
// library's installs the simulated boards); a binary that defines none links the platform's,
// which installs nothing.
void installDefaultDriver();

}  // namespace hrx::driver
