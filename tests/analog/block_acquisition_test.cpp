// Block acquisition: the order of its tests, the sample clock on counter 2 and the block
// request on the analog input group.
#include <gtest/gtest.h>

#include "counters/board_records.h"
#include "hrxdll32.h"
#include "hrxioctl.h"

namespace hrx::test {
namespace {

using hrx::harness::OsCall;

class BlockAcquisition : public BoardRecords {
protected:
    void SetUp() override {
        BoardRecords::SetUp();
        openCounter(2);
        openAnalogInputs();
        ASSERT_EQ(HRXAllocate(&buffer, 2000), HRX_OK);
        buffer->count = kStaleCount;
        hrx::harness::resetHarness();  // count only the call under test
    }
    void TearDown() override {
        HRXRelease(&buffer);
        BoardRecords::TearDown();
    }

    // The driver logs the requests of both devices in one list. These two filters split it by
    // device, so a test can check that one request went out and the other did not.
    std::vector<RecordedRequest> clockCommands() const { return requestsOn(counterName(2)); }
    std::vector<RecordedRequest> blockRequests() const { return requestsOn(kAnalogInputs); }
    // Builds the expected block request. The caller supplies word 0; the buffer's address is taken
    // from the live allocation and sent in two parts, with the sample count between them.
    Bytes blockRequest(Bytes word0, uint32_t range, uint32_t samples) const {
        return concat({word0, le32(range), addressLow(buffer), le32(samples), addressHigh(buffer)});
    }

    // A nonzero marker: a count that reads 0 after a call was cleared by it, and one that still
    // reads 0xDEAD was not touched.
    static constexpr uint32_t kStaleCount = 0xDEAD;
    HRXBUFFER* buffer = nullptr;
};

struct Arguments {
    uint8_t channel = 0;
    uint8_t range = 0;
    // Bit 0 selects 8-channel mode and bit 7 auto-select; bits 1 to 6 have no effect.
    uint8_t flags = 0;
    // Counted in samples, not bytes: 1001 samples need 2002 bytes and no longer fit the fixture's
    // buffer.
    uint32_t sampleCount = 16;
    // 0 asks for an unpaced acquisition, which skips the period bounds and loads no sample clock.
    uint16_t period = 0;
};

struct Refusal {
    const char* what;
    Arguments arguments;
    int32_t result;
    // These two flags show how far the call got. The count is cleared once the size test has
    // passed, and the event is reset once the auto-select and period tests have passed, so only
    // channel and range refusals have both set.
    bool countCleared;
    bool eventReset;
};

// Every refusal sends nothing: the sample clock is loaded only once every test has passed.
TEST_F(BlockAcquisition, RefusalsComeInOrderAndLeaveCountAndEventAsTheirStepLeftThem) {
    const Refusal refusals[] = {
        {"buffer one byte short", {0, 0, 0, 1001, 0}, HRXERR_BUFFER_TOO_SMALL, false, false},
        {"too small before auto-select",
         {99, 9, 0x80, 5000, 0},
         HRXERR_BUFFER_TOO_SMALL,
         false,
         false},
        {"auto-select without period",
         {99, 9, 0x80, 16, 0},
         HRXERR_AUTOSEL_NOT_SUPPORTED,
         true,
         false},
        {"period 4", {0, 0, 0, 16, 4}, HRXERR_INVALID_SAMPLE_FREQ, true, false},
        {"period 16385", {0, 0, 0, 16, 16385}, HRXERR_INVALID_SAMPLE_FREQ, true, false},
        {"range 0 below 23", {0, 0, 0, 16, 22}, HRXERR_INVALID_SAMPLE_FREQ, true, false},
        {"range 1 below 24", {0, 1, 0, 16, 23}, HRXERR_INVALID_SAMPLE_FREQ, true, false},
        {"range 2 below 100", {0, 2, 0, 16, 99}, HRXERR_INVALID_SAMPLE_FREQ, true, false},
        {"range 3 below 1000", {0, 3, 0, 16, 999}, HRXERR_INVALID_SAMPLE_FREQ, true, false},
        {"range 4 period 3", {0, 4, 0, 16, 3}, HRXERR_INVALID_SAMPLE_FREQ, true, false},
        {"period before channel", {99, 0, 0, 16, 22}, HRXERR_INVALID_SAMPLE_FREQ, true, false},
        {"8-channel mode, channel 8",
         {8, 0, 0x01, 16, 0},
         HRXERR_INVALID_CHANNEL_NUMBER,
         true,
         true},
        {"16-channel mode, channel 16",
         {16, 0, 0x00, 16, 0},
         HRXERR_INVALID_CHANNEL_NUMBER,
         true,
         true},
        {"range 4 with channel 20", {20, 4, 0, 16, 5}, HRXERR_INVALID_CHANNEL_NUMBER, true, true},
        {"range 4 with a valid channel", {1, 4, 0, 16, 5}, HRXERR_INVALID_GAIN_VALUE, true, true},
        {"range 4 unpaced", {1, 4, 0, 16, 0}, HRXERR_INVALID_GAIN_VALUE, true, true},
    };
    for (const Refusal& r : refusals) {
        buffer->count = kStaleCount;
        hrx::harness::resetHarness();
        const Arguments& a = r.arguments;
        EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, a.channel, a.range, a.flags, buffer,
                                  a.sampleCount, a.period),
                  r.result)
            << r.what;
        EXPECT_EQ(buffer->count, r.countCleared ? 0u : kStaleCount) << r.what;
        EXPECT_EQ(hrx::harness::callCount(OsCall::ResetEvent), r.eventReset ? 1u : 0u) << r.what;
        EXPECT_EQ(driver.requestCount(), 0u) << r.what;
    }
}

