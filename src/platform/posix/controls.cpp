// The test controls of the POSIX platform: call counts and injected faults, the reported
// platform and version, the clock's settings, and the wait hook.
//
// None of them costs the services anything until a test first uses one: until then a call of
// a service reads one flag (relaxed) and goes on. The first use of any control switches
// counting on for the rest of the process.
#include "platform/posix/controls.h"

#include <mutex>
#include <vector>

#include "platform/neutral/internal.h"

namespace hrx::posix {
namespace {

using namespace detail;
using namespace neutral;

struct ServiceFault {
    Service service;
    uint64_t first;  // 1-based indexes among the calls of the service: first <= n < end
    uint64_t end;
    DWORD error;
};

struct NthCallFault {
    uint64_t index;  // 1-based index among the calls of all services
    DWORD error;
};

struct Controls {
    std::atomic<uint64_t> calls[kServiceCount] = {};
    std::atomic<uint64_t> total{0};
    std::atomic<bool> faultsArmed{false};
    std::mutex faultMutex;
    std::vector<ServiceFault> serviceFaults;
    std::vector<NthCallFault> nthFaults;
    std::vector<FiredFault> fired;

    std::mutex platformMutex;
    DWORD platformId = kReportedPlatform;
    DWORD major = kReportedMajor;
    DWORD minor = kReportedMinor;

    std::atomic<uint64_t> lastFileTime{0};
    std::atomic<bool> haveLastFileTime{false};
};

Controls& controls();

// Kept for the sweeps that ask which call failed; a fault without end would otherwise grow the
// list for ever, so only the first ones are kept.
constexpr std::size_t kFiredFaultsKept = 4096;
void noteFired(Controls& c, Service service, uint64_t call) {
    if (c.fired.size() < kFiredFaultsKept) c.fired.push_back({service, call});
}

Controls& controls() {
    static Controls* instance = new Controls;  // used by static destructors of other files
    return *instance;
}

}  // namespace

namespace detail {

std::atomic<bool> gControlsInUse{false};

void useControls() {
    if (!gControlsInUse.load(std::memory_order_relaxed)) {
        gControlsInUse.store(true, std::memory_order_relaxed);
    }
}

bool countControlledCall(Service service, DWORD* error) {
    Controls& c = controls();
    const uint64_t n =
        c.calls[static_cast<int>(service)].fetch_add(1, std::memory_order_relaxed) + 1;
    const uint64_t t = c.total.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!c.faultsArmed.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(c.faultMutex);
    for (const NthCallFault& fault : c.nthFaults) {
        if (fault.index == t) {
            *error = fault.error;
            noteFired(c, service, t);
            return true;
        }
    }
    for (const ServiceFault& fault : c.serviceFaults) {
        if (fault.service == service && fault.first <= n && n < fault.end) {
            *error = fault.error;
            noteFired(c, service, t);
            return true;
        }
    }
    return false;
}

bool failControlledCall(Service service) {
    DWORD error = 0;
    if (!countControlledCall(service, &error)) return false;
    setLastError(error);
    return true;
}

uint64_t rememberFileTime(uint64_t value, bool repeat) {
    Controls& c = controls();
    if (repeat && c.haveLastFileTime.load(std::memory_order_acquire)) {
        return c.lastFileTime.load(std::memory_order_relaxed);
    }
    c.lastFileTime.store(value, std::memory_order_relaxed);
    c.haveLastFileTime.store(true, std::memory_order_release);
    return value;
}

void reportedVersion(DWORD* platformId, DWORD* major, DWORD* minor) {
    Controls& c = controls();
    std::lock_guard<std::mutex> lock(c.platformMutex);
    *platformId = c.platformId;
    *major = c.major;
    *minor = c.minor;
}

}  // namespace detail

void failCalls(Service service, uint64_t skip, uint64_t count, DWORD error) {
    useControls();
    Controls& c = controls();
    if (count == 0) return;
    std::lock_guard<std::mutex> lock(c.faultMutex);
    const uint64_t first = c.calls[static_cast<int>(service)].load() + skip + 1;
    const uint64_t end = count > UINT64_MAX - first ? UINT64_MAX : first + count;  // "for ever"
    c.serviceFaults.push_back({service, first, end, error});
    c.faultsArmed.store(true, std::memory_order_release);
}

uint64_t callCount(Service service) {
    useControls();
    return controls().calls[static_cast<int>(service)].load();
}

uint64_t totalCalls() {
    useControls();
    return controls().total.load();
}

std::vector<FiredFault> firedFaults() {
    useControls();
    Controls& c = controls();
    std::lock_guard<std::mutex> lock(c.faultMutex);
    return c.fired;
}

void failNthCall(uint64_t k, DWORD error) {
    useControls();
    Controls& c = controls();
    if (k == 0) return;
    std::lock_guard<std::mutex> lock(c.faultMutex);
    c.nthFaults.push_back({c.total.load() + k, error});
    c.faultsArmed.store(true, std::memory_order_release);
}

void setPlatform(DWORD platformId, DWORD major, DWORD minor) {
    useControls();
    Controls& c = controls();
    std::lock_guard<std::mutex> lock(c.platformMutex);
    c.platformId = platformId;
    c.major = major;
    c.minor = minor;
}

void setClock(uint64_t fileTime) {
    neutral::setOwnTime(fileTime);
}

void freezeClock(bool frozen) {
    neutral::freezeOwnTime(frozen);
}

void advanceClock(int64_t hundredNs) {
    neutral::advanceOwnTime(hundredNs);
}

uint64_t clockNow() {
    return neutral::clockFileTime();
}

std::size_t liveHandles() {
    return liveCount(Kind::kEvent) + liveCount(Kind::kDevice);
}
std::size_t liveEvents() {
    return liveCount(Kind::kEvent);
}
std::size_t liveDevices() {
    return liveCount(Kind::kDevice);
}

void resetControls() {
    useControls();
    Controls& c = controls();
    {
        std::lock_guard<std::mutex> lock(c.faultMutex);
        c.faultsArmed.store(false, std::memory_order_release);
        c.serviceFaults.clear();
        c.nthFaults.clear();
        c.fired.clear();
        for (auto& count : c.calls) count.store(0);
        c.total.store(0);
    }
    setPlatform(kReportedPlatform, kReportedMajor, kReportedMinor);
    neutral::resetClock();
    c.haveLastFileTime.store(false, std::memory_order_release);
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
    useControls();
    static WaitHookListener* listener = new WaitHookListener;
    std::lock_guard<std::mutex> lock(listener->mutex);
    // Once told no more, no call of the previous hook runs.
    driver::tellWhenCallersWait(listener, false);
    listener->hook = hook;
    listener->context = context;
    if (hook) driver::tellWhenCallersWait(listener, true);
}

}  // namespace hrx::posix
