// A transfer's caller buffers follow the board's segment: the data the board's count covers,
// and the count in the caller's own units.
#include "service/wire/shared_buffers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "hrxioctl.h"

namespace hrx::service {
namespace {

TEST(ClientTransfer, CopiesWhatTheCountCoversInTheRequestsUnits) {
    struct Case {
        uint32_t code;
        uint32_t count;        // what the board wrote into the segment's count
        std::size_t copied;    // data bytes the caller then has
        uint32_t callerCount;  // and its count
    } cases[] = {
        {IOCTL_HRX_READ_BLOCK_AIN, 3, 6, 3},     // samples of two bytes
        {IOCTL_HRX_ADD_PACER_BLOCKIO, 3, 3, 3},  // bytes
        {IOCTL_HRX_READ_BLOCK_AIN, 99, 16, 8},   // never beyond the data area
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> caller(8 + 16, 0xEE);
        const uint32_t size = 16, zero = 0;
        std::memcpy(caller.data(), &size, 4);
        std::memcpy(caller.data() + 4, &zero, 4);
        ClientTransfer t;
        t.count = 1;
        t.unitBytes = countUnitBytes(c.code);
        auto& b = t.buffers[0];
        b.caller = caller.data();
        b.segment = Segment::create(8 + 16);
        ASSERT_TRUE(b.segment);
        b.dataBytes = 16;
        for (int i = 0; i < 16; ++i) b.segment.data()[8 + i] = static_cast<uint8_t>(i + 1);
        storeBufferCount(b.segment.data(), c.count);
        t.pull();
        uint32_t count = 0;
        std::memcpy(&count, caller.data() + 4, 4);
        EXPECT_EQ(count, c.callerCount) << c.code;
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_EQ(caller[8 + i], i < c.copied ? i + 1 : 0xEE) << c.code << " byte " << i;
    }
}

// The service keeps the segments of finished transfers mapped; one sent again is used where it
// is, anything else is examined and mapped as any segment.
TEST(SegmentCache, ASegmentSentAgainIsUsedWhereItIsMappedAndNothingElseIs) {
    const char* why = "";
    SegmentCache cache(2, 1 << 20);
    Segment mine = Segment::create(64);
    ASSERT_TRUE(mine);
    Segment first = cache.adopt(Fd(dup(mine.fd())), 8, &why);
    ASSERT_TRUE(first) << why;
    first.data()[10] = 7;
    const uint8_t* mapped = first.data();
    cache.keep(std::move(first));
    Segment again = cache.adopt(Fd(dup(mine.fd())), 8, &why);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.data(), mapped);
    EXPECT_EQ(again.data()[10], 7);
    EXPECT_EQ(cache.size(), 0u);
    cache.keep(std::move(again));

    // Another file, and one kept mapping too long for a transfer, are not the kept one.
    Segment other = Segment::create(64);
    Segment otherAdopted = cache.adopt(Fd(dup(other.fd())), 8, &why);
    ASSERT_TRUE(otherAdopted);
    EXPECT_NE(otherAdopted.data(), mapped);
    EXPECT_FALSE(cache.adopt(Fd(dup(mine.fd())), 65, &why));
    EXPECT_STREQ(why, "smaller than its transfer");

    // What a segment must be is checked whatever is kept.
    Fd unsealed(memfd_create("unsealed", MFD_CLOEXEC));
    ASSERT_EQ(ftruncate(unsealed.get(), 64), 0);
    EXPECT_FALSE(cache.adopt(std::move(unsealed), 8, &why));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[1]);
    EXPECT_FALSE(cache.adopt(Fd(pipeFds[0]), 8, &why));

    // At most two kept, the oldest going first; none larger than the bytes allowed.
    cache.keep(std::move(otherAdopted));
    for (int i = 0; i < 2; ++i) cache.keep(cache.adopt(Fd(dup(Segment::create(64).fd())), 8, &why));
    EXPECT_EQ(cache.size(), 2u);
    Segment big = Segment::create(2 << 20);
    cache.keep(cache.adopt(Fd(dup(big.fd())), 8, &why));
    EXPECT_EQ(cache.size(), 2u);
    // `mine` went first: sent again, it is mapped afresh and takes nothing kept.
    EXPECT_TRUE(cache.adopt(Fd(dup(mine.fd())), 8, &why));
    EXPECT_EQ(cache.size(), 2u);
}

}  // namespace
}  // namespace hrx::service