TEST_F(BlockAcquisition, WithoutAcquiredCounterEveryCallReturnsNotInitialised) {
    CloseHandle(board.counter[2].hDevice);
    board.counter[2].hDevice = nullptr;
    hrx::harness::resetHarness();
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 200, 9, 0xFF, nullptr, 0xFFFFFFFF, 1),
              HRXERR_PACER_NOT_INITIALISED);
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 0, 0, 0, buffer, 16, 0),
              HRXERR_PACER_NOT_INITIALISED);
    EXPECT_EQ(buffer->count, kStaleCount);
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

TEST_F(BlockAcquisition, NullBufferBoardOrDeviceReturnsNullPointer) {
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 200, 9, 0xFF, nullptr, 0xFFFFFFFF, 1),
              HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXReadBlockAin(nullptr, &analogInputs, 0, 0, 0, buffer, 16, 0), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXReadBlockAin(&board, nullptr, 0, 0, 0, buffer, 16, 0), HRXERR_NULL_POINTER);
    EXPECT_EQ(buffer->count, kStaleCount);
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

// Two bytes per sample, with no wrap: 2 x 0x80000000 does not fit in 32 bits.
TEST_F(BlockAcquisition, SizeTestFormsTheByteCountWithoutOverflow) {
    HRXBUFFER largest{};  // only the two words are read or written before a refusal
    largest.size = 0xFFFFFFFF;
    largest.count = kStaleCount;
    // The true byte count is 0x100000000, one more than the size 0xFFFFFFFF. A 32-bit product
    // would be 0 and would pass.
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 0, 0, 0x80, &largest, 0x80000000, 0),
              HRXERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(largest.count, kStaleCount);
    // 2 x 0x7FFFFFFF is 0xFFFFFFFE, which fits. Auto-select without a period then refuses the
    // call, so the test sees the size accepted and the count cleared without any acquisition into
    // a buffer that has no memory.
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 0, 0, 0x80, &largest, 0x7FFFFFFF, 0),
              HRXERR_AUTOSEL_NOT_SUPPORTED);
    EXPECT_EQ(largest.count, 0u);

    // Zero samples need zero bytes, so even a buffer of size 0 passes the size test.
    HRXBUFFER empty{};
    empty.count = kStaleCount;
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 0, 0, 0x80, &empty, 0, 0),
              HRXERR_AUTOSEL_NOT_SUPPORTED);
    EXPECT_EQ(empty.count, 0u);
}

