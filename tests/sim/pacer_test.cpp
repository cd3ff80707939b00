// The pacer clock at the request level, in virtual time: its absolute tick schedule, pacer
// functions, and pacer block I/O in both directions, with double buffering and stopping.
#include <cstring>

#include "sim_fixture.h"

namespace hrx::simtest {
namespace {

// An HRXBUFFER-shaped block: size and count words, then the data area.
struct Buffer {
    // The size word counts the data bytes alone, not the 8 bytes in front of them. The count word
    // starts at 0.
    explicit Buffer(uint32_t size) : bytes(8 + size, 0) { std::memcpy(bytes.data(), &size, 4); }
    uint8_t* address() { return bytes.data(); }
    // The pacer updates this word while a transfer runs, so it can be read between ticks.
    uint32_t count() const { return word(bytes, 4); }
    uint8_t* data() { return bytes.data() + 8; }
    // A transfer holds the raw address of this storage, so it must not be resized or destroyed
    // while one is outstanding.
    Bytes bytes;
};

// Time is virtual throughout, so ticks happen just when a test advances it, and the state after a
// given number of ticks can be checked exactly. The helpers all work on PIO0.
class PacerTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL);
        // Makes 550A an output and 550B an input. The write test needs the first and the capture
        // test the second.
        ASSERT_EQ(configure("PIO0", IOCTL_HRX_INIT_8255_MODES, 0, 0, 1, 0, 7), 0u);
    }
    // One stage: counter 1 divides the 4 MHz clock by `count`.
    uint32_t start(uint16_t count) {
        // The clock is programmed before it is enabled. The returned status is that of enabling,
        // so a test can ask for a period the pacer refuses. A count of 4000 gives 4000 times 250
        // ns, or 1 ms.
        EXPECT_EQ(program("PIO0_5401", 0x34, count, 0), 0u);
        return interrupt(IOCTL_HRX_ENABLE_INTERRUPT);
    }
    uint32_t interrupt(DWORD code) {
        Result r = request("PIO0_0000", code, le32(5), 4);
        EXPECT_TRUE(r.ok);
        return word(r.reply, 0);
    }
    // The reply holds a status at 0 and a value at 4. Adding gives the number of functions now
    // active, clearing gives the number removed, and function 1 gives the tick count.
    Result function(uint32_t fn, uint32_t value) {
        return request("PIO0_0000", IOCTL_HRX_ADD_PACER_FUNCTION, cat({le32(fn), le32(value)}), 8);
    }
    uint64_t ticks() {
        HRXSIM_PACER_STATE p{};
        hrxsim_get_pacer("PIO0", &p);
        return p.ticks;
    }
    uint32_t latch(const char* port) {
        HRXSIM_PORT_STATE s{};
        hrxsim_get_port(port, &s);
        return s.latch;
    }
    // Action 1 reads the port into memory and action 2 writes memory to the port. Passes of 0 run
    // until the pacer stops, and a null second buffer means single buffering.
    static Bytes blockIo(uint32_t action, uint32_t passes, uint32_t info, uint8_t* first,
                         uint8_t* second, uint32_t byteCount) {
        const auto a = reinterpret_cast<uint64_t>(first), b = reinterpret_cast<uint64_t>(second);
        Bytes in = cat({le32(action), le32(passes), le32(info), le32(static_cast<uint32_t>(a)),
                        le32(static_cast<uint32_t>(b)), le32(byteCount)});
        // The six words make 24 bytes and carry the low halves of the addresses. A larger request
        // size has room for the high halves, which follow at the end.
        if (HRX_PACER_BLOCKIO_REQUEST_SIZE > 24)
            in = cat(
                {in, le32(static_cast<uint32_t>(a >> 32)), le32(static_cast<uint32_t>(b >> 32))});
        return in;
    }
    // A transfer request must carry the board's own info word; another value is refused.
    const uint32_t info_ = hrxsim_default_info(HRXSIM_PIO, 0);
};

TEST_F(PacerTest, TicksFollowAnAbsoluteScheduleWithoutDrift) {
    // Two stages of 252: a period of 63504 counts, 15.876 ms.
    ASSERT_EQ(program("PIO0_5401", 0x34, 252, 4), 0u);
    ASSERT_EQ(program("PIO0_5400", 0x34, 252, 0), 0u);
    ASSERT_EQ(interrupt(IOCTL_HRX_ENABLE_INTERRUPT), 0u);
    const uint64_t period = 63504ull * 250;
    // Time moves in steps that share nothing with the period.
    uint64_t elapsed = 0;
    // One nanosecond short of the thousandth tick, so that the last nanosecond alone makes the
    // count go from 999 to 1000.
    const uint64_t target = 1000 * period - 1;
    while (elapsed < target) {
        // The last step is cut to land on the target. Two full steps reach 15,555,554 ns, still
        // short of the first tick at 15,876,000; the third passes it.
        const uint64_t step = std::min<uint64_t>(7'777'777, target - elapsed);
        hrxsim_advance_ns(step);
        elapsed += step;
        ASSERT_EQ(ticks(), elapsed / period);
    }
    EXPECT_EQ(ticks(), 999u);
    hrxsim_advance_ns(1);
    EXPECT_EQ(ticks(), 1000u);
    Result read = function(1, 0);
    EXPECT_EQ(word(read.reply, 0), 0u);
    EXPECT_EQ(word(read.reply, 4), 1000u);
    // Disabled, the clock stops; enabled again, it counts from the new start.
    ASSERT_EQ(interrupt(IOCTL_HRX_DISABLE_INTERRUPT), 0u);
    hrxsim_advance_ns(10 * period);
    EXPECT_EQ(ticks(), 1000u);
    ASSERT_EQ(interrupt(IOCTL_HRX_ENABLE_INTERRUPT), 0u);
    // The count restarts with the clock, giving 3 rather than 1003.
    hrxsim_advance_ns(3 * period);
    EXPECT_EQ(ticks(), 3u);
}

