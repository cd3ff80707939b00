// The time behind GetSystemTimeAsFileTime: the wall clock; or the clock a driver lent (the
// simulator's virtual time); or the wall clock moved to where a lent clock was given back.
// While the time is the wall clock, reading it costs one relaxed load and the wall clock.
#include <chrono>
#include <thread>

#include "platform/neutral/internal.h"

namespace hrx::neutral {
namespace {

// FILETIME of the Unix epoch: 100 ns units from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

uint64_t wallClockFileTime() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto units =
        std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
            sinceEpoch)
            .count();
    return kUnixEpochFileTime + static_cast<uint64_t>(units);
}

// Which sources the time has besides the wall clock.
constexpr uint32_t kClockLent = 1;      // a driver's clock is lent
constexpr uint32_t kClockAdjusted = 2;  // the own time is the wall clock plus `offset`

struct SystemTime {
    std::atomic<uint32_t> sources{0};
    // The own time, once adjusted (set for good once a driver's clock was given back).
    std::mutex mutex;
    int64_t offset = 0;

    // The driver's clock, while one is lent. Readers hold `lent` shared; taking the clock back
    // waits for them.
    std::atomic<driver::Clock*> lent{nullptr};
    std::atomic<uint32_t> readers{0};
    std::mutex lendMutex;
};

SystemTime& systemTime() {
    static SystemTime* instance = new SystemTime;
    return *instance;
}

uint64_t ownTime(uint32_t sources) {
    if (!(sources & kClockAdjusted)) return wallClockFileTime();
    SystemTime& t = systemTime();
    std::lock_guard<std::mutex> lock(t.mutex);
    return wallClockFileTime() + static_cast<uint64_t>(t.offset);
}

// Makes the platform's own time read `fileTime` from now on, running from there.
void setOwnTime(uint64_t fileTime) {
    SystemTime& t = systemTime();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.offset = static_cast<int64_t>(fileTime - wallClockFileTime());
    t.sources.fetch_or(kClockAdjusted, std::memory_order_relaxed);
}

// The lent clock's time, when one is still lent.
bool lentTime(uint64_t* fileTime) {
    SystemTime& t = systemTime();
    t.readers.fetch_add(1, std::memory_order_seq_cst);
    driver::Clock* clock = t.lent.load(std::memory_order_seq_cst);
    if (clock) *fileTime = clock->fileTimeNow();
    t.readers.fetch_sub(1, std::memory_order_release);
    return clock != nullptr;
}

}  // namespace

uint64_t clockFileTime() {
    // The state the mutex and the lent clock's readers then guard is read behind them, so a
    // relaxed load of the sources is enough.
    const uint32_t sources = systemTime().sources.load(std::memory_order_relaxed);
    uint64_t fileTime = 0;
    if ((sources & kClockLent) && lentTime(&fileTime)) return fileTime;
    return ownTime(sources);
}

}  // namespace hrx::neutral

// ---- The driver interface ------------------------------------------------------------------

namespace hrx::driver {

using namespace hrx::neutral;

void lendClock(Clock* clock) {
    SystemTime& t = systemTime();
    std::lock_guard<std::mutex> lock(t.lendMutex);
    Clock* previous = t.lent.exchange(clock, std::memory_order_seq_cst);
    if (clock) t.sources.fetch_or(kClockLent, std::memory_order_relaxed);
    if (!previous) return;
    while (t.readers.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    // The time runs on from where the driver's clock left it.
    if (!clock) {
        setOwnTime(previous->fileTimeNow());
        t.sources.fetch_and(~kClockLent, std::memory_order_relaxed);
    }
}

uint64_t platformFileTime() {
    return ownTime(systemTime().sources.load(std::memory_order_relaxed));
}

}  // namespace hrx::driver
