// The state of the counters embedded in a board record, which lives only in their handle
// fields: the pacer clock is initialised while counters 0 and 1 are both open, the acquired
// counter while counter 2 is open. Shared by the pacer clock, the acquired counter and block
// acquisition.
#pragma once

#include <cstring>

#include "base/reply_store.h"
#include "hrxdll32.h"
#include "platform/os_calls.h"

namespace hrx {

inline bool pacerInitialised(const HRXBOARDID& board) {
    return board.counter[0].hDevice != nullptr && board.counter[1].hDevice != nullptr;
}

// Opens one of the board's counter paths for overlapped requests: the handle, or
// INVALID_HANDLE_VALUE. The path field holds at most 30 characters; it is copied with that
// bound so that a field without a terminator cannot run past the record.
inline HANDLE openCounterPath(const char (&path)[30]) {
    char name[sizeof path + 1] = {};
    std::memcpy(name, path, sizeof path);
    return os::createFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
}

// Gives up an embedded counter's device and clears its field. The close's result is not
// reported: the handle is gone either way. The record's event, and the reply area that hangs
// on it, stay for the next open; an area that hung on the device itself is given back.
inline void closeCounterDevice(HRXDEVICE& counter) {
    if (counter.hDevice == nullptr) return;
    os::closeHandle(counter.hDevice);
    releaseReplyArea(counter.hDevice);
    counter.hDevice = nullptr;
}

inline void closePacerCounters(HRXBOARDID& board) {
    closeCounterDevice(board.counter[0]);
    closeCounterDevice(board.counter[1]);
}

}  // namespace hrx
