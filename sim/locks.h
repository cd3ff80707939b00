// The simulator's locks. One lock over all its state, which every request but one kind takes:
// the ports' immediate reads and writes, a control loop's requests, take only the lock of
// their board's shard, so that independent boards answer them side by side. The lock over
// everything holds every shard's lock too: what it guards may be read under one shard's
// lock, and what a shard's lock guards (its boards' ports) is safe under it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace hrx::sim {

// A lock held for a few dozen instructions: spins, and yields while another holds it long.
// A thread that has to wait counts itself in `waiters` (when set) while it does.
class SpinLock {
public:
    void lock() {
        if (locked_.exchange(true, std::memory_order_acquire)) waitAndLock();
    }
    // Takes the lock when it is free.
    bool tryLock() { return !locked_.exchange(true, std::memory_order_acquire); }
    void unlock() { locked_.store(false, std::memory_order_release); }
    void countWaitersIn(std::atomic<int>* waiters) { waiters_ = waiters; }

private:
    // Apart, so that taking a free lock calls nothing.
    __attribute__((noinline)) void waitAndLock() {
        if (waiters_) waiters_->fetch_add(1, std::memory_order_relaxed);
        do {
            while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
        } while (locked_.exchange(true, std::memory_order_acquire));
        if (waiters_) waiters_->fetch_sub(1, std::memory_order_relaxed);
    }

    std::atomic<bool> locked_{false};
    std::atomic<int>* waiters_ = nullptr;
};

// Waits a moment in a spin loop.
inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    for (int k = 0; k < 16; ++k) __builtin_ia32_pause();
#endif
}

// A mutex held for a few microseconds at most: a thread that finds it taken spins a little
// before it blocks, which takes it without the sleep and wake-up (tens of microseconds on a busy
// machine) that blocking costs.
class BriefMutex {
public:
    void lock() {
        if (!mutex_.try_lock() && !spinToLock()) mutex_.lock();
    }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }
    // Tries for a few microseconds; true when it took the mutex.
    __attribute__((noinline)) bool spinToLock() {
        for (int i = 0; i < 100; ++i) {
            pauseBriefly();
            if (mutex_.try_lock()) return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
};

// The boards of a shard: its lock, and the requests its boards answered under that lock alone
// since the lock over everything last counted them. A cache line each, so that boards of
// different shards share nothing.
struct alignas(64) Shard {
    SpinLock lock;
    uint64_t requests = 0;
};

// Few enough that the lock over everything stays cheap, enough for eight boards side by side.
constexpr std::size_t kShards = 8;

// The lock over everything: the simulator's mutex, then every shard in order.
class StateLock {
public:
    StateLock() {
        for (Shard& s : shards_) s.lock.countWaitersIn(&waiters_);
    }
    void lock() {
        if (mutex_.try_lock() || mutex_.spinToLock()) {
            lockShards();
            return;
        }
        waiters_.fetch_add(1, std::memory_order_relaxed);
        mutex_.lock();
        waiters_.fetch_sub(1, std::memory_order_relaxed);
        lockShards();
    }
    void unlock() {
        for (Shard& s : shards_) s.lock.unlock();
        mutex_.unlock();
    }
    Shard& shard(std::size_t index) { return shards_[index % kShards]; }
    std::array<Shard, kShards>& shards() { return shards_; }

    // For a thread that takes the lock again and again in long work (virtual time run far),
    // called while it does not hold it: lets the threads that wait for it take it first, for
    // at most a millisecond, so that the others' requests are not starved and the long work is
    // not either.
    void letWaitersIn() {
        if (waiters_.load(std::memory_order_relaxed) == 0) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        while (waiters_.load(std::memory_order_relaxed) != 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }

private:
    void lockShards() {
        for (Shard& s : shards_) s.lock.lock();
    }
    BriefMutex mutex_;
    std::array<Shard, kShards> shards_;
    std::atomic<int> waiters_{0};  // threads waiting for the mutex or for a shard
};

}  // namespace hrx::sim
