// The scripted driver: records requests and answers them from per-code and general queues.
#include "support/scripted_driver.h"

#include "contract/device_names.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/os_harness.h"

namespace hrx::test {

using hrx::driver::Answer;
using hrx::driver::Request;

// Stands in for a device driver whose answers a test writes in advance. A test publishes names and
// queues replies; control() then logs each request, picks its reply and answers at once, refuses,
// or parks the request in pending_. A parked request ends through completePending(), a caller's
// wait on its event, the closing of its device, or withdrawal. One mutex guards the names,
// replies, log and parked list, as callers may be on other threads, and requests taken off the
// parked list are completed after it is released.
Bytes le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

Bytes le16(uint16_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string devicePath(const std::string& kind, int number, const std::string& tail) {
    std::string path = std::string(hrx::contract::kPathPrefix) + kind;
    // Makes exactly one character, so the number must be from 0 to 9.
    path += static_cast<char>('0' + number);
    path += '_';
    path += tail;
    return path;
}

// Each scripted driver asks to be told of waits for itself: a request scripted to complete on
// the caller's wait completes when the library waits on its event.
ScriptedDriver::ScriptedDriver() {
    hrx::driver::tellWhenCallersWait(this, true);
}

ScriptedDriver::~ScriptedDriver() {
    // Withdrawing abandons the requests still pending: a caller blocked on one returns.
    hrx::driver::withdrawDriver(this);
}

void ScriptedDriver::publish(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::string& known : names_) {
        if (known == name) {
            // Published before (perhaps withdrawn since): the same cookie serves again.
            hrx::driver::publishDevice(name.c_str(), this, &known);
            return;
        }
    }
    // Stored before publishing because the platform receives the address of the stored copy, not
    // of the argument. control() turns that cookie back into the name.
    names_.push_back(name);
    if (!hrx::driver::publishDevice(name.c_str(), this, &names_.back())) {
        throw std::logic_error("device name already published by another driver: " + name);
    }
}

void ScriptedDriver::withdraw(const std::string& name) {
    // The string stays in names_, so a cookie already handed out remains valid and publish() can
    // use it again.
    hrx::driver::withdrawDevice(name.c_str());
}

void ScriptedDriver::publishBoard(const std::string& kind, int number) {
    namespace contract = hrx::contract;
    // publish() takes the mutex itself, so it must not be held here: std::mutex cannot be locked
    // twice by one thread.
    publish(devicePath(kind, number, contract::kBaseDevice));
    if (kind == contract::findBoardKind(HRX_BOARD_WDT)->code) return;  // no counters
    // For "DIO" and board 1 the tails are 5400, 5401 and 5402, after the base device's 0000.
    for (uint32_t counter = 0; counter < 3; ++counter) {
        publish(
            devicePath(kind, number, contract::devicePart(HRX_DEVICE_COUNTER, 0, counter).text));
    }
}

void ScriptedDriver::script(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(reply));
}

void ScriptedDriver::script(DWORD code, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Answers for all codes share one list in the order they were queued, so two for the same code
    // come out first in, first out.
    byCode_.emplace_back(code, std::move(reply));
}

void ScriptedDriver::setDefault(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = std::move(reply);
    // Tells a default that was set from none at all. A default of Reply::now() writes no bytes and
    // reports 0, while no default reports the full output size. Unlike queued replies, a default
    // is not used up.
    hasDefault_ = true;
}

std::vector<RecordedRequest> ScriptedDriver::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy made under the lock, so the caller can go through it while further requests arrive.
    return requests_;
}

std::size_t ScriptedDriver::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

RecordedRequest ScriptedDriver::lastRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (requests_.empty()) throw std::logic_error("the scripted driver has seen no request");
    return requests_.back();
}

void ScriptedDriver::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

std::size_t ScriptedDriver::pendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts parked requests of both kinds, so it can be above zero while completePending() finds
    // nothing to complete.
    return pending_.size();
}

