// The harness of the nine OS calls: stand-ins in the platform's table (platform/os_calls.h) that
// count each call, fail it where a fault says so, and otherwise pass it on to the call the table
// held before, with the reported platform and the clock adjusted as a test asked. The stand-ins
// go in at the first use of the harness and stay for the rest of the process.
#include "support/os_harness.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/driver.h"
#include "platform/neutral/internal.h"
#include "platform/os_calls.h"

namespace hrx::harness {
namespace {

struct CallFault {
    OsCall call;
    uint64_t first;  // 1-based indexes among the calls of `call`: first <= n < end
    uint64_t end;
    DWORD error;
};

struct NthCallFault {
    uint64_t index;  // 1-based index among the calls of all nine
    DWORD error;
};

struct Harness {
    std::atomic<uint64_t> calls[kOsCallCount] = {};
    std::atomic<uint64_t> total{0};
    std::atomic<bool> faultsArmed{false};
    std::mutex faultMutex;
    std::vector<CallFault> callFaults;
    std::vector<NthCallFault> nthFaults;
    std::vector<FiredFault> fired;

    std::mutex platformMutex;
    bool platformSet = false;  // else the platform's own answer
    DWORD platformId = 0;
    DWORD major = 0;
    DWORD minor = 0;

    // The clock: the platform's time, or (adjusted) that time plus `offset`, or `frozenAt`.
    std::mutex clockMutex;
    bool adjusted = false;
    bool frozen = false;
    int64_t offset = 0;
    uint64_t frozenAt = 0;
    std::atomic<uint64_t> lastFileTime{0};
    std::atomic<bool> haveLastFileTime{false};

    // The calls the table held before the stand-ins (null entries: the global functions).
    decltype(&::CreateFileA) createFile = nullptr;
    decltype(&::DeviceIoControl) deviceIoControl = nullptr;
    decltype(&::CloseHandle) closeHandle = nullptr;
    decltype(&::CreateEventA) createEvent = nullptr;
    decltype(&::ResetEvent) resetEvent = nullptr;
    decltype(&::WaitForSingleObject) waitForSingleObject = nullptr;
    decltype(&::GetLastError) getLastError = nullptr;
    decltype(&::GetVersionExA) getVersionEx = nullptr;
    decltype(&::GetSystemTimeAsFileTime) getSystemTimeAsFileTime = nullptr;
};

Harness& harness();

// Kept for the sweeps that ask which call failed; a fault without end would otherwise grow the
// list for ever, so only the first ones are kept.
constexpr std::size_t kFiredFaultsKept = 4096;
void noteFired(Harness& h, OsCall call, uint64_t index) {
    if (h.fired.size() < kFiredFaultsKept) h.fired.push_back({call, index});
}

// Counts a call of `call`; true when it must fail, with *error its error.
bool countCall(OsCall call, DWORD* error) {
    Harness& h = harness();
    const uint64_t n = h.calls[static_cast<int>(call)].fetch_add(1, std::memory_order_relaxed) + 1;
    const uint64_t t = h.total.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!h.faultsArmed.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(h.faultMutex);
    for (const NthCallFault& fault : h.nthFaults) {
        if (fault.index == t) {
            *error = fault.error;
            noteFired(h, call, t);
            return true;
        }
    }
    for (const CallFault& fault : h.callFaults) {
        if (fault.call == call && fault.first <= n && n < fault.end) {
            *error = fault.error;
            noteFired(h, call, t);
            return true;
        }
    }
    return false;
}

// The same for a call that fails with the fault's error as its last error.
bool callFails(OsCall call) {
    DWORD error = 0;
    if (!countCall(call, &error)) return false;
    neutral::setLastError(error);
    return true;
}

uint64_t platformTime() {
    FILETIME now;
    harness().getSystemTimeAsFileTime(&now);
    return uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
}

uint64_t adjustedTimeLocked(Harness& h, uint64_t platform) {
    if (!h.adjusted) return platform;
    return h.frozen ? h.frozenAt : platform + static_cast<uint64_t>(h.offset);
}

uint64_t adjustedTime() {
    const uint64_t platform = platformTime();
    Harness& h = harness();
    std::lock_guard<std::mutex> lock(h.clockMutex);
    return adjustedTimeLocked(h, platform);
}

// ---- The stand-ins ---------------------------------------------------------------------------

HANDLE countedCreateFile(const char* name, DWORD access, DWORD shareMode, void* security,
                         DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (callFails(OsCall::CreateFileA)) return INVALID_HANDLE_VALUE;
    return harness().createFile(name, access, shareMode, security, disposition, flags,
                                templateFile);
}

BOOL countedDeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out,
                            DWORD outSize, DWORD* returned, OVERLAPPED* overlapped) {
    // A failing call never reaches the driver.
    if (callFails(OsCall::DeviceIoControl)) return FALSE;
    return harness().deviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
}

BOOL countedCloseHandle(HANDLE handle) {
    DWORD error = 0;
    const bool faulted = countCall(OsCall::CloseHandle, &error);
    // A close that fails leaves nothing usable behind: the handle is closed all the same.
    const BOOL closed = harness().closeHandle(handle);
    if (!faulted) return closed;
    neutral::setLastError(error);
    return FALSE;
}

HANDLE countedCreateEvent(void* security, BOOL manualReset, BOOL initialState, const char* name) {
    if (callFails(OsCall::CreateEventA)) return nullptr;
    return harness().createEvent(security, manualReset, initialState, name);
}

BOOL countedResetEvent(HANDLE event) {
    if (callFails(OsCall::ResetEvent)) return FALSE;
    return harness().resetEvent(event);
}

DWORD countedWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (callFails(OsCall::WaitForSingleObject)) return WAIT_FAILED;
    return harness().waitForSingleObject(handle, milliseconds);
}

