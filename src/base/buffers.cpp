// The data buffers of block transfers: one heap block holding the size and count words and the
// data area, whose address the board driver receives and fills directly.
#include <cstdint>
#include <cstdlib>

#include "hrxdll32.h"

namespace {

constexpr uint32_t kHeaderBytes = 8;  // the size and count words in front of the data area

}  // namespace

extern "C" int32_t HRXAPI HRXAllocate(HRXBUFFER** buffer, uint32_t size) {
    if (buffer == nullptr) return HRXERR_NULL_POINTER;
    // The block's length must be expressible in 32 bits, as the driver reads it.
    void* block = size <= UINT32_MAX - kHeaderBytes
                      ? std::malloc(static_cast<std::size_t>(size) + kHeaderBytes)
                      : nullptr;
    // The variable is set before the test, so a failed allocation leaves it null.
    *buffer = static_cast<HRXBUFFER*>(block);
    if (block == nullptr) return HRXERR_ALLOCATE_FAILED;
    (*buffer)->count = 0;
    (*buffer)->size = size;
    return HRX_OK;
}

extern "C" int32_t HRXAPI HRXRelease(HRXBUFFER** buffer) {
    if (buffer == nullptr || *buffer == nullptr) return HRXERR_NULL_POINTER;
    std::free(*buffer);
    *buffer = nullptr;
    return HRX_OK;
}
