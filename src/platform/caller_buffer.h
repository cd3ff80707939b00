// The caller's memory that a request names by address, for the drivers (the simulated boards and
// the service's client): the HRXBUFFER of a block acquisition and of a pacer block I/O transfer
// (size at offset 0, count at offset 4, data from offset 8), which the driver fills or drains
// while the caller may be watching its count. Part of the driver interface (driver.h).
#pragma once

#include <cstdint>

#include "platform/win32_api.h"

namespace hrx::driver {

// A buffer address carried in a request: the low half at `low`, and on builds with 64-bit
// pointers the high half at `high`.
uintptr_t requestAddress(const uint8_t* in, DWORD low, DWORD high);
// Whether `size` bytes at `address` are memory the caller can read and write, found without
// touching it (the OS part: on Linux from the process's mappings; elsewhere the caller is
// trusted).
bool accessible(uint8_t* address, uint64_t size);

// The caller's HRXBUFFER at `address`, or null when the driver cannot use it: null and the
// lowest pages are never a caller's buffer; elsewhere its header must be memory the caller can
// read and write.
uint8_t* callerBuffer(uintptr_t address);
// Whether the first `bytes` of the buffer's data area are memory the caller can read and write.
bool callerDataAccessible(uint8_t* buffer, uint64_t bytes);
// The buffer's `size` word (the bytes its data area holds).
uint32_t bufferSize(const uint8_t* buffer);
// Sets the buffer's `count` word, which the caller may be watching from another thread.
void storeCount(uint8_t* buffer, uint32_t count);

}  // namespace hrx::driver