TEST_F(BlockAcquisition, FailedEventResetReturns93WithCountClearedAndSendsNothing) {
    hrx::harness::failCalls(OsCall::ResetEvent, 0, 1, 6);
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 99, 9, 0, buffer, 16, 100),
              HRXERR_FAILED_RESET_OVERLAP);
    EXPECT_EQ(buffer->count, 0u);
    EXPECT_EQ(analogInputs.lastError, 0u);
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(BlockAcquisition, PacedAutoSelectRequestFollowsTheSampleClockCommand) {
    driver.setDefault(Reply::word(0));
    // 1000 samples fill the 2000-byte buffer exactly, the largest count it accepts.
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 5, 2, 0x81, buffer, 1000, 100), HRX_OK);
    const auto all = driver.requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].device, counterName(2));
    EXPECT_EQ(all[0].code, IOCTL_HRX_PROGRAM_COUNTER);
    // Period 100 gives the count 400, 0x0190, sent low byte first as 0x90, 0x01.
    EXPECT_EQ(all[0].input, (Bytes{0x34, 0x90, 0x01, 0x00}));
    EXPECT_EQ(all[1].device, kAnalogInputs);
    EXPECT_EQ(all[1].code, IOCTL_HRX_READ_BLOCK_AIN);
    EXPECT_TRUE(all[1].overlapped);
    EXPECT_EQ(all[1].outputSize, 4u);
    EXPECT_EQ(all[1].input.size(), HRX_BLOCK_AIN_REQUEST_SIZE);
    // Byte 1 is channel x 16 + range x 4 + flag bit 0: 5 x 16 + 2 x 4 + 1 = 0x59. Byte 0 is 1 for
    // paced auto-select, and byte 3 is 0x80 because the acquisition is paced.
    EXPECT_EQ(all[1].input, blockRequest({0x01, 0x59, 0x00, 0x80}, 2, 1000));
    EXPECT_EQ(buffer->count, 0u);
}

TEST_F(BlockAcquisition, UnpacedRequestUsesMode2AndLoadsNoClock) {
    driver.setDefault(Reply::word(0));
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 2, 0, 0, buffer, 16, 0), HRX_OK);
    EXPECT_TRUE(clockCommands().empty());
    ASSERT_EQ(blockRequests().size(), 1u);
    EXPECT_EQ(blockRequests()[0].input, blockRequest({0x02, 0x20, 0x00, 0x00}, 0, 16));
}

TEST_F(BlockAcquisition, FlagBitsOneToSixAreIgnored) {
    driver.setDefault(Reply::word(0));
    // With bit 0 clear the call is in 16-channel mode, so channel 15 is valid, and with bit 7
    // clear byte 0 stays 0. Flags 0x7E therefore give the same request as flags 0.
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 15, 3, 0x7E, buffer, 16, 1000), HRX_OK);
    ASSERT_EQ(blockRequests().size(), 1u);
    EXPECT_EQ(blockRequests()[0].input, blockRequest({0x00, 0xFC, 0x00, 0x80}, 3, 16));
}

// The count is period x 4 in 16 bits; 16384 loads 0, which the 8254 counts as 65536.
TEST_F(BlockAcquisition, SampleClockCountAtTheBoundsOfEachRange) {
    struct Case {
        uint8_t range;
        uint16_t period;
        Bytes command;
    };
    // The lowest accepted period of ranges 0 to 3, then the top of the scale: 16383 x 4 = 65532 is
    // 0xFFFC, and 16384 x 4 = 65536 keeps only 16 zero bits.
    const Case cases[] = {
        {0, 23, {0x34, 0x5C, 0x00, 0x00}},    {1, 24, {0x34, 0x60, 0x00, 0x00}},
        {2, 100, {0x34, 0x90, 0x01, 0x00}},   {3, 1000, {0x34, 0xA0, 0x0F, 0x00}},
        {0, 16383, {0x34, 0xFC, 0xFF, 0x00}}, {3, 16384, {0x34, 0x00, 0x00, 0x00}},
    };
    driver.setDefault(Reply::word(0));
    for (const Case& c : cases) {
        driver.clearRequests();
        EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 1, c.range, 0, buffer, 16, c.period),
                  HRX_OK)
            << c.period;
        ASSERT_EQ(clockCommands().size(), 1u) << c.period;
        EXPECT_EQ(clockCommands()[0].input, c.command) << c.period;
        ASSERT_EQ(blockRequests().size(), 1u) << c.period;
        EXPECT_EQ(blockRequests()[0].input[0], 0x00) << c.period;  // mode 0: paced
        EXPECT_EQ(blockRequests()[0].input[3], 0x80) << c.period;
    }
}

