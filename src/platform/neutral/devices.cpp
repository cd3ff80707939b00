// The device namespace and the control requests on its devices: opening published names,
// passing requests to their driver, and completing overlapped and synchronous requests the way
// Windows does, over the OS part's events (the POSIX platform's own, or kernel32's in a Windows
// DLL that carries its own driver).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "contract/completion_status.h"
#include "platform/neutral/internal.h"

namespace hrx::neutral {
namespace {

// Inputs and replies up to this size are staged on the stack: the immediate path allocates
// nothing.
constexpr DWORD kStageBytes = 256;

struct Namespace {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<PublishedDevice>> names;
};

Namespace& names() {
    static Namespace* instance = new Namespace;
    return *instance;
}

std::atomic<bool> gEverPublished{false};
std::once_flag gDefaultInstalled;

// The composition's default driver, once, at the first open, unless a driver published first.
void installDefaultDriverOnce() {
    if (gEverPublished.load(std::memory_order_acquire)) return;
    std::call_once(gDefaultInstalled, [] {
        if (!gEverPublished.load(std::memory_order_acquire)) driver::installDefaultDriver();
    });
}

// The drivers that asked to be told when a caller waits. `count` lets a wait that concerns no
// driver go by with one relaxed load; calls in progress hold `mutex` shared, so a driver that
// stops asking is not called after tellWhenCallersWait returns.
struct WaitNotices {
    std::atomic<uint32_t> count{0};
    std::shared_mutex mutex;
    std::vector<Driver*> drivers;
};

WaitNotices& waitNotices() {
    static WaitNotices* instance = new WaitNotices;
    return *instance;
}

// A request the driver answered kPending. The caller's output buffer and OVERLAPPED block are
// written only under the registry's lock, and closing the device removes its records under
// that lock: after CloseHandle returns nothing is written for the caller any more.
struct PendingRecord {
    PendingId id = 0;
    Slot* deviceSlot = nullptr;
    Driver* driver = nullptr;
    uint8_t* out = nullptr;
    DWORD outSize = 0;
    OVERLAPPED* overlapped = nullptr;
    HANDLE event = nullptr;  // kept (keepEvent) until completion or the record's end
    bool synchronous = false;
    // For a synchronous request, whose caller waits on `done`: completed (by its driver, or
    // for it when it was abandoned), with its error and its reply bytes.
    bool finished = false;
    DWORD error = 0;
    DWORD bytes = 0;
    std::condition_variable_any done;

    ~PendingRecord() { dropKeptEvent(event); }
};

struct Registry {
    BriefMutex mutex;
    std::unordered_map<PendingId, std::shared_ptr<PendingRecord>> records;
    std::atomic<PendingId> nextId{1};
};

Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// The DeviceIoControl call whose Driver::control runs on this thread: pendingId finds the
// request's caller through it.
struct CallContext {
    Request request;
    Slot* deviceSlot;
    Driver* driver;
    uint8_t* callerOut;
    OVERLAPPED* overlapped;
    std::shared_ptr<PendingRecord> pending;
    CallContext* outer;