DWORD countedGetLastError() {
    DWORD error = 0;
    if (countCall(OsCall::GetLastError, &error)) return error;
    return harness().getLastError();
}

BOOL countedGetVersionEx(OSVERSIONINFOA* info) {
    if (callFails(OsCall::GetVersionExA)) return FALSE;
    if (!harness().getVersionEx(info)) return FALSE;
    Harness& h = harness();
    std::lock_guard<std::mutex> lock(h.platformMutex);
    if (h.platformSet) {
        info->dwPlatformId = h.platformId;
        info->dwMajorVersion = h.major;
        info->dwMinorVersion = h.minor;
    }
    return TRUE;
}

// A faulted call gives the time it gave last (or the time now, the first time).
void countedGetSystemTimeAsFileTime(FILETIME* now) {
    uint64_t value = adjustedTime();
    DWORD error = 0;
    Harness& h = harness();
    if (countCall(OsCall::GetSystemTimeAsFileTime, &error) &&
        h.haveLastFileTime.load(std::memory_order_acquire)) {
        value = h.lastFileTime.load(std::memory_order_relaxed);
    } else {
        h.lastFileTime.store(value, std::memory_order_relaxed);
        h.haveLastFileTime.store(true, std::memory_order_release);
    }
    if (!now) return;
    now->dwLowDateTime = static_cast<DWORD>(value);
    now->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

// Puts `standIn` in the table's `entry`, keeping what was there (or the global function) in
// `before`.
template <typename Entry, typename Function>
void standIn(Entry& entry, Function* before, Function global, Function standIn) {
    const Function held = entry.load();
    *before = held ? held : global;
    entry.store(standIn);
}

Harness& harness() {
    static Harness* instance = [] {
        auto* h = new Harness;  // never destroyed: static destructors of other files call through
        os::CallTable& t = os::gCalls;
        standIn(t.createFile, &h->createFile, &::CreateFileA, &countedCreateFile);
        standIn(t.deviceIoControl, &h->deviceIoControl, &::DeviceIoControl,
                &countedDeviceIoControl);
        standIn(t.closeHandle, &h->closeHandle, &::CloseHandle, &countedCloseHandle);
        standIn(t.createEvent, &h->createEvent, &::CreateEventA, &countedCreateEvent);
        standIn(t.resetEvent, &h->resetEvent, &::ResetEvent, &countedResetEvent);
        standIn(t.waitForSingleObject, &h->waitForSingleObject, &::WaitForSingleObject,
                &countedWaitForSingleObject);
        standIn(t.getLastError, &h->getLastError, &::GetLastError, &countedGetLastError);
        standIn(t.getVersionEx, &h->getVersionEx, &::GetVersionExA, &countedGetVersionEx);
        standIn(t.getSystemTimeAsFileTime, &h->getSystemTimeAsFileTime, &::GetSystemTimeAsFileTime,
                &countedGetSystemTimeAsFileTime);
        return h;
    }();
    return *instance;
}

}  // namespace

