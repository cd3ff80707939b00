// A transfer's caller buffers follow the board's segment: the data the board's count covers,
// and the count in the caller's own units.
#include "service/shared_buffers.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace hrx::service