    // Whether the caller waits in DeviceIoControl for the request to complete.
    bool synchronous() const { return overlapped == nullptr || !deviceSlot->overlappedHandle; }
};

thread_local CallContext* tCall HRX_INITIAL_EXEC_TLS = nullptr;

// Delivers a pending request's completion to its caller (the registry's lock held, the record
// taken out of it).
void finishLocked(PendingRecord& record, const void* reply, DWORD bytes, DWORD error) {
    const DWORD count = reply ? std::min(bytes, record.outSize) : 0;
    if (count != 0) std::memcpy(record.out, reply, count);
    record.finished = true;
    record.error = error;
    record.bytes = count;
    if (record.overlapped) {
        record.overlapped->Internal = contract::completionStatusOf(error);
        record.overlapped->InternalHigh = count;
    }
    signalKeptEvent(record.event);
    record.event = nullptr;
    if (record.synchronous) record.done.notify_all();
}

// A request that ends before its driver completed it (its device closed, its driver gone)
// completes for its caller with `error`, as a cancelled request does on Windows: nothing of a
// reply, the error's status in the OVERLAPPED block, the event set.
void abandonLocked(Registry& r, PendingRecord& record, DWORD error) {
    const PendingId id = record.id;  // the erase may destroy the record
    finishLocked(record, nullptr, 0, error);
    r.records.erase(id);
}

// Drops the record of a request the driver took over but then answered at once.
void discardPending(const std::shared_ptr<PendingRecord>& record) {
    Registry& r = registry();
    std::lock_guard<BriefMutex> lock(r.mutex);
    r.records.erase(record->id);
}

void undoOpen(PublishedDevice& device, bool exclusive) {
    std::lock_guard<std::mutex> lock(names().mutex);
    --device.openCount;
    if (exclusive) device.exclusive = false;
}

// Copies n bytes; the sizes of port and counter requests without a call of memcpy.
inline void copyBytes(void* to, const void* from, DWORD n) {
    switch (n) {
        case 0:
            return;
        case 1:
            std::memcpy(to, from, 1);
            return;
        case 2:
            std::memcpy(to, from, 2);
            return;
        case 4:
            std::memcpy(to, from, 4);
            return;
        default:
            std::memcpy(to, from, n);
    }
}

// Staging storage for a request's input or reply: on the stack when small.
class Staging {
public:
    explicit Staging(DWORD size) {
        if (size > kStageBytes) heap_.reset(new uint8_t[size]);
        data_ = size == 0 ? nullptr : heap_ ? heap_.get() : stack_;
    }
    uint8_t* data() const { return data_; }
    void clear(DWORD size) {
        if (size != 0) std::memset(data_, 0, size);
    }

private:
    uint8_t stack_[kStageBytes];
    std::unique_ptr<uint8_t[]> heap_;
    uint8_t* data_;
};

BOOL finishSynchronous(const std::shared_ptr<PendingRecord>& record, DWORD* returned) {
    Registry& r = registry();
    std::unique_lock<BriefMutex> lock(r.mutex);
    record->done.wait(lock, [&] { return record->finished; });
    if (returned) *returned = record->bytes;
    if (record->error != 0) {
        setLastError(record->error);
        return FALSE;
    }
    return TRUE;
}

// ---- The steps of a control request ------------------------------------------------------

// Requests whose input and reply both fit this size (the ports', the counters' and most other
// requests) are staged in two small arrays, which cost a few stores; larger ones in Staging.
constexpr DWORD kSmallBytes = 16;

// The driver's answer to the call's request, asked with the call current on this thread.
inline Answer ask(CallContext& call) {
    struct CurrentCall {
        explicit CurrentCall(CallContext* call) : call_(call) { tCall = call; }
        ~CurrentCall() { tCall = call_->outer; }  // also when the driver throws
        CallContext* const call_;
    };
    CurrentCall current(&call);
    return call.driver->control(call.request);
}

// What DeviceIoControl returns for a reply given at once into `reply` (of `outSize` bytes): the
// reply delivered to `out`. (From the values the call started with, not from the request the
// driver was handed.)
inline BOOL deliverDone(DWORD answered, const uint8_t* reply, void* out, DWORD outSize,
                        OVERLAPPED* overlapped, const RequestEvent& event, DWORD* returned) {
    const DWORD bytes = std::min(answered, outSize);
    // A driver that answers in place has written the caller's buffer itself.
    if (reply != out) copyBytes(out, reply, bytes);
    if (returned) *returned = bytes;
    if (overlapped) {
        overlapped->Internal = 0;
        overlapped->InternalHigh = bytes;
        event.signal();
    }
    return TRUE;
}

// What DeviceIoControl returns for every other answer, with what the driver cannot do turned
// into what the caller sees: a pending answer for a request the driver never took over fails
// (nothing could complete it), and a request taken over but answered at once is no longer
// pending. A pending request is waited for here when the call is synchronous.
__attribute__((noinline, cold)) BOOL deliverOther(CallContext& call, const Answer& given,
                                                  const RequestEvent& event, DWORD* returned) {
    Answer answer = given;
    if (answer.kind == Answer::kPending && !call.pending) {
        answer = Answer::refused(ERROR_INVALID_FUNCTION);
    }
    if (answer.kind != Answer::kPending && call.pending) discardPending(call.pending);
    switch (answer.kind) {
        case Answer::kDone:
            return deliverDone(answer.bytes, call.request.out, call.callerOut, call.request.outSize,
                               call.overlapped, event, returned);
        case Answer::kRefused: {
            const DWORD error = answer.error != 0 ? answer.error : ERROR_GEN_FAILURE;
            if (returned) *returned = 0;
            if (call.overlapped) call.overlapped->Internal = contract::completionStatusOf(error);
            setLastError(error);
            return FALSE;
        }
        case Answer::kPending:
            break;
    }
    if (!call.synchronous()) {
        setLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    return finishSynchronous(call.pending, returned);
}

// A request with its input and reply area for the driver (staged, or the caller's own): the
// OVERLAPPED block marked pending and its event reset (looked up once, for the reset and for
// the signal of an answer given at once), the driver's answer, and what the caller gets of it.
__attribute__((always_inline)) inline BOOL carryOut(Slot* slot, Driver* driver, void* cookie,
                                                    DWORD code, const uint8_t* input, DWORD inSize,
                                                    uint8_t* reply, void* out, DWORD outSize,
                                                    DWORD* returned, OVERLAPPED* overlapped) {
    const RequestEvent event(overlapped ? overlapped->hEvent : nullptr);
    if (overlapped) {
        overlapped->Internal = contract::kStatusPending;
        overlapped->InternalHigh = 0;
        event.reset();
    }
    CallContext call;
    call.request.device = cookie;
    call.request.code = code;
    call.request.in = input;
    call.request.inSize = inSize;
    call.request.out = reply;
    call.request.outSize = outSize;
    call.request.overlapped = overlapped != nullptr;
    call.request.event = event.handle;
    call.deviceSlot = slot;
    call.driver = driver;
    call.callerOut = static_cast<uint8_t*>(out);
    call.overlapped = overlapped;
    call.outer = tCall;
    const Answer answer = ask(call);
    if (answer.kind == Answer::kDone && !call.pending)
        return deliverDone(answer.bytes, reply, out, outSize, overlapped, event, returned);
    return deliverOther(call, answer, event, returned);
}

// A request too large for the small arrays: staged on the stack up to kStageBytes, beyond that
// on the heap.
__attribute__((noinline)) BOOL carryOutLarge(Slot* slot, Driver* driver, void* cookie, DWORD code,
                                             const void* in, DWORD inSize, void* out, DWORD outSize,
                                             DWORD* returned, OVERLAPPED* overlapped) {
    Staging input(inSize);
    Staging reply(outSize);
    copyBytes(input.data(), in, inSize);
    reply.clear(outSize);
    return carryOut(slot, driver, cookie, code, input.data(), inSize, reply.data(), out, outSize,
                    returned, overlapped);
}

}  // namespace

HANDLE openDevice(const char* name, DWORD shareMode, DWORD flags) {
    if (!name) {
        setLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    installDefaultDriverOnce();
    const bool exclusive = shareMode == 0;
    std::shared_ptr<PublishedDevice> device;
    {
        Namespace& n = names();
        std::lock_guard<std::mutex> lock(n.mutex);
        auto found = n.names.find(name);
        if (found == n.names.end()) {
            setLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        device = found->second;
        // An open with share mode 0 excludes every other open, before and after it.
        if (device->exclusive || (exclusive && device->openCount > 0)) {
            setLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        ++device->openCount;
        if (exclusive) device->exclusive = true;
    }
    Slot* slot = reserveSlot();
    if (!slot) {
        undoOpen(*device, exclusive);
        setLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    Driver* driver = device->driver.load(std::memory_order_acquire);
    const DWORD refused =
        driver ? driver->openShared(device->cookie, shareMode) : ERROR_DEV_NOT_EXIST;
    if (refused != 0) {
        unreserveSlot(slot);
        undoOpen(*device, exclusive);
        setLastError(refused);
        return INVALID_HANDLE_VALUE;
    }
    slot->device = std::move(device);
    slot->overlappedHandle = (flags & FILE_FLAG_OVERLAPPED) != 0;
    return publishSlot(slot, Kind::kDevice);
}

void notifyCallerWaits(HANDLE handle, DWORD milliseconds) {
    WaitNotices& w = waitNotices();
    if (w.count.load(std::memory_order_relaxed) == 0) return;
    std::shared_lock<std::shared_mutex> lock(w.mutex);
    for (Driver* driver : w.drivers) driver->callerWaitsFor(handle, milliseconds);
}

void abortPendingRequests() {
    Registry& r = registry();
    std::lock_guard<BriefMutex> lock(r.mutex);
    for (auto& entry : r.records) finishLocked(*entry.second, nullptr, 0, ERROR_OPERATION_ABORTED);
    r.records.clear();
}

void closeDevice(Slot* slot) {
    {
        Registry& r = registry();
        std::lock_guard<BriefMutex> lock(r.mutex);
        for (auto it = r.records.begin(); it != r.records.end();) {
            PendingRecord& record = *it->second;
            ++it;
            if (record.deviceSlot == slot) abandonLocked(r, record, ERROR_OPERATION_ABORTED);
        }
    }
    PublishedDevice& device = *slot->device;
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(names().mutex);
        last = --device.openCount == 0;
        device.exclusive = false;
    }
    if (last) {
        if (Driver* driver = device.driver.load(std::memory_order_acquire)) {
            driver->close(device.cookie);
        }
    }
}

BOOL controlDevice(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned, OVERLAPPED* overlapped) {
    SlotRef found = acquire(handle, Kind::kDevice);
    if (!found) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const HeldSlot slot = found.hold();
    if ((inSize != 0 && !in) || (outSize != 0 && !out)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PublishedDevice& device = *slot->device;
    Driver* driver = device.driver.load(std::memory_order_acquire);
    if (!driver) {
        setLastError(ERROR_DEV_NOT_EXIST);
        return FALSE;
    }
    // The driver's input and reply area: the caller's own for a driver that answers in place,
    // else copies.
    const uint8_t* input = static_cast<const uint8_t*>(in);
    uint8_t* reply = static_cast<uint8_t*>(out);
    uint64_t inputCopy[kSmallBytes / 8];
    uint64_t replyCopy[kSmallBytes / 8];
    if (!device.inPlace) {
        if (inSize > kSmallBytes || outSize > kSmallBytes) {
            return carryOutLarge(slot.get(), driver, device.cookie, code, in, inSize, out, outSize,
                                 returned, overlapped);
        }
        copyBytes(inputCopy, in, inSize);
        replyCopy[0] = replyCopy[1] = 0;
        input = reinterpret_cast<uint8_t*>(inputCopy);
        reply = reinterpret_cast<uint8_t*>(replyCopy);
    }
    return carryOut(slot.get(), driver, device.cookie, code, inSize ? input : nullptr, inSize,
                    outSize ? reply : nullptr, out, outSize, returned, overlapped);
}

}  // namespace hrx::neutral

// ---- The driver interface: what the platform provides ----------------------------------------

namespace hrx::driver {

using namespace hrx::neutral;

bool publishDevice(const char* name, Driver* driver, void* device) {
    if (!name || !driver) return false;
    Namespace& n = names();
    std::lock_guard<std::mutex> lock(n.mutex);
    auto published = std::make_shared<PublishedDevice>();
    published->name = name;
    published->driver.store(driver, std::memory_order_release);
    published->cookie = device;
    published->inPlace = driver->answersInPlace();
    if (!n.names.emplace(published->name, published).second) return false;
    gEverPublished.store(true, std::memory_order_release);
    return true;
}

bool withdrawDevice(const char* name) {
    if (!name) return false;
    Namespace& n = names();
    std::lock_guard<std::mutex> lock(n.mutex);
    auto found = n.names.find(name);
    if (found == n.names.end()) return false;
    found->second->withdrawn = true;
    n.names.erase(found);
    return true;
}

void withdrawDriver(Driver* driver) {
    tellWhenCallersWait(driver, false);
    {
        Namespace& n = names();
        std::lock_guard<std::mutex> lock(n.mutex);
        for (auto it = n.names.begin(); it != n.names.end();) {
            PublishedDevice& device = *it->second;
            if (device.driver.load(std::memory_order_acquire) == driver) {
                // Handles still open on its devices stay valid but reach no driver any more.
                device.driver.store(nullptr, std::memory_order_release);
                device.withdrawn = true;
                it = n.names.erase(it);
            } else {
                ++it;
            }
        }
    }
    Registry& r = registry();
    std::lock_guard<BriefMutex> lock(r.mutex);
    for (auto it = r.records.begin(); it != r.records.end();) {
        PendingRecord& record = *it->second;
        ++it;
        if (record.driver == driver) abandonLocked(r, record, ERROR_DEV_NOT_EXIST);
    }
}

PendingId pendingId(const Request& request) {
    CallContext* call = tCall;
    if (!call || &call->request != &request) return 0;
    if (call->pending) return call->pending->id;
    auto record = std::make_shared<PendingRecord>();
    Registry& r = registry();
    record->id = r.nextId.fetch_add(1, std::memory_order_relaxed);
    record->deviceSlot = call->deviceSlot;
    record->driver = call->driver;
    record->out = call->callerOut;
    record->outSize = request.outSize;
    record->overlapped = call->overlapped;
    record->event = keepEvent(request.event);
    record->synchronous = call->synchronous();
    {
        std::lock_guard<BriefMutex> lock(r.mutex);
        // A device closed while its driver was answering has abandoned the request already.
        if (isClosed(call->deviceSlot)) {
            finishLocked(*record, nullptr, 0, ERROR_OPERATION_ABORTED);
        } else {
            r.records.emplace(record->id, record);
        }
    }
    call->pending = std::move(record);
    return call->pending->id;
}

bool completeRequest(PendingId id, const void* reply, DWORD bytes, DWORD error) {
    Registry& r = registry();
    std::lock_guard<BriefMutex> lock(r.mutex);
    auto found = r.records.find(id);
    if (found == r.records.end()) return false;
    std::shared_ptr<PendingRecord> record = std::move(found->second);
    r.records.erase(found);
    finishLocked(*record, reply, bytes, error);
    return true;
}

void tellWhenCallersWait(Driver* driver, bool wanted) {
    WaitNotices& w = waitNotices();
    std::unique_lock<std::shared_mutex> lock(w.mutex);
    auto found = std::find(w.drivers.begin(), w.drivers.end(), driver);
    if (wanted && found == w.drivers.end()) w.drivers.push_back(driver);
    if (!wanted && found != w.drivers.end()) w.drivers.erase(found);
    w.count.store(static_cast<uint32_t>(w.drivers.size()), std::memory_order_relaxed);
}

}  // namespace hrx::driver