TEST_F(BlockAcquisition, FailedSampleClockCommandEndsTheCallBeforeTheBlockRequest) {
    struct Case {
        const char* what;
        Reply reply;
        int32_t result;
        DWORD lastError;
    };
    // A clock command completed at once returns the driver's own word and stores no error. A
    // refused one stores its error in the counter's record, and ERROR_GENERIC_NOT_MAPPED is
    // reported as a direction error.
    const Case cases[] = {
        {"driver's word", Reply::word(HRXERR_INVALID_COUNTER_VALUE), HRXERR_INVALID_COUNTER_VALUE,
         0},
        {"access denied", Reply::refuse(5), HRXERR_INITCLOCK_FAILED, 5},
        {"not mapped", Reply::refuse(ERROR_GENERIC_NOT_MAPPED), HRXERR_INVALID_IO_DIRECTION,
         ERROR_GENERIC_NOT_MAPPED},
    };
    for (const Case& c : cases) {
        driver.clearRequests();
        board.counter[2].lastError = 0;
        buffer->count = kStaleCount;
        driver.script(IOCTL_HRX_PROGRAM_COUNTER, c.reply);
        EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 1, 0, 0, buffer, 16, 100), c.result)
            << c.what;
        EXPECT_EQ(board.counter[2].lastError, c.lastError) << c.what;
        // The count was cleared before the clock was loaded, so it reads 0 although no block
        // request went out.
        EXPECT_EQ(buffer->count, 0u) << c.what;
        EXPECT_TRUE(blockRequests().empty()) << c.what;
    }
}

TEST_F(BlockAcquisition, SampleClockCommandWhoseWaitFailsReturnsWaitFailed) {
    driver.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::pending());
    hrx::harness::failCalls(OsCall::WaitForSingleObject, 0, 1, 6);
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 1, 0, 0, buffer, 16, 100), HRXERR_WAIT_FAILED);
    EXPECT_EQ(board.counter[2].lastError, ERROR_IO_PENDING);
    EXPECT_TRUE(blockRequests().empty());
}

// A pending sample-clock command is waited for; its reply word is not read.
TEST_F(BlockAcquisition, PendingSampleClockCommandIsWaitedForAndTheBlockRequestFollows) {
    // The same word ends the call when the command completes at once. Here it arrives through the
    // wait and is ignored, so the call goes on and returns the block request's result.
    driver.script(IOCTL_HRX_PROGRAM_COUNTER,
                  Reply::pendingUntilWait(le32(HRXERR_INVALID_COUNTER_VALUE)));
    driver.script(IOCTL_HRX_READ_BLOCK_AIN, Reply::word(0));
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 1, 0, 0, buffer, 16, 100), HRX_OK);
    EXPECT_EQ(blockRequests().size(), 1u);
}

TEST_F(BlockAcquisition, BlockRequestOutcomes) {
    struct Case {
        const char* what;
        Reply reply;
        int32_t result;
        DWORD lastError;
    };
    // Unlike the clock command, the block request returns the driver's word after a wait as well,
    // and reports ERROR_GENERIC_NOT_MAPPED as a plain read failure. ERROR_IO_PENDING stays in
    // lastError even when the wait succeeds.
    const Case cases[] = {
        {"at once", Reply::word(HRX_OK), HRX_OK, 0},
        {"at once, driver's word", Reply::word(HRXERR_FIFO_OVERFLOW), HRXERR_FIFO_OVERFLOW, 0},
        {"pending, completed on wait", Reply::pendingUntilWait(le32(HRX_FINISHED)), HRX_FINISHED,
         ERROR_IO_PENDING},
        {"not mapped", Reply::refuse(ERROR_GENERIC_NOT_MAPPED), HRXERR_READBLOCK_FAILED,
         ERROR_GENERIC_NOT_MAPPED},
        {"access denied", Reply::refuse(5), HRXERR_READBLOCK_FAILED, 5},
    };
    for (const Case& c : cases) {
        analogInputs.lastError = 0;
        driver.script(IOCTL_HRX_READ_BLOCK_AIN, c.reply);
        EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 1, 0, 0, buffer, 16, 0), c.result)
            << c.what;
        EXPECT_EQ(analogInputs.lastError, c.lastError) << c.what;
    }
}

TEST_F(BlockAcquisition, BlockRequestWhoseWaitFailsStoresTheWaitsError) {
    driver.script(IOCTL_HRX_READ_BLOCK_AIN, Reply::pending(le32(0)));
    hrx::harness::failCalls(OsCall::WaitForSingleObject, 0, 1, 6);
    EXPECT_EQ(HRXReadBlockAin(&board, &analogInputs, 1, 0, 0, buffer, 16, 0), HRXERR_WAIT_FAILED);
    EXPECT_EQ(analogInputs.lastError, 6u);
    // The request is still outstanding; its reply lands in the record when it completes.
    ASSERT_TRUE(driver.completePending());
    EXPECT_EQ(HRXWait(&analogInputs, INFINITE), HRX_OK);
}

}  // namespace
}  // namespace hrx::test