TEST_F(PacerTest, PacerFunctionsActOnEveryTick) {
    ASSERT_EQ(word(function(2, 0).reply, 4), 1u);           // tick count on port 0 (550A)
    ASSERT_EQ(word(function(3, 2 << 8 | 6).reply, 4), 2u);  // toggle bit 6 of 550C
    EXPECT_EQ(word(function(3, 1 << 8 | 0).reply, 0), 0u);  // 550B is an input: harmless
    // Port indexes and bits out of range are refused and not added. The three functions counted
    // when clearing are the accepted ones, including the one on the input port.
    EXPECT_EQ(word(function(2, 6).reply, 0), static_cast<uint32_t>(HRXERR_ILLEGAL_PORT));
    EXPECT_EQ(word(function(3, 0 << 8 | 8).reply, 0), static_cast<uint32_t>(HRXERR_ILLEGAL_BIT));
    EXPECT_EQ(word(function(99, 0).reply, 0), static_cast<uint32_t>(HRXERR_FAILED_ADD_ACTION));
    ASSERT_EQ(start(4000), 0u);  // 1 ms
    hrxsim_advance_us(5000);
    EXPECT_EQ(latch("PIO0_550A"), 5u);
    EXPECT_EQ(latch("PIO0_550C"), 0x40u);  // toggled five times
    hrxsim_advance_us(1000);
    EXPECT_EQ(latch("PIO0_550A"), 6u);
    // The sixth toggle clears the bit that the fifth had left set.
    EXPECT_EQ(latch("PIO0_550C"), 0u);
    Result cleared = function(0, 0);
    EXPECT_EQ(word(cleared.reply, 4), 3u);
    hrxsim_advance_us(3000);
    EXPECT_EQ(latch("PIO0_550A"), 6u);
    // Three counts are 750 ns.
    EXPECT_EQ(start(3), static_cast<uint32_t>(HRXERR_INVALID_PACERCLOCK));  // under 10 us
}

