// The OS-neutral part of the platform, shared by the POSIX platform and a Windows DLL that
// carries its own driver: the handle table, the device namespace that drivers publish into and
// the clock a driver may lend. What the OS part provides to it (the last error, the events of
// requests) is declared at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/driver.h"
#include "platform/win32_api.h"

// Per-thread state that every request touches lives in the static TLS block of an ELF module:
// reached with one instruction, not a call of __tls_get_addr. (A library loaded with dlopen
// takes it from the block's reserve, which a few words fit in.) Elsewhere (a Windows DLL, where
// a thread_local is emulated and costs a call) the platform keeps no per-thread lookups.
#if defined(__ELF__)
#define HRX_INITIAL_EXEC_TLS __attribute__((tls_model("initial-exec")))
#define HRX_KEEPS_LOOKUPS 1
#else
#define HRX_INITIAL_EXEC_TLS
#define HRX_KEEPS_LOOKUPS 0
#endif

namespace hrx::neutral {

// The platform hosts drivers of the driver interface.
using driver::Answer;
using driver::Driver;
using driver::PendingId;
using driver::Request;

// Waits a moment in a spin loop.
inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    for (int k = 0; k < 16; ++k) __builtin_ia32_pause();
#endif
}

// A mutex held for a few microseconds at most, which threads of independent devices take in
// turn: one that finds it taken spins a little before it blocks, and so takes it without the
// sleep and wake-up that blocking costs (tens of microseconds on a busy machine).
class BriefMutex {
public:
    void lock() {
        if (!mutex_.try_lock() && !spinToLock()) mutex_.lock();
    }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    __attribute__((noinline)) bool spinToLock() {
        for (int i = 0; i < 100; ++i) {
            pauseBriefly();
            if (mutex_.try_lock()) return true;
        }
        return false;
    }
    std::mutex mutex_;
};

// ---- Events --------------------------------------------------------------------------------

// A Win32 event that the handle table serves itself (the POSIX platform's; a Windows DLL's
// events are kernel32's): the signalled state is one atomic word, so signalling, resetting and
// a wait that finds the event signalled make no system call. A thread that has to block sleeps
// in the OS part (posix/events.cpp), which defines signal and wait.
class Event {
public:
    void init(bool manualReset, bool signalled);
    void signal();
    // A reset needs no fence of its own: whoever signals next learns of the request that
    // follows it through the driver's synchronisation, which orders the reset before.
    void reset() { signalled_.store(0, std::memory_order_release); }
    // WAIT_OBJECT_0 or WAIT_TIMEOUT.
    DWORD wait(DWORD milliseconds);

private:
    bool tryConsume();

    std::atomic<uint32_t> signalled_{0};
    std::atomic<uint32_t> waiters_{0};
    bool manualReset_ = true;
};

// ---- The device namespace ------------------------------------------------------------------

// One published name. Open handles keep it alive after it is withdrawn.
struct PublishedDevice {
    std::string name;
    std::atomic<Driver*> driver;  // null once the driver withdrew itself
    void* cookie;
    bool inPlace = false;  // the driver answers in place (Driver::answersInPlace)
    // Guarded by the namespace lock.
    int openCount = 0;
    bool exclusive = false;  // opened with share mode 0
    bool withdrawn = false;
};

// ---- The handle table ----------------------------------------------------------------------

enum class Kind : uint32_t { kNone = 0, kEvent = 1, kDevice = 2 };

// One slot of the handle table. Slots are never freed, so a stale handle can always be
// checked against its slot. `state` packs the generation (upper 32 bits), the kind, a closed
// flag and a reference count (the table holds one reference while the handle is open); a
// closed slot is recycled when its last reference goes. A cache line each: the threads that
// use different handles write nothing another reads.
struct alignas(64) Slot {
    std::atomic<uint64_t> state{0};
    uint32_t index = 0;
    Event event;
    // Device handles: immutable while the handle is open.
    std::shared_ptr<PublishedDevice> device;
    bool overlappedHandle = false;
};