// Takes the first manual request in issue order and passes over those that end on a wait. Removal
// happens under the lock, so two threads cannot pick the same request. Each turn of the loop
// removes one entry, so it ends with a completion or with none left.
bool ScriptedDriver::completePending() {
    for (;;) {
        Pending oldest;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = std::find_if(pending_.begin(), pending_.end(), [](const Pending& p) {
                return p.reply.kind == Reply::kPendingManual;
            });
            if (found == pending_.end()) return false;
            oldest = std::move(*found);
            pending_.erase(found);
        }
        // A request abandoned by a close of its handle completes nothing: try the next one.
        if (hrx::driver::completeRequest(oldest.id, oldest.reply.bytes.data(),
                                         static_cast<DWORD>(oldest.reply.bytes.size()),
                                         oldest.reply.error)) {
            return true;
        }
    }
}

// The caller must hold mutex_. With A and B in the general queue and C queued for code 9, requests
// with codes 5, 9 and 9 get A, C and B. When it returns false, the reply holds an unset default
// and is not to be used.
bool ScriptedDriver::nextReply(DWORD code, Reply* reply) {
    auto byCode =
        std::find_if(byCode_.begin(), byCode_.end(),
                     [code](const std::pair<DWORD, Reply>& p) { return p.first == code; });
    if (byCode != byCode_.end()) {
        *reply = std::move(byCode->second);
        byCode_.erase(byCode);
        return true;
    }
    if (!queue_.empty()) {
        *reply = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }
    *reply = default_;
    return hasDefault_;
}

Answer ScriptedDriver::control(const Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before a reply is chosen, so refused and pending requests are recorded too. The input
    // is copied because the caller's buffer need not outlive the request.
    requests_.push_back({*static_cast<const std::string*>(request.device), request.code,
                         Bytes(request.in, request.in + request.inSize), request.outSize,
                         request.overlapped});
    Reply reply;
    if (!nextReply(request.code, &reply)) {
        // Nothing scripted: at once, the zero-filled output in full.
        return Answer::done(request.outSize);
    }
    switch (reply.kind) {
        case Reply::kNow: {
            // A 1-byte reply to a 4-byte output writes and reports 1 byte, and a 6-byte reply is
            // cut to 4.
            const auto bytes = std::min<std::size_t>(reply.bytes.size(), request.outSize);
            // With nothing to copy, either pointer may be null, which memcpy does not allow even
            // for a size of 0.
            if (bytes != 0) std::memcpy(request.out, reply.bytes.data(), bytes);
            return Answer::done(static_cast<DWORD>(bytes));
        }
        case Reply::kRefuse:
            return Answer::refused(reply.error);
        case Reply::kPendingManual:
        case Reply::kPendingOnWait:
            break;
    }
    const hrx::driver::PendingId id = hrx::driver::pendingId(request);
    if (reply.kind == Reply::kPendingOnWait && request.event == nullptr) {
        // A request without an event is never waited on: complete it before the call returns
        // (its caller blocks until then).
        hrx::driver::completeRequest(id, reply.bytes.data(), static_cast<DWORD>(reply.bytes.size()),
                                     reply.error);
        return Answer::pending();
    }
    // A manual request without an event is parked as well: its caller stays blocked until another
    // thread calls completePending().
    pending_.push_back({id, request.event, std::move(reply), request.device});
    return Answer::pending();
}

void ScriptedDriver::close(void* device) {
    // The platform abandoned the device's pending requests.
    std::lock_guard<std::mutex> lock(mutex_);
    // Cookies are compared by address, so requests parked on this driver's other devices stay.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [device](const Pending& p) { return p.device == device; }),
                   pending_.end());
}

void ScriptedDriver::callerWaits(HANDLE handle) {
    // Handles that belong to no parked request arrive here too and simply match nothing.
    completeOnWait(handle);
}

void ScriptedDriver::completeOnWait(HANDLE handle) {
    std::vector<Pending> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            // A manual request on the same event is left alone, since a wait must not complete it.
            if (it->reply.kind == Reply::kPendingOnWait && it->event == handle) {
                due.push_back(std::move(*it));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Completed in issue order and outside the lock; the entries were moved out, so no other
    // thread can reach them.
    for (const Pending& p : due) {
        hrx::driver::completeRequest(p.id, p.reply.bytes.data(),
                                     static_cast<DWORD>(p.reply.bytes.size()), p.reply.error);
    }
}

}  // namespace hrx::test
