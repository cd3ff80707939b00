// Data buffers: the block's layout as the driver sees it, the refused sizes and the release.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "hrxdll32.h"

namespace {

HRXBUFFER* const kStale = reinterpret_cast<HRXBUFFER*>(uintptr_t{0x1000});

TEST(Buffers, AllocateGivesSizeAndZeroCountAheadOfTheDataArea) {
    HRXBUFFER* buffer = kStale;
    ASSERT_EQ(HRXAllocate(&buffer, 100), HRX_OK);
    ASSERT_NE(buffer, nullptr);
    uint8_t header[8];
    std::memcpy(header, buffer, sizeof header);
    const uint8_t expected[8] = {100, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(header, expected, sizeof header));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(buffer) + 8, buffer->data);
    std::memset(buffer->data, 0xA5, 100);  // the whole data area is the caller's
    EXPECT_EQ(HRXRelease(&buffer), HRX_OK);
    EXPECT_EQ(buffer, nullptr);
}

// A block the heap hands out again carries whatever was left in it; the count starts at 0.
TEST(Buffers, AllocateClearsTheCountOfAReusedBlock) {
    for (int round = 0; round < 4; ++round) {
        HRXBUFFER* buffer = nullptr;
        ASSERT_EQ(HRXAllocate(&buffer, 40), HRX_OK);
        EXPECT_EQ(buffer->count, 0u) << round;
        EXPECT_EQ(buffer->size, 40u) << round;
        buffer->count = 0xFFFFFFFF;
        ASSERT_EQ(HRXRelease(&buffer), HRX_OK);
    }
}

TEST(Buffers, AllocateOfZeroBytesGivesAHeaderOnlyBlock) {
    HRXBUFFER* buffer = nullptr;
    ASSERT_EQ(HRXAllocate(&buffer, 0), HRX_OK);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->size, 0u);
    EXPECT_EQ(buffer->count, 0u);
    EXPECT_EQ(HRXRelease(&buffer), HRX_OK);
}

// A block of 8 + size bytes cannot be described in 32 bits above this size.
TEST(Buffers, AllocateRefusesSizesThatLeaveNoRoomForTheHeaderAndClearsTheVariable) {
    for (uint32_t size : {0xFFFFFFF8u, 0xFFFFFFFFu}) {
        HRXBUFFER* buffer = kStale;
        EXPECT_EQ(HRXAllocate(&buffer, size), HRXERR_ALLOCATE_FAILED) << size;
        EXPECT_EQ(buffer, nullptr) << size;
        EXPECT_EQ(HRXRelease(&buffer), HRXERR_NULL_POINTER) << size;
    }
}

TEST(Buffers, SecondReleaseOfTheSameVariableReturnsNullPointer) {
    HRXBUFFER* buffer = nullptr;
    ASSERT_EQ(HRXAllocate(&buffer, 16), HRX_OK);
    EXPECT_EQ(HRXRelease(&buffer), HRX_OK);
    EXPECT_EQ(HRXRelease(&buffer), HRXERR_NULL_POINTER);
}

TEST(Buffers, NullVariableAddressReturnsNullPointer) {
    EXPECT_EQ(HRXAllocate(nullptr, 16), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXRelease(nullptr), HRXERR_NULL_POINTER);
}

}  // namespace