// Handle values and slot states. A handle is (generation << 16) | (slot index + 1): never 0
// (the index part is at least 1), never INVALID_HANDLE_VALUE (the top 16 bits are 0), and a
// reused slot gives a new value. Slots come in chunks of kChunkSize. On Windows the table's
// handles live beside kernel32's, so bit 30 is set as well and the generation has 14 bits: kernel
// handles are multiples of four below 2^26 (their low two bits are ignored) and pseudo handles are
// negative, so no value of this table is a kernel handle.
namespace handles {
constexpr unsigned kIndexBits = 16;
#if defined(_WIN32)
constexpr uintptr_t kTagMask = ~uintptr_t{0x3FFFFFFF};
constexpr uintptr_t kTag = uintptr_t{1} << 30;
#else
constexpr uintptr_t kTagMask = 0;
constexpr uintptr_t kTag = 0;
#endif
constexpr uint32_t kChunkSize = 256;
constexpr uint32_t kChunkCount = 255;  // slot indexes 0..65279, so index + 1 fits 16 bits
constexpr uint32_t kCapacity = kChunkSize * kChunkCount;

constexpr uint64_t kRefMask = (uint64_t{1} << 24) - 1;
constexpr unsigned kKindShift = 24;
constexpr uint64_t kKindMask = uint64_t{3} << kKindShift;
constexpr uint64_t kClosedBit = uint64_t{1} << 26;
constexpr unsigned kGenerationShift = 32;
// The generation fills the handle bits above the index (all 32 of them on 64-bit builds).
constexpr uint64_t kMaxGeneration = kTag != 0                ? 0x3FFFu
                                    : sizeof(uintptr_t) >= 8 ? 0xFFFFFFFFu
                                                             : 0xFFFFu;
// What identifies an open slot: its generation, its kind and the closed flag (clear). An open
// slot holds the table's reference, so its count is never 0.
constexpr uint64_t kIdentityMask =
    ~((uint64_t{1} << kGenerationShift) - 1) | kKindMask | kClosedBit;

// Every slot of the chunks made so far, by index (zero before the first): one pointer for each
// value of a handle's index part, so that a lookup is one load. Those at kCapacity and above,
// where index part 0 leads, stay null.
extern std::atomic<Slot*> gSlots[1u << kIndexBits];

inline uint32_t generationOf(uint64_t state) {
    return static_cast<uint32_t>(state >> kGenerationShift);
}
inline Kind kindOf(uint64_t state) {
    return static_cast<Kind>((state & kKindMask) >> kKindShift);
}
inline uint64_t identityOf(uint32_t generation, Kind kind) {
    return uint64_t{generation} << kGenerationShift | uint64_t{static_cast<uint32_t>(kind)}
                                                          << kKindShift;
}
inline Slot* slotAt(uint32_t index) {
    return gSlots[index].load(std::memory_order_acquire);
}
// The slot a handle value names and the generation it must hold; null for a value that names
// none. Generation 0 is never held, so a handle with none fails the slot's check.
inline Slot* decode(HANDLE handle, uint32_t* generation) {
    const auto raw = reinterpret_cast<uintptr_t>(handle);
    if ((raw & kTagMask) != kTag) return nullptr;
    const uintptr_t value = raw & ~kTagMask;
    const auto high = static_cast<uint64_t>(value >> kIndexBits);
    if (high > kMaxGeneration) return nullptr;
    *generation = static_cast<uint32_t>(high);
    // Index part 0 wraps round to the last index, whose chunk is never made.
    return slotAt(static_cast<uint32_t>(value - 1) & ((1u << kIndexBits) - 1));
}
// The slot holds an object of this handle's generation that is not being closed.
inline bool isOpen(uint64_t state, uint32_t generation) {
    return generationOf(state) == generation && !(state & kClosedBit) &&
           kindOf(state) != Kind::kNone;
}
inline bool isOpenAs(uint64_t state, uint32_t generation, Kind kind) {
    return (state & kIdentityMask) == identityOf(generation, kind);
}
// Gives back a closed slot whose last reference went.
void recycle(Slot* slot);
}  // namespace handles

