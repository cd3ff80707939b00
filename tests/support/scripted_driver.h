// The scripted driver: publishes any device names in the POSIX device namespace, records every
// request, and answers from a script. Tests of the core use it to see the exact bytes the
// library sends and to give it every kind of completion.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/driver.h"

namespace hrx::test {

using Bytes = std::vector<uint8_t>;

// Little-endian byte helpers for building replies and checking requests.
Bytes le32(uint32_t value);
Bytes le16(uint16_t value);
Bytes concat(std::initializer_list<Bytes> parts);

// A device name: "\\\\.\\PCI" + kind + the board digit + "_" + the 4-character tail, e.g.
// devicePath("PIO", 0, "550A") is \\.\PCIPIO0_550A.
std::string devicePath(const std::string& kind, int number, const std::string& tail);

struct RecordedRequest {
    std::string device;  // the name that was opened
    DWORD code;
    Bytes input;  // the bytes the driver received
    DWORD outputSize;
    bool overlapped;
};

// One scripted answer.
struct Reply {
    enum Kind {
        kNow,            // complete at once with `bytes` (fewer than the output size is fine)
        kRefuse,         // refuse with OS error `error`
        kPendingManual,  // pending; completed by completePending()
        kPendingOnWait,  // pending; completed when the library waits on the request's event
    } kind = kNow;
    Bytes bytes;
    DWORD error = 0;  // for the pending kinds: the completion's error (0: success)

    static Reply now(Bytes bytes = {}) { return {kNow, std::move(bytes), 0}; }
    static Reply word(uint32_t value) { return now(le32(value)); }
    static Reply refuse(DWORD error) { return {kRefuse, {}, error}; }
    static Reply pending(Bytes bytes = {}, DWORD error = 0) {
        return {kPendingManual, std::move(bytes), error};
    }
    static Reply pendingUntilWait(Bytes bytes = {}, DWORD error = 0) {
        return {kPendingOnWait, std::move(bytes), error};
    }
};

class ScriptedDriver : public hrx::driver::Driver {
public:
    // Several may be alive at once: the platform's wait hook serves them all.
    ScriptedDriver();
    ~ScriptedDriver() override;  // withdraws its names, drops pending requests

    // Publishes one device name, e.g. "\\\\.\\PCIPIO0_0000".
    void publish(const std::string& name);
    void withdraw(const std::string& name);
    // Publishes the base device and the three counters of board `number` of `kind` ("PIO",
    // "DIO", "ADC", "WDT", "RLY"); for WDT only the base device.
    void publishBoard(const std::string& kind, int number);

    // Queues an answer for the next request (first in, first out), or for the next request
    // with control code `code` (these come before the general queue).
    void script(Reply reply);
    void script(DWORD code, Reply reply);
    // The answer when nothing is queued: at once, with the output zero-filled to its full size.
    void setDefault(Reply reply);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    RecordedRequest lastRequest() const;
    void clearRequests();

    // Completes the oldest manual pending request with its scripted bytes and error. Returns
    // false when none is pending.
    bool completePending();
    std::size_t pendingCount() const;

    hrx::driver::Answer control(const hrx::driver::Request& request) override;
    void close(void* device) override;
    void callerWaits(HANDLE event) override;

private:
    struct Pending {
        hrx::driver::PendingId id;
        HANDLE event;  // the OVERLAPPED event, for completion on wait
        Reply reply;
        void* device;  // the cookie of the device it was issued on
    };
    void completeOnWait(HANDLE handle);
    // The scripted answer for a request with `code`; false when nothing is scripted and no
    // default was set.
    bool nextReply(DWORD code, Reply* reply);

    mutable std::mutex mutex_;
    std::deque<std::string> names_;  // stable storage: the device cookie points into it
    std::vector<RecordedRequest> requests_;
    std::deque<Reply> queue_;
    std::deque<std::pair<DWORD, Reply>> byCode_;
    Reply default_;
    bool hasDefault_ = false;
    std::vector<Pending> pending_;
};

}  // namespace hrx::test
