// Single conversions and calibration on the analog input group, through the scripted driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"
#include "support/fixture.h"
#include "support/os_harness.h"

namespace {

using hrx::harness::OsCall;
using hrx::test::Bytes;
using hrx::test::concat;
using hrx::test::le16;
using hrx::test::le32;
using hrx::test::Reply;
using hrx::test::replyAreaBytes;
using hrx::test::untouchedByCompletion;

// An ADC board's analog input group, identified and opened as an application does.
class AnalogInputTest : public hrx::test::CoreTest {
protected:
    // Identification and opening send requests and make OS calls of their own, so the driver's log
    // and the harness's counters are cleared last. From here the tests can expect exact counts
    // that belong only to the call under test.
    void SetUp() override {
        CoreTest::SetUp();
        identify(board, HRX_BOARD_ADC, 0);
        openDevice(device, board, HRX_DEVICE_AIN, 0, 0);
        analogInput = deviceName(board, HRX_DEVICE_AIN, 0, 0);
        device.lastError = 4242;  // a marker: a request that stores no error leaves it
        driver.clearRequests();
        hrx::harness::resetHarness();
    }
    // The harness is reset before the handles are closed, because a test may leave a planted
    // failure unused, as the calibration test that arms ResetEvent does. Otherwise that failure
    // could surface in the clean-up calls checked here.
    void TearDown() override {
        hrx::harness::resetHarness();
        EXPECT_EQ(HRXClose(&device), HRX_OK);
        EXPECT_EQ(HRXReleaseBoardId(&board), HRX_OK);
        CoreTest::TearDown();
    }

