// A driver's own thread inside a DLL that may be unloaded (the simulated boards): started when
// the driver has work, ended before FreeLibrary unmaps the DLL, and ended by itself once no other
// thread is left in the process, as a kernel driver keeps no process alive.
//
// A thread cannot simply be joined at the unload: DllMain runs under the loader lock, which a
// thread needs to end normally. So the unload asks the driver's run() to return, the thread then
// waits in SignalObjectAndWait (one call that tells the unload so and waits for ever, outside
// any code of the DLL's own that could still run), and the unload terminates it there and waits
// until it is gone. A thread that finds itself the process's last ends with ExitThread, with the
// exit code of the program thread that ended last, so that the process ends as it would have
// without the DLL (its C runtime flushed, its exit code kept).
#include <windows.h>

#include <tlhelp32.h>  // after windows.h, which it needs

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/driver.h"
#include "platform/neutral/internal.h"
#include "platform/windows/threads.h"

namespace hrx::windows {
namespace {

struct DriverThreadRecord {
    hrx::driver::DriverThread* body;
    HANDLE started;  // set by the thread before run()
    HANDLE parked;   // set (with SignalObjectAndWait) by a thread the unload may terminate
    HANDLE thread;
};

// How often a running driver thread asks whether it is the last thread of the process.
constexpr ULONGLONG kLastThreadCheckMs = 100;

std::mutex gMutex;
std::vector<DriverThreadRecord*> gThreads;  // run() not yet returned
std::atomic<bool> gUnloading{false};
std::atomic<bool> gEverStarted{false};
HANDLE gNever = nullptr;                  // an event that is never set
std::atomic<HANDLE> gLastEnded{nullptr};  // the program thread that ended last
std::once_flag gSetUp;

// NtQueryInformationThread's class ThreadAmILastThread: one system call, no snapshot.
using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
QueryThread gQueryThread = nullptr;
constexpr int kThreadAmILastThread = 12;

void setUp() {
    gNever = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (HMODULE ntdll = GetModuleHandleA("ntdll.dll"))
        gQueryThread = reinterpret_cast<QueryThread>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationThread")));
}

// Counts the process's threads where the system call is not to be had.
bool aloneBySnapshot() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const DWORD self = GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++count;
    CloseHandle(snapshot);
    return count == 1;
}

bool isLastThread() {
    ULONG last = 0;
    if (gQueryThread &&
        gQueryThread(GetCurrentThread(), kThreadAmILastThread, &last, sizeof last, nullptr) == 0)
        return last != 0;
    return aloneBySnapshot();
}

DWORD lastProgramExitCode() {
    DWORD code = 0;
    if (HANDLE ended = gLastEnded.load()) GetExitCodeThread(ended, &code);
    return code == STILL_ACTIVE ? 0 : code;
}

void dropRecord(DriverThreadRecord* record) {
    for (HANDLE h : {record->started, record->parked, record->thread})
        if (h) CloseHandle(h);
    delete record;
}

DWORD WINAPI driverThreadMain(void* context) {
    auto* record = static_cast<DriverThreadRecord*>(context);
    SetEvent(record->started);
    record->body->run();
    {
        std::unique_lock<std::mutex> lock(gMutex);
        if (gUnloading.load()) {
            lock.unlock();
            // The unload terminates the thread here; the call never returns.
            SignalObjectAndWait(record->parked, gNever, INFINITE, FALSE);
        }
        gThreads.erase(std::find(gThreads.begin(), gThreads.end(), record));
    }
    // No other thread is left: the process ends with this one.
    dropRecord(record);
    ExitThread(lastProgramExitCode());
}

thread_local ULONGLONG tNextCheck = 0;

}  // namespace

void programThreadEnds() {
    if (!gEverStarted.load(std::memory_order_relaxed)) return;
    HANDLE self = nullptr;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, GetCurrentThread(), process, &self,
                         SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0))
        return;
    if (HANDLE before = gLastEnded.exchange(self)) CloseHandle(before);
}

void unload() {
    std::vector<DriverThreadRecord*> threads;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gUnloading.store(true);
        threads.swap(gThreads);
    }
    for (DriverThreadRecord* record : threads) record->body->wake();
    for (DriverThreadRecord* record : threads) {
        const HANDLE parkedOrGone[2] = {record->parked, record->thread};
        WaitForMultipleObjects(2, parkedOrGone, FALSE, INFINITE);
        TerminateThread(record->thread, 0);
        WaitForSingleObject(record->thread, INFINITE);
        dropRecord(record);
    }
    if (HANDLE ended = gLastEnded.exchange(nullptr)) CloseHandle(ended);
    if (gNever) CloseHandle(gNever);
    hrx::neutral::abortPendingRequests();
}

}  // namespace hrx::windows

namespace hrx::driver {

using namespace hrx::windows;

bool startDriverThread(DriverThread* body) {
    std::call_once(gSetUp, setUp);
    if (!gNever) return false;
    gEverStarted.store(true, std::memory_order_relaxed);
    auto* record = new DriverThreadRecord{body, CreateEventA(nullptr, TRUE, FALSE, nullptr),
                                          CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr};
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gUnloading.load() && record->started && record->parked) {
            record->thread = CreateThread(nullptr, 0, driverThreadMain, record, 0, nullptr);
            if (record->thread) gThreads.push_back(record);
        }
    }
    if (!record->thread) {
        dropRecord(record);
        return false;
    }
    // Past the loader's start of a thread, which the unload could not wait for.
    WaitForSingleObject(record->started, INFINITE);
    return true;
}

bool driverThreadMustEnd() {
    if (gUnloading.load(std::memory_order_acquire)) return true;
    const ULONGLONG now = GetTickCount64();
    if (now < tNextCheck) return false;
    tNextCheck = now + kLastThreadCheckMs;
    return isLastThread();
}

uint64_t driverThreadCheckNs() {
    return kLastThreadCheckMs * 1'000'000;
}

}  // namespace hrx::driver
