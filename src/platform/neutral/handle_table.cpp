// The handle table: slots in chunks that are never freed, looked up without a lock through a
// generation-checked, reference-counted state word. The events that live in the slots are the
// POSIX platform's (posix/events.cpp).
#include <deque>

#include "platform/neutral/internal.h"

namespace hrx::neutral {

namespace {

using namespace handles;

struct Chunk {
    Slot slots[kChunkSize];
};

struct Table {
    std::mutex mutex;  // creation and recycling only
    uint32_t used = 0;
    std::deque<uint32_t> free;  // recycled indexes, oldest first, so values are not reused soon
    std::atomic<std::size_t> live[3] = {};
};

Table& table() {
    static Table* instance = new Table;  // never destroyed: handles may outlive static dtors
    return *instance;
}

}  // namespace

namespace handles {

std::atomic<Slot*> gSlots[1u << kIndexBits];

void recycle(Slot* slot) {
    slot->device.reset();
    slot->overlappedHandle = false;
    const uint64_t old = slot->state.load(std::memory_order_relaxed);
    uint32_t generation = generationOf(old) + 1;
    if (generation == 0 || generation > kMaxGeneration) generation = 1;
    slot->state.store(uint64_t{generation} << kGenerationShift, std::memory_order_release);
    std::lock_guard<std::mutex> lock(table().mutex);
    table().free.push_back(slot->index);
}

}  // namespace handles

using namespace handles;

Slot* reserveSlot() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Fresh slots first, then the oldest recycled one.
    if (t.used < kCapacity) {
        const uint32_t index = t.used;
        if (index % kChunkSize == 0) {
            // One object holding the slots, so that the table keeps the block's own address
            // (an array new would put its count in front of the slots).
            Slot* chunk = (new Chunk)->slots;
            for (uint32_t i = 0; i < kChunkSize; ++i) {
                chunk[i].index = index + i;
                chunk[i].state.store(uint64_t{1} << kGenerationShift, std::memory_order_relaxed);
                gSlots[index + i].store(&chunk[i], std::memory_order_release);
            }
        }
        ++t.used;
        return slotAt(index);
    }
    if (t.free.empty()) return nullptr;
    const uint32_t index = t.free.front();
    t.free.pop_front();
    return slotAt(index);
}

void unreserveSlot(Slot* slot) {
    slot->device.reset();
    std::lock_guard<std::mutex> lock(table().mutex);
    table().free.push_back(slot->index);
}

HANDLE publishSlot(Slot* slot, Kind kind) {
    const uint32_t generation = generationOf(slot->state.load(std::memory_order_relaxed));
    slot->state.store((uint64_t{generation} << kGenerationShift) |
                          (uint64_t{static_cast<uint32_t>(kind)} << kKindShift) | 1,
                      std::memory_order_release);
    countLive(kind, +1);
    const uintptr_t value =
        kTag | (static_cast<uintptr_t>(generation) << kIndexBits) | (uintptr_t{slot->index} + 1);
    return reinterpret_cast<HANDLE>(value);
}

SlotRef closeSlot(HANDLE handle, Kind* kind) {
    uint32_t generation = 0;
    Slot* slot = decode(handle, &generation);
    if (!slot) return SlotRef();
    uint64_t state = slot->state.load(std::memory_order_acquire);
    for (;;) {
        if (!isOpen(state, generation)) return SlotRef();
        // The table's reference becomes the closing reference.
        if (slot->state.compare_exchange_weak(state, state | kClosedBit, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
            *kind = kindOf(state);
            countLive(*kind, -1);
            return SlotRef(slot);
        }
    }
}

bool isClosed(const Slot* slot) {
    return (slot->state.load(std::memory_order_acquire) & kClosedBit) != 0;
}

std::size_t liveCount(Kind kind) {
    return table().live[static_cast<int>(kind)].load(std::memory_order_relaxed);
}

void countLive(Kind kind, int delta) {
    table().live[static_cast<int>(kind)].fetch_add(static_cast<std::size_t>(delta),
                                                   std::memory_order_relaxed);
}

}  // namespace hrx::neutral