    HRXBOARDID board;
    HRXDEVICE device;
    std::string analogInput;
};

// ---- HRXReadPortAin ---------------------------------------------------------------------------

struct ConversionBytes {
    // Arguments of one conversion and the three bytes the driver must receive for them: a control
    // byte, a zero, and the range again by itself.
    uint8_t channel, range, mode;
    Bytes request;
};

// The control byte is channel << 4 | range << 2 | mode. Channel 3, range 2, mode 1 gives 0x30 |
// 0x08 | 0x01 = 0x39, and channel 15, range 3, mode 0 gives 0xF0 | 0x0C = 0xFC. The range then
// travels a second time in the third byte.
TEST_F(AnalogInputTest, ReadPortAinSendsControlByteZeroAndRange) {
    const ConversionBytes cases[] = {
        {3, 2, 1, {0x39, 0x00, 0x02}}, {15, 3, 0, {0xFC, 0x00, 0x03}},
        {7, 3, 1, {0x7D, 0x00, 0x03}}, {0, 0, 0, {0x00, 0x00, 0x00}},
        {0, 1, 1, {0x05, 0x00, 0x01}}, {8, 0, 0, {0x80, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        driver.clearRequests();
        int16_t sample = 0;
        EXPECT_EQ(HRXReadPortAin(&device, c.channel, c.range, c.mode, &sample), HRX_OK);
        ASSERT_EQ(driver.requestCount(), 1u);
        const auto sent = driver.lastRequest();
        EXPECT_EQ(sent.device, analogInput);
        EXPECT_EQ(sent.code, IOCTL_HRX_READ_PORT);
        EXPECT_EQ(sent.input, c.request) << "channel " << int(c.channel);
        EXPECT_EQ(sent.outputSize, 4u);
        EXPECT_TRUE(sent.overlapped);
    }
}

struct RefusedConversion {
    uint8_t channel, range, mode;
    int32_t status;
};

// Rows with two bad arguments pin the order: channel 200 with mode 2 reports the mode, and channel
// 16 with range 4 reports the channel. The channel limit depends on the mode: 15 is the highest in
// mode 0 and 7 in mode 1, so channel 8 is refused only in the latter. Ranges run from 0 to 3.
TEST_F(AnalogInputTest, ReadPortAinChecksModeThenChannelThenRangeAfterTheEventReset) {
    const RefusedConversion cases[] = {
        {8, 0, 1, HRXERR_INVALID_CHANNEL_NUMBER},   {16, 0, 0, HRXERR_INVALID_CHANNEL_NUMBER},
        {255, 0, 0, HRXERR_INVALID_CHANNEL_NUMBER}, {200, 0, 2, HRXERR_INVALID_MODE_VALUE},
        {0, 9, 255, HRXERR_INVALID_MODE_VALUE},     {0, 4, 0, HRXERR_INVALID_GAIN_VALUE},
        {7, 255, 1, HRXERR_INVALID_GAIN_VALUE},     {16, 4, 0, HRXERR_INVALID_CHANNEL_NUMBER},
    };
    for (const auto& c : cases) {
        // The call counters start again for each row, so the single ResetEvent expected below
        // belongs to this row's call.
        hrx::harness::resetHarness();
        int16_t sample = 0x5555;
        EXPECT_EQ(HRXReadPortAin(&device, c.channel, c.range, c.mode, &sample), c.status)
            << "channel " << int(c.channel) << " range " << int(c.range) << " mode " << int(c.mode);
        EXPECT_EQ(hrx::harness::callCount(OsCall::ResetEvent), 1u)
            << "the event is reset before the arguments are tested";
        EXPECT_EQ(sample, 0x5555);
    }
    EXPECT_EQ(driver.requestCount(), 0u);
    // A refused argument is no OS error, so lastError keeps the marker from SetUp.
    EXPECT_EQ(device.lastError, 4242u);
}

TEST_F(AnalogInputTest, ReadPortAinReportsAFailedEventResetBeforeAnyArgumentTest) {
    // No calls are skipped and the next two fail, one for each conversion below. The first has a
    // bad mode, channel and range and the second is valid, yet both return the reset's code, and
    // the OS error is not stored in the record.
    hrx::harness::failCalls(OsCall::ResetEvent, 0, 2, ERROR_INVALID_HANDLE);
    int16_t sample = 0x5555;
    EXPECT_EQ(HRXReadPortAin(&device, 200, 9, 5, &sample), HRXERR_FAILED_RESET_OVERLAP);
    EXPECT_EQ(HRXReadPortAin(&device, 1, 1, 0, &sample), HRXERR_FAILED_RESET_OVERLAP);
    EXPECT_EQ(driver.requestCount(), 0u);
    EXPECT_EQ(device.lastError, 4242u);
    EXPECT_EQ(sample, 0x5555);
}

struct ConversionReply {
    Bytes reply;
    int32_t status;
    int16_t sample;
};

// The four-byte reply is a 16-bit status followed by a 16-bit sample. The status is returned as it
// stands and the sample is stored even when the status is not 0, so a caller can get status 3
// together with 0x0FFF. Status 0xFFFF comes back as 65535, not -1, while sample 0x8000 is read as
// signed -32768.
TEST_F(AnalogInputTest, ReadPortAinWritesTheSampleWhateverTheStatusSays) {
    const ConversionReply cases[] = {
        {concat({le16(0), le16(0x1234)}), HRX_OK, 0x1234},
        {concat({le16(3), le16(0x0FFF)}), 3, 0x0FFF},
        {concat({le16(0xFFFF), le16(0x8000)}), 0xFFFF, -32768},  // zero-extended status
    };
    for (const auto& c : cases) {
        driver.script(Reply::now(c.reply));
        int16_t sample = 0;
        EXPECT_EQ(HRXReadPortAin(&device, 1, 0, 0, &sample), c.status);
        EXPECT_EQ(sample, c.sample);
    }
    EXPECT_EQ(device.lastError, 4242u);
}

// The call waits by itself and returns the reply's status, here 5, never HRX_IO_PENDING.
// ERROR_IO_PENDING stays in lastError even though the conversion completed, so lastError alone
// does not tell a caller that something failed.
TEST_F(AnalogInputTest, ReadPortAinWaitsForAPendingConversion) {
    driver.script(Reply::pendingUntilWait(concat({le16(5), le16(0x0321)})));
    int16_t sample = 0;
    EXPECT_EQ(HRXReadPortAin(&device, 2, 1, 0, &sample), 5);
    EXPECT_EQ(sample, 0x0321);
    EXPECT_EQ(device.lastError, ERROR_IO_PENDING);
    EXPECT_EQ(hrx::harness::callCount(OsCall::WaitForSingleObject), 1u);
}

struct RefusedRequest {
    DWORD error;
    int32_t status;
};

// Only ERROR_GENERIC_NOT_MAPPED has a result of its own; the other errors tried here share
// HRXERR_READPORT_FAILED. The OS error itself is kept in lastError, and the sample is not written
// because there is no reply to read.
TEST_F(AnalogInputTest, ReadPortAinMapsRefusalsAndLeavesTheSample) {
    const RefusedRequest cases[] = {
        {ERROR_GENERIC_NOT_MAPPED, HRXERR_INVALID_IO_DIRECTION},
        {5, HRXERR_READPORT_FAILED},
        {ERROR_INVALID_HANDLE, HRXERR_READPORT_FAILED},
    };
    for (const auto& c : cases) {
        driver.script(Reply::refuse(c.error));
        int16_t sample = 0x5555;
        EXPECT_EQ(HRXReadPortAin(&device, 1, 0, 0, &sample), c.status);
        EXPECT_EQ(device.lastError, c.error);
        EXPECT_EQ(sample, 0x5555);
    }
}

// A failed wait leaves the conversion outstanding: the driver's late reply lands in the
// library's reply area of the record, not in the frame of the call that has returned.
TEST_F(AnalogInputTest, ReadPortAinFailedWaitKeepsTheLateReplyInTheLibrarysArea) {
    // This reply stays pending until completePending is called, unlike pendingUntilWait, so the
    // test decides when the late bytes arrive.
    driver.script(Reply::pending(concat({le16(0), le16(0x4321)})));
    hrx::harness::failCalls(OsCall::WaitForSingleObject, 0, 1, ERROR_INVALID_HANDLE);
    int16_t sample = 0x5555;
    EXPECT_EQ(HRXReadPortAin(&device, 1, 0, 0, &sample), HRXERR_WAIT_FAILED);
    EXPECT_EQ(sample, 0x5555);
    EXPECT_EQ(device.lastError, ERROR_INVALID_HANDLE);

    // The snapshot is taken after the call has returned and before the late completion, so the
    // comparison at the end shows that the completion changed nothing in the record outside the
    // parts it is meant to write.
    const Bytes before = untouchedByCompletion(device);
    ASSERT_TRUE(driver.completePending());
    EXPECT_EQ(replyAreaBytes(device, 4), (Bytes{0x00, 0x00, 0x21, 0x43}));
    EXPECT_EQ(untouchedByCompletion(device), before);
}

TEST_F(AnalogInputTest, ReadPortAinRefusesNullPointers) {
    int16_t sample = 0;
    EXPECT_EQ(HRXReadPortAin(nullptr, 1, 0, 0, &sample), HRXERR_NULL_POINTER);
    // A null record is refused before even the event reset, so no OS call is counted.
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
    // A null destination is reported after the argument tests, and nothing is sent.
    EXPECT_EQ(HRXReadPortAin(&device, 1, 4, 0, nullptr), HRXERR_INVALID_GAIN_VALUE);
    EXPECT_EQ(HRXReadPortAin(&device, 1, 0, 0, nullptr), HRXERR_NULL_POINTER);
    EXPECT_EQ(driver.requestCount(), 0u);
}

// ---- HRXAutoCalAin ----------------------------------------------------------------------------

TEST_F(AnalogInputTest, AutoCalAinSendsTheRangeShiftedByTwoKeptToEightBits) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0x00},  {1, 0x04},  {3, 0x0C},
                                                 {64, 0x00}, {65, 0x04}, {255, 0xFC}};
    for (const auto& [range, byte] : cases) {
        driver.clearRequests();
        int16_t first = 0;
        uint16_t second = 0;
        EXPECT_EQ(HRXAutoCalAin(&device, range, &first, &second), HRX_OK);
        ASSERT_EQ(driver.requestCount(), 1u);
        const auto sent = driver.lastRequest();
        EXPECT_EQ(sent.device, analogInput);
        EXPECT_EQ(sent.code, IOCTL_HRX_AUTOCAL_AIN);
        EXPECT_EQ(sent.input, Bytes{byte}) << "range " << int(range);
        EXPECT_EQ(sent.outputSize, 12u);
        EXPECT_TRUE(sent.overlapped);
    }
}