// A counted reference to an open slot of the wanted kind.
class SlotRef {
public:
    SlotRef() = default;
    explicit SlotRef(Slot* slot) : slot_(slot) {}
    SlotRef(SlotRef&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
    SlotRef& operator=(SlotRef&&) = delete;
    SlotRef(const SlotRef&) = delete;
    ~SlotRef() {
        if (slot_) release(slot_);
    }
    explicit operator bool() const { return slot_ != nullptr; }
    Slot* operator->() const { return slot_; }
    Slot* get() const { return slot_; }

    // Drops a reference to `slot`.
    static void release(Slot* slot) {
        const uint64_t before = slot->state.fetch_sub(1, std::memory_order_acq_rel);
        // Only a closed slot loses its last reference.
        if ((before & handles::kRefMask) == 1) handles::recycle(slot);
    }
    // The reference of an open slot, from now on held by a HeldSlot.
    class HeldSlot hold();

private:
    Slot* slot_ = nullptr;
};

// A reference to an open slot, dropped when it goes: a SlotRef known to hold one.
class HeldSlot {
public:
    explicit HeldSlot(Slot* slot) : slot_(slot) {}
    HeldSlot(const HeldSlot&) = delete;
    HeldSlot& operator=(const HeldSlot&) = delete;
    ~HeldSlot() { SlotRef::release(slot_); }
    Slot* operator->() const { return slot_; }
    Slot* get() const { return slot_; }

private:
    Slot* const slot_;
};

inline HeldSlot SlotRef::hold() {
    Slot* slot = slot_;
    slot_ = nullptr;
    return HeldSlot(slot);
}

// A handle's slot (null when the value names none) and the state bits an open slot of its kind
// holds for it (handles::identityOf).
struct Lookup {
    Slot* slot;
    uint64_t identity;
};

inline Lookup decodeLookup(HANDLE handle, Kind kind) {
    uint32_t generation = 0;
    Slot* slot = handles::decode(handle, &generation);
    return {slot, slot ? handles::identityOf(generation, kind) : 0};
}

// The lookup of a handle of `kind` (an event or a device). A thread resets an event and starts
// a request with it, and sends request after request to one or two devices: each thread keeps
// (where that costs one instruction, HRX_KEEPS_LOOKUPS) its last two lookups of each kind, the
// latest first. Where a handle's slot lies follows from the value alone, so a kept lookup stays
// true for good; whether the slot is open is for the caller to read from it, every time. (The
// lookups a thread keeps at first are the null handle's, with a slot that is never open.)
#if !HRX_KEEPS_LOOKUPS
inline Lookup lookUp(HANDLE handle, Kind kind) {
    return decodeLookup(handle, kind);
}
#else
struct KeptLookup {
    HANDLE handle;
    Lookup lookup;
};
inline Slot gNeverOpen;  // the slot of the null handle's kept lookups: its state is 0 for good
// The events' and the devices'; the identity no open slot has (the closed flag set) to begin
// with.
constexpr KeptLookup kNoLookup = {nullptr, {&gNeverOpen, handles::kClosedBit}};
inline thread_local KeptLookup tKeptLookups[2][2] HRX_INITIAL_EXEC_TLS = {{kNoLookup, kNoLookup},
                                                                          {kNoLookup, kNoLookup}};

inline Lookup keptLookup(const KeptLookup& kept) {
    if (kept.lookup.slot == nullptr) __builtin_unreachable();  // a kept lookup has its slot
    return kept.lookup;
}

inline Lookup lookUp(HANDLE handle, Kind kind) {
    KeptLookup* kept = tKeptLookups[kind == Kind::kEvent ? 0 : 1];
    if (handle == kept[0].handle) return keptLookup(kept[0]);
    if (handle == kept[1].handle) return keptLookup(kept[1]);
    const Lookup found = decodeLookup(handle, kind);
    if (found.slot) {
        kept[1] = kept[0];
        kept[0] = {handle, found};
    }
    return found;
}
#endif

// Looks up an open handle of `kind` (an event or a device) and takes a reference to it.
inline SlotRef acquire(HANDLE handle, Kind kind) {
    const Lookup found = lookUp(handle, kind);
    if (!found.slot) return SlotRef();
    uint64_t state = found.slot->state.load(std::memory_order_acquire);
    for (;;) {
        if ((state & handles::kIdentityMask) != found.identity) return SlotRef();
        if (found.slot->state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
            return SlotRef(found.slot);
        }
    }
}

// An event handle that is open now, without a reference: for a reset or a signal, which need
// nothing of the slot but its event. Slots are never freed, so the pointer stays good; only a
// program that closes the handle while it uses it could reach a later event in the same slot.
inline Slot* openEvent(HANDLE handle) {
    const Lookup found = lookUp(handle, Kind::kEvent);
    if (!found.slot) return nullptr;
    const uint64_t state = found.slot->state.load(std::memory_order_acquire);
    return (state & handles::kIdentityMask) == found.identity ? found.slot : nullptr;
}

// Whether `handle` has the form of a handle of this table (open or not). On Windows no kernel32
// handle has it.
inline bool isTableHandle(HANDLE handle) {
    return (reinterpret_cast<uintptr_t>(handle) & handles::kTagMask) == handles::kTag;
}

// Takes a free slot; the caller fills it and then calls publishSlot. Null when the table is
// full.
Slot* reserveSlot();
HANDLE publishSlot(Slot* slot, Kind kind);
// Gives back a reserved slot that was never published.
void unreserveSlot(Slot* slot);
// Marks the handle closed (it then fails every lookup) and returns a reference for the
// closing work, which drops the table's own when it goes. Empty when the handle is not open.
SlotRef closeSlot(HANDLE handle, Kind* kind);
bool isClosed(const Slot* slot);

std::size_t liveCount(Kind kind);
void countLive(Kind kind, int delta);

// ---- Device requests -------------------------------------------------------------------------

HANDLE openDevice(const char* name, DWORD shareMode, DWORD flags);
// The work of CloseHandle on a device handle that closeSlot marked closed.
void closeDevice(Slot* slot);
BOOL controlDevice(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned, OVERLAPPED* overlapped);
// Completes every request still pending with ERROR_OPERATION_ABORTED, as a cancelled request
// completes: for a library that is unloaded, once no driver thread runs.
void abortPendingRequests();

// Tells the drivers that asked (tellWhenCallersWait) that a caller waits on `handle`, for at
// most `milliseconds`.
void notifyCallerWaits(HANDLE handle, DWORD milliseconds);

// ---- The clock ---------------------------------------------------------------------------------

// The time GetSystemTimeAsFileTime reports: a lent driver clock's, or the platform's own.
uint64_t clockFileTime();

// ---- What the OS part provides ---------------------------------------------------------------

// Sets the calling thread's last error (GetLastError).
void setLastError(DWORD error);

// The OVERLAPPED event of a request, looked up once when the request starts: reset then, and
// set when the driver answers at once. Null does nothing. Defined with the OS's events
// (posix/events.cpp; kernel32's in windows/dll_calls.cpp).
struct RequestEvent {
    explicit RequestEvent(HANDLE event);
    void reset() const;
    void signal() const;

    const HANDLE handle;
    Slot* const slot;  // the POSIX platform's event (openEvent)
};

// The event of a pending request, kept from the moment the driver takes the request over until
// it completes (signalKeptEvent sets it and lets it go) or is abandoned (dropKeptEvent). The
// POSIX platform keeps the handle value and looks it up again at completion, so that a caller
// that closed it meanwhile gets no signal, and never one on a recycled handle; kernel32's
// events are kept by a handle of the platform's own, as the kernel keeps them.
HANDLE keepEvent(HANDLE event);
void signalKeptEvent(HANDLE kept);
void dropKeptEvent(HANDLE kept);

}  // namespace hrx::neutral
