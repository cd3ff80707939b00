// The tests' harness of the nine OS calls: it overrides the platform's table of them
// (platform/os_calls.h) on its first use, to count the calls, make any of them fail on chosen
// calls, report another platform or version, and set, move or freeze the clock; and it counts
// what is alive in the POSIX platform's handle table. Only calls made through the table (the
// core's, and the tests' own through hrx::os) are counted and faulted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32_api.h"

namespace hrx::harness {

enum class OsCall {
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
constexpr int kOsCallCount = 9;

// Makes calls of `call` fail: the `skip`+1-th call from now and the `count`-1 after it
// (skip 0, count 1: the next call; skip K-1, count 1: the Kth call from now). A failing call
// does what the call does on failure and sets the calling thread's last error to `error`:
// CreateFileA returns INVALID_HANDLE_VALUE, DeviceIoControl FALSE without reaching the driver,
// CloseHandle FALSE (the handle is closed all the same, as a close that fails on Windows leaves
// nothing usable behind), CreateEventA null, ResetEvent FALSE, WaitForSingleObject WAIT_FAILED,
// GetVersionExA FALSE; GetLastError returns `error` instead of the thread's last error, and
// GetSystemTimeAsFileTime repeats the time it gave last.
void failCalls(OsCall call, uint64_t skip, uint64_t count, DWORD error);
// Calls of `call` since the last resetHarness, on every thread, failed ones included.
uint64_t callCount(OsCall call);
// Calls of all nine since the last resetHarness.
uint64_t totalCalls();
// Fails the Kth call (1-based, counted across all nine) from now, with `error`.
void failNthCall(uint64_t k, DWORD error);

// The injected faults that fired since the last resetHarness, oldest first: which call failed,
// and its index among the calls of all nine (as totalCalls counts them). A fault sweep learns
// from it which call its Kth was. The first 4096 are kept.
struct FiredFault {
    OsCall osCall;
    uint64_t call;
};
std::vector<FiredFault> firedFaults();

// What GetVersionExA reports (default: NT platform, version 10.0, build 19045).
void setPlatform(DWORD platformId, DWORD major, DWORD minor);

// The time GetSystemTimeAsFileTime reports, in FILETIME units (100 ns since 1601). By default
// it is the platform's (the wall clock, or a clock a driver lent). setClock puts it at `fileTime`
// and lets it run from there; freezeClock(true) stops it where it is; advanceClock moves it by
// `hundredNs` (frozen or not).
void setClock(uint64_t fileTime);
void freezeClock(bool frozen);
void advanceClock(int64_t hundredNs);
uint64_t clockNow();  // the time now, without counting a call

// Objects alive in the POSIX platform's handle table.
std::size_t liveHandles();  // every kind: devices and events
std::size_t liveEvents();
std::size_t liveDevices();

// Clears every fault, count, platform and clock setting (not the handles or devices).
void resetHarness();

// Called at the start of every WaitForSingleObject, before it blocks, on the waiting thread,
// with the handle waited on. One hook at a time; null removes it. The hook is told of waits as
// a driver is that asked for it (driver.h, tellWhenCallersWait), beside any such driver.
using WaitHook = void (*)(HANDLE handle, void* context);
void setWaitHook(WaitHook hook, void* context);

}  // namespace hrx::harness