// Builds the 12-byte calibration reply: a 32-bit status, four bytes holding the first value in
// their lower half, and a 32-bit second value. The middle four are passed raw so that a test can
// fill the unread bytes 6 and 7.
Bytes calibrationReply(uint32_t status, Bytes firstAndUnread, uint32_t second) {
    return concat({le32(status), std::move(firstAndUnread), le32(second)});
}

struct Calibration {
    Bytes bytes4to7;
    uint32_t second;
    int16_t first10;
    uint16_t second10;
};

// The first value is a signed 16-bit number and its division truncates toward zero: -25 gives -2
// and -5 gives 0. The second is divided as an unsigned 32-bit number and then cut to 16 bits:
// 655359 gives 65535, 655360 gives 65536 and so 0, and 0xFFFFFFFF gives 0x19999999, of which
// 0x9999 = 39321 remains.
TEST_F(AnalogInputTest, AutoCalAinDividesBothValuesByTen) {
    const Calibration cases[] = {
        {concat({le16(uint16_t(-25)), le16(0)}), 0, -2, 0},
        {concat({le16(uint16_t(-5)), le16(0)}), 9, 0, 0},
        {concat({le16(25), le16(0x7777)}), 10, 2, 1},
        {concat({le16(0x8000), le16(0)}), 655359, -3276, 65535},
        {concat({le16(32767), le16(0)}), 655360, 3276, 0},
        {Bytes{0xFF, 0xFF, 0x00, 0x00}, 0xFFFFFFFF, 0, 39321},  // only bytes 4 and 5: -1
    };
    for (const auto& c : cases) {
        driver.script(Reply::now(calibrationReply(0, c.bytes4to7, c.second)));
        int16_t first = 0x5555;
        uint16_t second = 0x5555;
        EXPECT_EQ(HRXAutoCalAin(&device, 1, &first, &second), HRX_OK);
        EXPECT_EQ(first, c.first10);
        EXPECT_EQ(second, c.second10) << "second value " << c.second;
    }
}

