// The events of the POSIX platform, which live in the handle table: a signalled word that signal,
// reset and a wait that finds it set change without a system call; a waiter that must block
// sleeps on the word itself (a futex, on Linux) or else on one of a few condition variables
// that all events share.
#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#endif

#include "platform/neutral/internal.h"

namespace hrx::neutral {

void Event::init(bool manualReset, bool signalled) {
    manualReset_ = manualReset;
    signalled_.store(signalled ? 1 : 0, std::memory_order_seq_cst);
}

bool Event::tryConsume() {
    if (manualReset_) return signalled_.load(std::memory_order_seq_cst) != 0;
    uint32_t expected = 1;
    return signalled_.compare_exchange_strong(expected, 0, std::memory_order_seq_cst);
}

#ifdef __linux__

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the futex word is the atomic itself");

uint32_t* futexWord(std::atomic<uint32_t>* word) {
    return reinterpret_cast<uint32_t*>(word);
}

// Sleeps while *word is `expected`, until woken or past `deadline` (absolute, monotonic clock;
// null: no limit). False when the deadline passed.
bool futexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* deadline) {
    const long r = syscall(SYS_futex, futexWord(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                           expected, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    return r == 0 || errno != ETIMEDOUT;
}

void futexWakeAll(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, futexWord(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr,
            0);
}

}  // namespace

void Event::signal() {
    signalled_.store(1, std::memory_order_seq_cst);
    // A waiter counts itself before it tests the word, so either it sees the store above or
    // this load sees it; and the kernel puts it to sleep only while the word still reads 0.
    if (waiters_.load(std::memory_order_seq_cst) != 0) futexWakeAll(&signalled_);
}

DWORD Event::wait(DWORD milliseconds) {
    if (tryConsume()) return WAIT_OBJECT_0;
    if (milliseconds == 0) return WAIT_TIMEOUT;
    timespec deadline{};
    if (milliseconds != INFINITE) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1'000'000'000;
        }
    }
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    DWORD result = WAIT_OBJECT_0;
    // Every waiter is woken by a signal and tests again; on an auto-reset event one of them
    // takes it and the others sleep on.
    while (!tryConsume()) {
        if (!futexWait(&signalled_, 0, milliseconds == INFINITE ? nullptr : &deadline)) {
            if (!tryConsume()) result = WAIT_TIMEOUT;
            break;
        }
    }
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
    return result;
}

#else

namespace {

// Where waiters sleep: one mutex and condition variable for every event whose address hashes
// to it. A signal wakes every waiter of its bucket, and each tests its own event again.
struct Sleepers {
    std::mutex mutex;
    std::condition_variable wake;
};
constexpr std::size_t kSleeperBuckets = 64;
Sleepers gSleepers[kSleeperBuckets];

Sleepers& sleepersOf(const void* event) {
    return gSleepers[(reinterpret_cast<uintptr_t>(event) / alignof(Slot)) % kSleeperBuckets];
}

}  // namespace

void Event::signal() {
    signalled_.store(1, std::memory_order_seq_cst);
    // A waiter registers under the mutex before it checks the state, so either it sees the
    // store above or this load sees it, and taking the mutex orders the wake after its wait.
    if (waiters_.load(std::memory_order_seq_cst) != 0) {
        Sleepers& sleepers = sleepersOf(this);
        { std::lock_guard<std::mutex> lock(sleepers.mutex); }
        // Every waiter re-checks; on an auto-reset event one of them takes the signal.
        sleepers.wake.notify_all();
    }
}

DWORD Event::wait(DWORD milliseconds) {
    if (tryConsume()) return WAIT_OBJECT_0;
    if (milliseconds == 0) return WAIT_TIMEOUT;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    Sleepers& sleepers = sleepersOf(this);
    std::unique_lock<std::mutex> lock(sleepers.mutex);
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    DWORD result = WAIT_OBJECT_0;
    while (!tryConsume()) {
        if (milliseconds == INFINITE) {
            sleepers.wake.wait(lock);
        } else if (sleepers.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (!tryConsume()) result = WAIT_TIMEOUT;
            break;
        }
    }
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
    return result;
}

#endif

// ---- The events of requests ----------------------------------------------------------------

RequestEvent::RequestEvent(HANDLE event)
    : handle(event), slot(event ? openEvent(event) : nullptr) {}

void RequestEvent::reset() const {
    if (slot) slot->event.reset();
}

void RequestEvent::signal() const {
    if (slot) slot->event.signal();
}

HANDLE keepEvent(HANDLE event) {
    return event;
}

void signalKeptEvent(HANDLE kept) {
    if (!kept) return;
    if (SlotRef event = acquire(kept, Kind::kEvent)) event->event.signal();
}

void dropKeptEvent(HANDLE) {}

}  // namespace hrx::neutral