TEST_F(PacerTest, BlockIoWritesABufferToAPortOneUnitPerTick) {
    Buffer pattern(5);
    const uint8_t values[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(pattern.data(), values, 5);
    HANDLE port = open("PIO0_550A", true);
    // The transfer is queued before the clock runs and waits for its first tick.
    Overlapped transfer(port, IOCTL_HRX_ADD_PACER_BLOCKIO,
                        blockIo(2, 1, info_, pattern.address(), nullptr, 5), 4);
    ASSERT_TRUE(transfer.startedPending());
    ASSERT_EQ(start(4000), 0u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(transfer.done());
        hrxsim_advance_us(1000);
        EXPECT_EQ(latch("PIO0_550A"), values[i]);
        EXPECT_EQ(pattern.count(), i + 1u);
    }
    ASSERT_TRUE(transfer.done());
    EXPECT_EQ(word(transfer.reply(), 0), 0u);
    // One tick after the end, the port keeps the last value, so the pattern is not started again.
    hrxsim_advance_us(1000);
    EXPECT_EQ(latch("PIO0_550A"), 0x55u);
}

TEST_F(PacerTest, BlockIoCapturesAPortAndDoubleBuffers) {
    Buffer a(3), b(3);
    HANDLE port = open("PIO0_550B", true);
    ASSERT_EQ(start(4000), 0u);
    // Four passes over the two buffers: a, b, a, b.
    Overlapped transfer(port, IOCTL_HRX_ADD_PACER_BLOCKIO,
                        blockIo(1, 4, info_, a.address(), b.address(), 3), 4);
    ASSERT_TRUE(transfer.startedPending());
    for (uint32_t tick = 1; tick <= 12; ++tick) {
        // The lines are set before time moves, so tick n captures the value n. Ticks 1 to 3 fill
        // a, 4 to 6 fill b, 7 to 9 fill a again and 10 to 12 fill b.
        hrxsim_set_lines("PIO0_550B", tick);
        hrxsim_advance_us(1000);
        if (tick == 3) {
            EXPECT_EQ(a.count(), 3u);
            EXPECT_EQ(b.count(), 0u);
            EXPECT_EQ(Bytes(a.data(), a.data() + 3), (Bytes{1, 2, 3}));
        }
        if (tick == 7) {
            EXPECT_EQ(a.count(), 1u);  // a's second pass has begun
        }
        // Four passes of three bytes take twelve ticks, and filling a buffer does not complete the
        // request before then.
        EXPECT_EQ(transfer.done(), tick == 12);
    }
    EXPECT_EQ(Bytes(a.data(), a.data() + 3), (Bytes{7, 8, 9}));
    EXPECT_EQ(Bytes(b.data(), b.data() + 3), (Bytes{10, 11, 12}));
    EXPECT_EQ(a.count(), 3u);
    EXPECT_EQ(b.count(), 3u);
}

TEST_F(PacerTest, StoppingThePacerEndsAnOutstandingTransfer) {
    Buffer a(4);
    HANDLE port = open("PIO0_550A", true);
    ASSERT_EQ(start(4000), 0u);
    Overlapped transfer(port, IOCTL_HRX_ADD_PACER_BLOCKIO,
                        blockIo(1, 0, info_, a.address(), nullptr, 4), 4);  // until stopped
    hrxsim_advance_us(10'500);
    EXPECT_FALSE(transfer.done());
    // The third pass has written two of its four bytes, and the count covers the current pass
    // alone.
    EXPECT_EQ(a.count(), 2u);  // ten ticks: two passes and a half
    // Stopping completes the request successfully, with the cancellation carried as a status in
    // its reply.
    ASSERT_EQ(interrupt(IOCTL_HRX_DISABLE_INTERRUPT), 0u);
    ASSERT_TRUE(transfer.done());
    EXPECT_EQ(word(transfer.reply(), 0), static_cast<uint32_t>(HRXERR_CANCELLED));
    EXPECT_EQ(hrxsim_pending_count(), 0);
}

TEST_F(PacerTest, BlockIoRequestsThatCannotRunAreAnsweredAtOnce) {
    Buffer a(4), small(3);
    HANDLE port = open("PIO0_550A", true);
    HANDLE input = open("PIO0_550B", true);
    HANDLE wide = open("DIO0_IS0C", true);
    // In order: an unknown action, a wrong info word, a count of zero, an odd count on DIO0_IS0C,
    // and a second buffer holding 3 bytes where 4 are asked for.
    const struct {
        HANDLE device;
        Bytes in;
        uint32_t status;
    } cases[] = {
        {port, blockIo(3, 1, info_, a.address(), nullptr, 4), HRXERR_INVALID_MODE_VALUE},
        {port, blockIo(1, 1, info_ + 1, a.address(), nullptr, 4), HRXERR_UNRECOGNISED_BOARD},
        {port, blockIo(1, 1, info_, a.address(), nullptr, 0), HRXERR_INVALID_BYTECOUNT},
        {wide, blockIo(1, 1, hrxsim_default_info(HRXSIM_DIO, 0), a.address(), nullptr, 3),
         HRXERR_INVALID_BYTECOUNT},
        {port, blockIo(1, 1, info_, a.address(), small.address(), 4), HRXERR_BUFFER_TOO_SMALL},
    };
    for (const auto& c : cases) {
        // A plain request waits for its completion. With no clock running, a transfer that was
        // queued by mistake would block here.
        Result r = request(c.device, IOCTL_HRX_ADD_PACER_BLOCKIO, c.in, 4);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(word(r.reply, 0), c.status);
    }
    // Null buffers fail the request itself with 998, ERROR_NOACCESS, and so does writing to an
    // input port, with its own error. Neither produces a status.
    EXPECT_EQ(
        request(port, IOCTL_HRX_ADD_PACER_BLOCKIO, blockIo(1, 1, info_, nullptr, nullptr, 4), 4)
            .error,
        998u);
    EXPECT_EQ(request(input, IOCTL_HRX_ADD_PACER_BLOCKIO,
                      blockIo(2, 1, info_, a.address(), nullptr, 4), 4)
                  .error,
              ERROR_GENERIC_NOT_MAPPED);
    Overlapped first(port, IOCTL_HRX_ADD_PACER_BLOCKIO,
                     blockIo(1, 1, info_, a.address(), nullptr, 4), 4);
    ASSERT_TRUE(first.startedPending());
    // The first transfer still holds the port, so a second one is turned away at once. The first
    // is not disturbed and completes after its four ticks.
    Overlapped second(port, IOCTL_HRX_ADD_PACER_BLOCKIO,
                      blockIo(1, 1, info_, a.address(), nullptr, 4), 4);
    EXPECT_EQ(word(second.reply(), 0), static_cast<uint32_t>(HRXERR_PCI_ISR_FUNCTION_ACTIVE));
    ASSERT_EQ(start(4000), 0u);
    hrxsim_advance_us(4000);
    EXPECT_TRUE(first.done());
}

}  // namespace
}  // namespace hrx::simtest