// An error status in the reply does not stop the results: -123 and 4560 are still stored as -12
// and 456. The marker in lastError survives because the request itself succeeded.
TEST_F(AnalogInputTest, AutoCalAinWritesBothValuesWhateverTheStatusSays) {
    driver.script(Reply::now(calibrationReply(HRXERR_AUTOCAL_NOT_SUPPORTED, le32(-123), 4560)));
    int16_t first = 0;
    uint16_t second = 0;
    EXPECT_EQ(HRXAutoCalAin(&device, 0, &first, &second), HRXERR_AUTOCAL_NOT_SUPPORTED);
    EXPECT_EQ(first, -12);
    EXPECT_EQ(second, 456);
    EXPECT_EQ(device.lastError, 4242u);
}

TEST_F(AnalogInputTest, AutoCalAinIssuesNoEventResetOfItsOwn) {
    // The planted failure would hit the first ResetEvent if the call made one; success with a
    // count of 0 shows that it does not, unlike HRXReadPortAin.
    hrx::harness::failCalls(OsCall::ResetEvent, 0, 1, ERROR_INVALID_HANDLE);
    int16_t first = 0;
    uint16_t second = 0;
    EXPECT_EQ(HRXAutoCalAin(&device, 0, &first, &second), HRX_OK);
    EXPECT_EQ(hrx::harness::callCount(OsCall::ResetEvent), 0u);
    EXPECT_EQ(driver.requestCount(), 1u);
}

TEST_F(AnalogInputTest, AutoCalAinWaitsForAPendingCalibration) {
    driver.script(Reply::pendingUntilWait(calibrationReply(0, le32(70), 80)));
    int16_t first = 0;
    uint16_t second = 0;
    EXPECT_EQ(HRXAutoCalAin(&device, 2, &first, &second), HRX_OK);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 8);
    EXPECT_EQ(device.lastError, ERROR_IO_PENDING);
}

// ERROR_GENERIC_NOT_MAPPED gets no separate result here, unlike in a single conversion; lastError
// is what tells the causes apart.
TEST_F(AnalogInputTest, AutoCalAinReportsEveryRefusalAsAFailedCalibration) {
    for (const DWORD error : {DWORD{ERROR_GENERIC_NOT_MAPPED}, DWORD{5}, DWORD{31}}) {
        driver.script(Reply::refuse(error));
        int16_t first = 0x5555;
        uint16_t second = 0x5555;
        EXPECT_EQ(HRXAutoCalAin(&device, 0, &first, &second), HRXERR_AUTOCAL_FAILED);
        EXPECT_EQ(device.lastError, error);
        EXPECT_EQ(first, 0x5555);
        EXPECT_EQ(second, 0x5555);
    }
}

TEST_F(AnalogInputTest, AutoCalAinFailedWaitWritesNothingAndKeepsTheLateReplyInTheLibrarysArea) {
    driver.script(Reply::pending(calibrationReply(0, le32(10), 20)));
    hrx::harness::failCalls(OsCall::WaitForSingleObject, 0, 1, ERROR_INVALID_HANDLE);
    int16_t first = 0x5555;
    uint16_t second = 0x5555;
    EXPECT_EQ(HRXAutoCalAin(&device, 0, &first, &second), HRXERR_WAIT_FAILED);
    EXPECT_EQ(device.lastError, ERROR_INVALID_HANDLE);
    EXPECT_EQ(first, 0x5555);
    EXPECT_EQ(second, 0x5555);

    const Bytes before = untouchedByCompletion(device);
    ASSERT_TRUE(driver.completePending());
    // All 12 bytes arrive undivided in the record's reply area; the division by ten belongs to the
    // call, which returned without reaching it.
    EXPECT_EQ(replyAreaBytes(device, 12), calibrationReply(0, le32(10), 20));
    EXPECT_EQ(untouchedByCompletion(device), before);
}

// Null destinations are refused before any OS call, whereas HRXReadPortAin looks at its
// destination only after the event reset and the argument tests.
TEST_F(AnalogInputTest, AutoCalAinRefusesNullPointersBeforeSending) {
    int16_t first = 0;
    uint16_t second = 0;
    EXPECT_EQ(HRXAutoCalAin(nullptr, 0, &first, &second), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXAutoCalAin(&device, 0, nullptr, &second), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXAutoCalAin(&device, 0, &first, nullptr), HRXERR_NULL_POINTER);
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

}  // namespace
