// The simulator's locks. One lock over all its state, which every request but one kind takes:
// the ports' immediate reads and writes, a control loop's requests, take only the lock of
// their board's shard, so that independent boards answer them side by side. The lock over
// everything holds every shard's lock too: what it guards may be read under one shard's
// lock, and what a shard's lock guards (its boards' ports) is safe under it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace hrx::sim {

// A lock held for a few dozen instructions: spins, and yields while another holds it long.
class SpinLock {
public:
    void lock() {
        if (locked_.exchange(true, std::memory_order_acquire)) waitAndLock();
    }
    // Takes the lock when it is free.
    bool tryLock() { return !locked_.exchange(true, std::memory_order_acquire); }
    void unlock() { locked_.store(false, std::memory_order_release); }

private:
    // Apart, so that taking a free lock calls nothing.
    __attribute__((noinline)) void waitAndLock() {
        do {
            while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
        } while (locked_.exchange(true, std::memory_order_acquire));
    }

    std::atomic<bool> locked_{false};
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
    void lock() {
        mutex_.lock();
        for (Shard& s : shards_) s.lock.lock();
    }
    void unlock() {
        for (Shard& s : shards_) s.lock.unlock();
        mutex_.unlock();
    }
    Shard& shard(std::size_t index) { return shards_[index % kShards]; }
    std::array<Shard, kShards>& shards() { return shards_; }

private:
    std::mutex mutex_;
    std::array<Shard, kShards> shards_;
};

}  // namespace hrx::sim
