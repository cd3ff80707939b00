// The reply areas the library owns, in a table keyed by handle value: a fixed array of buckets,
// each a list of entries that is only ever pushed onto. Entries are never freed; one that is
// given back is taken again by the next key of its bucket, so the table grows no further than
// the most records that were open at one time.
#include "base/reply_store.h"

#include <atomic>
#include <cstring>
#include <new>

namespace hrx {
namespace {

// A cache line or more each: records used by different threads share no line of their areas.
struct alignas(64) Entry {
    std::atomic<HANDLE> key{nullptr};  // null: free for the next key of the bucket
    Entry* next = nullptr;             // set before the entry is published, never changed
    alignas(uint32_t) uint8_t area[kReplyAreaSize] = {};
    PendingFailure pendingFailure = {0, false};
};

constexpr std::size_t kBucketCount = 1024;

// Zero-initialized before any code runs, so a request from a static initializer finds it ready.
std::atomic<Entry*> gBuckets[kBucketCount];

std::atomic<Entry*>& bucketOf(HANDLE key) {
    // Handles open at one time differ in their low bits: Windows' are multiples of four, the
    // POSIX platform's count slots there (with a generation above). Folding in the value
    // shifted by two keeps both apart: a thousand handles of either kind share next to no
    // bucket.
    const auto value = reinterpret_cast<uintptr_t>(key);
    return gBuckets[(value ^ value >> 2) % kBucketCount];
}

// Only the thread using a record looks for, takes and gives back the record's key, so a
// relaxed load sees the key's own last store; other threads' keys never compare equal.
Entry* findEntry(Entry* first, HANDLE key) {
    for (Entry* entry = first; entry != nullptr; entry = entry->next) {
        if (entry->key.load(std::memory_order_relaxed) == key) return entry;
    }
    return nullptr;
}

Entry* takeFreeEntry(Entry* first, HANDLE key) {
    for (Entry* entry = first; entry != nullptr; entry = entry->next) {
        HANDLE expected = nullptr;
        // Acquire: the entry's last owner gave it back only after its last reply had landed.
        if (entry->key.load(std::memory_order_relaxed) == nullptr &&
            entry->key.compare_exchange_strong(expected, key, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
            std::memset(entry->area, 0, sizeof entry->area);
            entry->pendingFailure = {0, false};
            return entry;
        }
    }
    return nullptr;
}

// Where a record that holds neither an event nor a device sends its request: nowhere, since
// the OS refuses a request on handle 0, so nothing can arrive after the call.
thread_local uint8_t tNoHandleArea[kReplyAreaSize];

// The first request of a record: an entry given back by another record of the bucket, or a new
// one.
__attribute__((noinline)) Entry* newEntry(std::atomic<Entry*>& bucket, Entry* first, HANDLE key) {
    if (Entry* reused = takeFreeEntry(first, key)) return reused;

    auto* fresh = new (std::nothrow) Entry;
    if (fresh == nullptr) return nullptr;
    fresh->key.store(key, std::memory_order_relaxed);
    fresh->next = first;
    while (!bucket.compare_exchange_weak(fresh->next, fresh, std::memory_order_release,
                                         std::memory_order_acquire)) {
    }
    return fresh;
}

HANDLE keyOf(const HRXDEVICE& device) {
    return device.overlapped.hEvent ? device.overlapped.hEvent : device.hDevice;
}

// The entry this thread found last: a thread sends request after request with one record, so
// its entry is found again without the bucket's walk. Whether it still holds the key is read
// every time, as findEntry reads it.
struct LastEntry {
    HANDLE key;
    Entry* entry;
};
#if defined(_WIN32)
thread_local LastEntry tLastEntry = {nullptr, nullptr};
#else
// In the static TLS block, reached with one instruction (a few words fit the reserve of a
// library loaded with dlopen).
thread_local LastEntry tLastEntry __attribute__((tls_model("initial-exec"))) = {nullptr, nullptr};
#endif

// The record's entry, made when `make` and it has none; null for a record without handles.
Entry* entryOf(HANDLE key, bool make) {  // key: never null
    LastEntry& last = tLastEntry;
    if (last.key == key && last.entry->key.load(std::memory_order_relaxed) == key)
        return last.entry;
    std::atomic<Entry*>& bucket = bucketOf(key);
    Entry* const first = bucket.load(std::memory_order_acquire);
    Entry* found = findEntry(first, key);
    if (!found && make) found = newEntry(bucket, first, key);
    if (found) last = {key, found};
    return found;
}

}  // namespace

uint8_t* replyAreaOf(const HRXDEVICE& device) {
    const HANDLE key = keyOf(device);
    if (key == nullptr) return tNoHandleArea;
    Entry* entry = entryOf(key, true);
    return entry ? entry->area : nullptr;
}

void keepPendingFailure(const HRXDEVICE& device, PendingFailure failure) {
    // A record without handles sends nothing that could go pending.
    const HANDLE key = keyOf(device);
    if (key == nullptr) return;
    if (Entry* entry = entryOf(key, true)) entry->pendingFailure = failure;
}

PendingFailure pendingFailureOf(const HRXDEVICE& device) {
    const HANDLE key = keyOf(device);
    const Entry* entry = key ? entryOf(key, false) : nullptr;
    return entry ? entry->pendingFailure : PendingFailure{0, false};
}

void releaseReplyArea(HANDLE handle) {
    if (handle == nullptr) return;
    if (Entry* entry = findEntry(bucketOf(handle).load(std::memory_order_acquire), handle)) {
        entry->key.store(nullptr, std::memory_order_release);
    }
}

}  // namespace hrx
