// Test controls of the POSIX platform: faults in any of the nine services, another platform
// or version, a clock that can be set, moved or frozen, and counts of what is alive.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32_api.h"

namespace hrx::posix {

enum class Service {
    CreateFileA,
    DeviceIoControl,
    CloseHandle,
    CreateEventA,
    ResetEvent,
    WaitForSingleObject,
    GetLastError,
    GetVersionExA,
    GetSystemTimeAsFileTime,
};
constexpr int kServiceCount = 9;

// Makes calls of `service` fail: the `skip`+1-th call from now and the `count`-1 after it
// (skip 0, count 1: the next call; skip K-1, count 1: the Kth call from now). A failing call
// does what the service does on failure and sets the calling thread's last error to `error`:
// CreateFileA returns INVALID_HANDLE_VALUE, DeviceIoControl FALSE without reaching the driver,
// CloseHandle FALSE (the handle is closed all the same, as a close that fails on Windows leaves
// nothing usable behind), CreateEventA null, ResetEvent FALSE, WaitForSingleObject WAIT_FAILED,
// GetVersionExA FALSE; GetLastError returns `error` instead of the thread's last error, and
// GetSystemTimeAsFileTime repeats the time it gave last.
void failCalls(Service service, uint64_t skip, uint64_t count, DWORD error);
// Calls of `service` since the last resetControls, on every thread, failed ones included.
uint64_t callCount(Service service);
// Calls of all nine services since the last resetControls.
uint64_t totalCalls();
// Fails the Kth call (1-based, counted across all nine services) from now, with `error`.
void failNthCall(uint64_t k, DWORD error);

// The injected faults that fired since the last resetControls, oldest first: which service
// failed, and the call's index among the calls of all services (as totalCalls counts them).
// A fault sweep learns from it which service its Kth call was. The first 4096 are kept.
struct FiredFault {
    Service service;
    uint64_t call;
};
std::vector<FiredFault> firedFaults();

// What GetVersionExA reports (default: NT platform, version 10.0, build 19045).
void setPlatform(DWORD platformId, DWORD major, DWORD minor);

// The clock behind GetSystemTimeAsFileTime, in FILETIME units (100 ns since 1601). By default
// it follows the wall clock. setClock puts it at `fileTime` and lets it run from there;
// freezeClock(true) stops it where it is; advanceClock moves it by `hundredNs` (frozen or not).
void setClock(uint64_t fileTime);
void freezeClock(bool frozen);
void advanceClock(int64_t hundredNs);
uint64_t clockNow();

// Objects alive in the handle table.
std::size_t liveHandles();  // every kind: devices and events
std::size_t liveEvents();
std::size_t liveDevices();

// Clears every fault, count, platform and clock setting (not the handles or devices).
void resetControls();

}  // namespace hrx::posix

namespace hrx::posix {

// Called at the start of every WaitForSingleObject, before it blocks, on the waiting thread,
// with the handle waited on. One hook at a time; null removes it. The hook is told of waits as
// a driver is that asked for it (driver.h, tellWhenCallersWait), beside any such driver.
using WaitHook = void (*)(HANDLE handle, void* context);
void setWaitHook(WaitHook hook, void* context);

}  // namespace hrx::posix

// What the POSIX platform's calls ask of the controls.
namespace hrx::posix::detail {

// ---- Controls ----------------------------------------------------------------------------------

// Set for good by the first use of a test control. Until then the services skip every control:
// the shipped library, which uses none, pays this one relaxed load per call.
extern std::atomic<bool> gControlsInUse;
inline bool controlsInUse() {
    return gControlsInUse.load(std::memory_order_relaxed);
}
// Counts a call of `service` (controls in use); true when the call must fail, with *error its
// error.
bool countControlledCall(Service service, DWORD* error);
inline bool countCall(Service service, DWORD* error) {
    return controlsInUse() && countControlledCall(service, error);
}
// The same for a service that fails with the fault's error as its last error: true when the
// call must fail, with the last error set.
bool failControlledCall(Service service);
inline bool callFails(Service service) {
    return controlsInUse() && failControlledCall(service);
}
// What GetVersionExA reports unless a test asks for another platform or version.
constexpr DWORD kReportedPlatform = VER_PLATFORM_WIN32_NT;
constexpr DWORD kReportedMajor = 10;
constexpr DWORD kReportedMinor = 0;
constexpr DWORD kReportedBuild = 19045;
// The platform and version a test asked GetVersionExA to report (controls in use).
void reportedVersion(DWORD* platformId, DWORD* major, DWORD* minor);
// Records `value` as GetSystemTimeAsFileTime's answer (controls in use); with `repeat` (a
// faulted call) gives back the last answer instead, or `value` when there was none.
uint64_t rememberFileTime(uint64_t value, bool repeat);

}  // namespace hrx::posix::detail
