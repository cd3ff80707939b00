// The library's reply areas: one a record, made zero-filled by its first use, found again by
// the record's event (or its device while it has none), given back when those are closed, and
// independent between records on different threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "base/reply_store.h"
#include "hrxdll32.h"

namespace {

// Handle values no platform hands out to anyone else in this test program.
HANDLE fakeHandle(uintptr_t n) {
    return reinterpret_cast<HANDLE>(uintptr_t{0x7E000000} + n * 4);
}

HRXDEVICE recordWith(HANDLE device, HANDLE event) {
    HRXDEVICE record;
    std::memset(&record, 0, sizeof record);
    record.hDevice = device;
    record.overlapped.hEvent = event;
    return record;
}

TEST(ReplyStore, ARecordKeepsItsAreaFromRequestToRequestAndOthersHaveTheirOwn) {
    const HRXDEVICE first = recordWith(fakeHandle(1), fakeHandle(2));
    const HRXDEVICE second = recordWith(fakeHandle(3), fakeHandle(4));
    uint8_t* area = hrx::replyAreaOf(first);
    ASSERT_NE(area, nullptr);
    for (std::size_t i = 0; i < hrx::kReplyAreaSize; ++i) EXPECT_EQ(area[i], 0) << i;
    std::memset(area, 0x5A, hrx::kReplyAreaSize);
    EXPECT_EQ(hrx::replyAreaOf(first), area);
    EXPECT_EQ(area[11], 0x5A);
    uint8_t* other = hrx::replyAreaOf(second);
    EXPECT_NE(other, area);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % alignof(uint32_t), 0u);
    hrx::releaseReplyArea(fakeHandle(2));
    hrx::releaseReplyArea(fakeHandle(4));
}

// The area hangs on the event, which survives a new device in the record (HRXOpen again, or
// the pacer opening an embedded counter anew), and not on the device.
TEST(ReplyStore, TheAreaFollowsTheEventAndAnEventlessRecordsItsDevice) {
    uint8_t* byEvent = hrx::replyAreaOf(recordWith(fakeHandle(10), fakeHandle(11)));
    EXPECT_EQ(hrx::replyAreaOf(recordWith(fakeHandle(12), fakeHandle(11))), byEvent);
    hrx::releaseReplyArea(fakeHandle(10));  // a device close leaves the event's area alone
    EXPECT_EQ(hrx::replyAreaOf(recordWith(fakeHandle(12), fakeHandle(11))), byEvent);

    uint8_t* byDevice = hrx::replyAreaOf(recordWith(fakeHandle(13), nullptr));
    ASSERT_NE(byDevice, nullptr);
    EXPECT_NE(byDevice, byEvent);
    EXPECT_EQ(hrx::replyAreaOf(recordWith(fakeHandle(13), nullptr)), byDevice);
    hrx::releaseReplyArea(fakeHandle(11));
    hrx::releaseReplyArea(fakeHandle(13));
}

// A given-back area is taken again zero-filled, never with the previous record's reply.
TEST(ReplyStore, AnAreaGivenBackComesAgainZeroFilled) {
    for (uintptr_t round = 0; round < 3; ++round) {
        const HRXDEVICE record = recordWith(fakeHandle(20), fakeHandle(21));
        uint8_t* area = hrx::replyAreaOf(record);
        ASSERT_NE(area, nullptr);
        for (std::size_t i = 0; i < hrx::kReplyAreaSize; ++i) ASSERT_EQ(area[i], 0) << round;
        std::memset(area, 0xEE, hrx::kReplyAreaSize);
        hrx::releaseReplyArea(fakeHandle(21));
    }
    hrx::releaseReplyArea(nullptr);              // nothing hangs on no handle
    hrx::releaseReplyArea(fakeHandle(999'999));  // nor on one never used
}

TEST(ReplyStore, ARecordWithNoHandleStillGetsAnArea) {
    EXPECT_NE(hrx::replyAreaOf(recordWith(nullptr, nullptr)), nullptr);
}

// Threads open, use and close records of their own at once: each finds its own area and
// never sees another thread's bytes in it (the sanitizer builds also watch for races).
TEST(ReplyStore, RecordsOnDifferentThreadsKeepTheirAreasApart) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < kRounds; ++round) {
                const auto n = static_cast<uintptr_t>(1000 + (t * kRounds + round) * 2);
                const HRXDEVICE record = recordWith(fakeHandle(n), fakeHandle(n + 1));
                uint8_t* area = hrx::replyAreaOf(record);
                if (area == nullptr || area[0] != 0) ++wrong;
                std::memset(area, t + 1, hrx::kReplyAreaSize);
                if (hrx::replyAreaOf(record) != area) ++wrong;
                for (std::size_t i = 0; i < hrx::kReplyAreaSize; ++i) {
                    if (area[i] != t + 1) ++wrong;
                }
                hrx::releaseReplyArea(fakeHandle(n + 1));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