void failCalls(OsCall call, uint64_t skip, uint64_t count, DWORD error) {
    Harness& h = harness();
    if (count == 0) return;
    std::lock_guard<std::mutex> lock(h.faultMutex);
    const uint64_t first = h.calls[static_cast<int>(call)].load() + skip + 1;
    const uint64_t end = count > UINT64_MAX - first ? UINT64_MAX : first + count;  // "for ever"
    h.callFaults.push_back({call, first, end, error});
    h.faultsArmed.store(true, std::memory_order_release);
}

uint64_t callCount(OsCall call) {
    return harness().calls[static_cast<int>(call)].load();
}

uint64_t totalCalls() {
    return harness().total.load();
}

std::vector<FiredFault> firedFaults() {
    Harness& h = harness();
    std::lock_guard<std::mutex> lock(h.faultMutex);
    return h.fired;
}

void failNthCall(uint64_t k, DWORD error) {
    Harness& h = harness();
    if (k == 0) return;
    std::lock_guard<std::mutex> lock(h.faultMutex);
    h.nthFaults.push_back({h.total.load() + k, error});
    h.faultsArmed.store(true, std::memory_order_release);
}

void setPlatform(DWORD platformId, DWORD major, DWORD minor) {
    Harness& h = harness();
    std::lock_guard<std::mutex> lock(h.platformMutex);
    h.platformSet = true;
    h.platformId = platformId;
    h.major = major;
    h.minor = minor;
}

void setClock(uint64_t fileTime) {
    Harness& h = harness();
    const uint64_t platform = platformTime();
    std::lock_guard<std::mutex> lock(h.clockMutex);
    if (h.frozen) {
        h.frozenAt = fileTime;
    } else {
        h.offset = static_cast<int64_t>(fileTime - platform);
    }
    h.adjusted = true;
}

void freezeClock(bool frozen) {
    Harness& h = harness();
    const uint64_t platform = platformTime();
    std::lock_guard<std::mutex> lock(h.clockMutex);
    if (frozen == h.frozen) return;
    if (frozen) {
        h.frozenAt = adjustedTimeLocked(h, platform);
    } else {
        h.offset = static_cast<int64_t>(h.frozenAt - platform);
    }
    h.frozen = frozen;
    h.adjusted = true;
}

void advanceClock(int64_t hundredNs) {
    Harness& h = harness();
    std::lock_guard<std::mutex> lock(h.clockMutex);
    if (h.frozen) {
        h.frozenAt += static_cast<uint64_t>(hundredNs);
    } else {
        h.offset += hundredNs;
    }
    h.adjusted = true;
}

uint64_t clockNow() {
    return adjustedTime();
}

std::size_t liveHandles() {
    return liveEvents() + liveDevices();
}
std::size_t liveEvents() {
    return neutral::liveCount(neutral::Kind::kEvent);
}
std::size_t liveDevices() {
    return neutral::liveCount(neutral::Kind::kDevice);
}

void resetHarness() {
    Harness& h = harness();
    {
        std::lock_guard<std::mutex> lock(h.faultMutex);
        h.faultsArmed.store(false, std::memory_order_release);
        h.callFaults.clear();
        h.nthFaults.clear();
        h.fired.clear();
        for (auto& count : h.calls) count.store(0);
        h.total.store(0);
    }
    {
        std::lock_guard<std::mutex> lock(h.platformMutex);
        h.platformSet = false;
    }
    {
        std::lock_guard<std::mutex> lock(h.clockMutex);
        h.adjusted = false;
        h.frozen = false;
        h.offset = 0;
        h.frozenAt = 0;
    }
    h.haveLastFileTime.store(false, std::memory_order_release);
}

namespace {

// The wait hook, told of waits the way a driver is.
class WaitHookListener final : public driver::Driver {
public:
    driver::Answer control(const driver::Request&) override {
        return driver::Answer::refused(ERROR_INVALID_FUNCTION);  // publishes no device
    }
    void callerWaits(HANDLE event) override { hook(event, context); }

    std::mutex mutex;  // one change of hook at a time
    WaitHook hook = nullptr;
    void* context = nullptr;
};

}  // namespace

void setWaitHook(WaitHook hook, void* context) {
    static WaitHookListener* listener = new WaitHookListener;
    std::lock_guard<std::mutex> lock(listener->mutex);
    // Once told no more, no call of the previous hook runs.
    driver::tellWhenCallersWait(listener, false);
    listener->hook = hook;
    listener->context = context;
    if (hook) driver::tellWhenCallersWait(listener, true);
}

}  // namespace hrx::harness
