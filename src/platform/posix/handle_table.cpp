// The handle table of the POSIX platform: slots in chunks that are never freed, looked up
// without a lock through a generation-checked, reference-counted state word. The events that
// live in the slots are in events.cpp.
#include <array>
#include <deque>

#include "platform/posix/internal.h"

namespace hrx::posix::detail {

// ---- Handle values and slot states ---------------------------------------------------------

namespace {

// A handle is (generation << 16) | (slot index + 1): never 0 (the index part is at least 1),
// never INVALID_HANDLE_VALUE (the top 16 bits are 0), and a reused slot gives a new value.
constexpr unsigned kIndexBits = 16;
constexpr uint32_t kChunkSize = 256;
constexpr uint32_t kChunkCount = 255;  // slot indexes 0..65279, so index + 1 fits 16 bits
constexpr uint32_t kCapacity = kChunkSize * kChunkCount;

constexpr uint64_t kRefMask = (uint64_t{1} << 24) - 1;
constexpr unsigned kKindShift = 24;
constexpr uint64_t kKindMask = uint64_t{3} << kKindShift;
constexpr uint64_t kClosedBit = uint64_t{1} << 26;
constexpr unsigned kGenerationShift = 32;
// The generation fills the handle bits above the index (all 32 of them on 64-bit builds).
constexpr uint64_t kMaxGeneration = sizeof(uintptr_t) >= 8 ? 0xFFFFFFFFu : 0xFFFFu;

uint32_t generationOf(uint64_t state) {
    return static_cast<uint32_t>(state >> kGenerationShift);
}
Kind kindOf(uint64_t state) {
    return static_cast<Kind>((state & kKindMask) >> kKindShift);
}

struct Table {
    std::array<std::atomic<Slot*>, kChunkCount> chunks{};
    std::mutex mutex;  // creation and recycling only
    uint32_t used = 0;
    std::deque<uint32_t> free;  // recycled indexes, oldest first, so values are not reused soon
    std::atomic<std::size_t> live[3] = {};
};

Table& table() {
    static Table* instance = new Table;  // never destroyed: handles may outlive static dtors
    return *instance;
}

Slot* slotAt(uint32_t index) {
    Slot* chunk = table().chunks[index / kChunkSize].load(std::memory_order_acquire);
    return chunk ? &chunk[index % kChunkSize] : nullptr;
}

bool decode(HANDLE handle, uint32_t* index, uint32_t* generation) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    const auto low = static_cast<uint32_t>(value & ((uintptr_t{1} << kIndexBits) - 1));
    const auto high = static_cast<uint64_t>(value >> kIndexBits);
    if (low == 0 || low > kCapacity || high == 0 || high > kMaxGeneration) return false;
    *index = low - 1;
    *generation = static_cast<uint32_t>(high);
    return true;
}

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

// The slot holds an object of this handle's generation that is not being closed.
bool isOpen(uint64_t state, uint32_t generation) {
    return generationOf(state) == generation && !(state & kClosedBit) &&
           kindOf(state) != Kind::kNone && (state & kRefMask) != 0;
}

void release(Slot* slot) {
    const uint64_t before = slot->state.fetch_sub(1, std::memory_order_acq_rel);
    if ((before & kRefMask) == 1) recycle(slot);  // only a closed slot loses its last reference
}

}  // namespace

SlotRef::~SlotRef() {
    if (slot_) release(slot_);
}

SlotRef acquire(HANDLE handle, Kind kind) {
    uint32_t index = 0;
    uint32_t generation = 0;
    if (!decode(handle, &index, &generation)) return SlotRef();
    Slot* slot = slotAt(index);
    if (!slot) return SlotRef();
    uint64_t state = slot->state.load(std::memory_order_acquire);
    for (;;) {
        if (!isOpen(state, generation) || (kind != Kind::kNone && kindOf(state) != kind)) {
            return SlotRef();
        }
        if (slot->state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
            return SlotRef(slot);
        }
    }
}

Slot* reserveSlot() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Fresh slots first, then the oldest recycled one.
    if (t.used < kCapacity) {
        const uint32_t index = t.used;
        if (index % kChunkSize == 0) {
            Slot* chunk = new Slot[kChunkSize];
            for (uint32_t i = 0; i < kChunkSize; ++i) {
                chunk[i].index = index + i;
                chunk[i].state.store(uint64_t{1} << kGenerationShift, std::memory_order_relaxed);
            }
            t.chunks[index / kChunkSize].store(chunk, std::memory_order_release);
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
        (static_cast<uintptr_t>(generation) << kIndexBits) | (uintptr_t{slot->index} + 1);
    return reinterpret_cast<HANDLE>(value);
}

SlotRef closeSlot(HANDLE handle, Kind* kind) {
    uint32_t index = 0;
    uint32_t generation = 0;
    if (!decode(handle, &index, &generation)) return SlotRef();
    Slot* slot = slotAt(index);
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

}  // namespace hrx::posix::detail
