// Internals shared by the files of the POSIX platform: the handle table with its events and
// device handles, the device namespace, the per-thread last error and the fault controls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/driver.h"
#include "platform/posix/controls.h"
#include "platform/win32_api.h"

namespace hrx::posix {
// The platform hosts drivers of the driver interface.
using driver::Answer;
using driver::Driver;
using driver::PendingId;
using driver::Request;
}  // namespace hrx::posix

namespace hrx::posix::detail {

void setLastError(DWORD error);

// ---- Events --------------------------------------------------------------------------------

// A Win32 event: the signalled state is one atomic word, so signalling, resetting and a wait
// that finds the event signalled make no system call. A thread that has to block sleeps on
// that word itself (a futex, on Linux) or else on a mutex and condition variable.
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
#ifndef __linux__
    std::mutex mutex_;
    std::condition_variable wake_;
#endif
};

// ---- The device namespace ------------------------------------------------------------------

// One published name. Open handles keep it alive after it is withdrawn.
struct PublishedDevice {
    std::string name;
    std::atomic<Driver*> driver;  // null once the driver withdrew itself
    void* cookie;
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
// closed slot is recycled when its last reference goes.
struct Slot {
    std::atomic<uint64_t> state{0};
    uint32_t index = 0;
    Event event;
    // Device handles: immutable while the handle is open.
    std::shared_ptr<PublishedDevice> device;
    bool overlappedHandle = false;
};

// A counted reference to an open slot of the wanted kind.
class SlotRef {
public:
    SlotRef() = default;
    explicit SlotRef(Slot* slot) : slot_(slot) {}
    SlotRef(SlotRef&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
    SlotRef& operator=(SlotRef&&) = delete;
    SlotRef(const SlotRef&) = delete;
    ~SlotRef();
    explicit operator bool() const { return slot_ != nullptr; }
    Slot* operator->() const { return slot_; }
    Slot* get() const { return slot_; }

private:
    Slot* slot_ = nullptr;
};

// Looks up an open handle of `kind` (kNone: any kind) and takes a reference to it.
SlotRef acquire(HANDLE handle, Kind kind);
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

// ---- Controls ----------------------------------------------------------------------------------

// Set for good by the first use of a test control. Until then the services skip every control:
// the shipped library, which uses none, pays this one relaxed load per call.
extern std::atomic<bool> gControlsInUse;
inline bool controlsInUse() {
    return gControlsInUse.load(std::memory_order_relaxed);
}
// Counts a call of `service` (controls in use); true when the call must fail, with *error its
// error.
bool countControlledCall(Service service, DWORD* error);
inline bool countCall(Service service, DWORD* error) {
    return controlsInUse() && countControlledCall(service, error);
}
// The time GetSystemTimeAsFileTime reports: a lent driver clock's, or the platform's own.
uint64_t clockFileTime();
// Puts the platform's own clock back on the wall clock (resetControls).
void resetClock();
// What GetVersionExA reports unless a test asks for another platform or version.
constexpr DWORD kReportedPlatform = VER_PLATFORM_WIN32_NT;
constexpr DWORD kReportedMajor = 10;
constexpr DWORD kReportedMinor = 0;
constexpr DWORD kReportedBuild = 19045;
// The platform and version a test asked GetVersionExA to report (controls in use).
void reportedVersion(DWORD* platformId, DWORD* major, DWORD* minor);
// Tells the drivers that asked (tellWhenCallersWait) that a caller waits on `handle`.
void notifyCallerWaits(HANDLE handle);
// Records `value` as GetSystemTimeAsFileTime's answer (controls in use); with `repeat` (a
// faulted call) gives back the last answer instead, or `value` when there was none.
uint64_t rememberFileTime(uint64_t value, bool repeat);

}  // namespace hrx::posix::detail
