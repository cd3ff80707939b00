// Device handle records: the names HRXOpen builds, its checks in order, the completion event,
// closing, waiting, and the last OS error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "support/os_harness.h"
#include "support/scripted_driver.h"

namespace {

using hrx::harness::OsCall;
using hrx::test::Reply;
using hrx::test::ScriptedDriver;

// Common start of the device names on the one board that SetUp publishes. A test publishes this
// plus a four-character suffix to make a device exist, and HRXOpen has to build the same string to
// find it.
const std::string kBase = "\\\\.\\PCIPIO0_";

class DeviceHandles : public ::testing::Test {
protected:
    // The board must be published before HRXGetBoardId can find it. The record is zeroed before
    // HRXInitHandle because that call sets only three fields and would leave lastError and the
    // offsets undefined.
    void SetUp() override {
        hrx::harness::resetHarness();
        driver.publishBoard("PIO", 0);
        std::memset(&board, 0, sizeof board);
        ASSERT_EQ(HRXGetBoardId(&board, 17, 0), HRX_OK);
        std::memset(&device, 0, sizeof device);
        HRXInitHandle(&device);
    }
    // Results are not checked, since a test may already have closed the device or released the
    // board. HRXClose accepts a record with nothing open.
    void TearDown() override {
        HRXClose(&device);
        HRXReleaseBoardId(&board);
        hrx::harness::resetHarness();
    }

    ScriptedDriver driver;
    HRXBOARDID board;
    HRXDEVICE device;
};

// The suffix is a two-character kind, the device number, and a port given as a letter or a digit:
// kind 0, number 1, port 2 gives 551C, and kind 4, number 0, port 3 gives AO03. Kinds 3 and 5 do
// not use the port in the name, so port 9 is accepted and the name ends in 0, yet portCode still
// stores the 9.
TEST_F(DeviceHandles, OpensTheNameOfEachKindAndPortCode) {
    const struct {
        uint32_t kind;
        uint16_t number, port;
        const char* suffix;
        uint32_t deviceCode;
    } cases[] = {
        {0, 0, 0, "550A", 52}, {0, 1, 2, "551C", 52}, {1, 0, 2, "5402", 51},
        {2, 0, 1, "IS0B", 53}, {3, 0, 9, "AI00", 55}, {4, 0, 3, "AO03", 55},
        {5, 0, 9, "WD00", 44}, {6, 0, 2, "RL0C", 57}, {6, 9, 0, "RL9A", 57},
    };
    for (const auto& c : cases) {
        driver.publish(kBase + c.suffix);
        ASSERT_EQ(HRXOpen(&device, &board, c.kind, c.number, c.port), HRX_OK) << c.suffix;
        EXPECT_NE(device.hDevice, nullptr);
        EXPECT_NE(device.overlapped.hEvent, nullptr);
        EXPECT_EQ(device.deviceCode, c.deviceCode);
        EXPECT_EQ(device.boardType, 41);
        EXPECT_EQ(device.portCode, c.port);
        // The device is open for overlapped requests: a pending answer comes back as 997.
        driver.script(Reply::pending());
        DWORD returned = 0;
        EXPECT_FALSE(DeviceIoControl(device.hDevice, IOCTL_HRX_READ_PORT, nullptr, 0, nullptr, 0,
                                     &returned, &device.overlapped));
        EXPECT_EQ(GetLastError(), 997u);
        EXPECT_EQ(driver.lastRequest().device, kBase + c.suffix);
        // The request is completed before the close, so none stays outstanding on the record when
        // the next row reuses it.
        EXPECT_TRUE(driver.completePending());
        ASSERT_EQ(HRXClose(&device), HRX_OK);
    }
}

// The order is kind, port code, device number, then whether the device exists. Number 10 with port
// 3 therefore reports the port, and with port 2 the number. Kind 6 takes ports 0 and 2 but not 1,
// and the last row passes the argument tests and fails only because 551A is not published.
TEST_F(DeviceHandles, ChecksComeInOrderAndClearTheHandle) {
    driver.publish(kBase + "550A");
    const struct {
        uint32_t kind;
        uint16_t number, port;
        int32_t result;
    } cases[] = {
        {7, 0, 0, HRXERR_UNRECOGNISED_DEVICECODE},
        {0xFFFFFFFF, 0, 0, HRXERR_UNRECOGNISED_DEVICECODE},
        {0, 10, 3, HRXERR_UNRECOGNISED_PORTCODE},  // the port code is tested first
        {0, 10, 2, HRXERR_INVALID_DEVICE_NUMBER},
        {1, 0, 3, HRXERR_UNRECOGNISED_PORTCODE},
        {4, 0, 4, HRXERR_UNRECOGNISED_PORTCODE},
        {6, 0, 1, HRXERR_UNRECOGNISED_PORTCODE},
        {2, 0, 0xFFFF, HRXERR_UNRECOGNISED_PORTCODE},
        {3, 0xFFFF, 0, HRXERR_INVALID_DEVICE_NUMBER},
        {0, 1, 0, HRXERR_UNRECOGNISED_DEVICE},  // no such device on the board
    };
    for (const auto& c : cases) {
        ASSERT_EQ(HRXOpen(&device, &board, 0, 0, 0), HRX_OK);
        // A failing HRXOpen sets hDevice to null without closing what was there. The test keeps
        // the handle and puts it back, so that HRXClose can still close it; a caller that reuses
        // an open record has to do the same.
        HANDLE held = device.hDevice;
        EXPECT_EQ(HRXOpen(&device, &board, c.kind, c.number, c.port), c.result) << c.kind;
        EXPECT_EQ(device.hDevice, nullptr) << "forgotten, not closed";
        device.hDevice = held;
        ASSERT_EQ(HRXClose(&device), HRX_OK);
    }
}

TEST_F(DeviceHandles, UnsupportedSystemIsRefusedFirst) {
    hrx::harness::setPlatform(1, 4, 0);
    // Kind, number and port are all invalid here, so the result shows that the system test comes
    // before them.
    EXPECT_EQ(HRXOpen(&device, &board, 7, 99, 99), HRXERR_UNSUPPORTED_OS);
    EXPECT_EQ(device.hDevice, nullptr);
}

TEST_F(DeviceHandles, ABoardRecordThatWasNeverFilledOpensNothing) {
    // The device exists, so the refusals below can only come from the board record.
    driver.publish(kBase + "550A");
    HRXBOARDID empty;
    std::memset(&empty, 0, sizeof empty);
    EXPECT_EQ(HRXOpen(&device, &empty, 0, 0, 0), HRXERR_UNRECOGNISED_DEVICE);
    std::memset(empty.path, 'P', sizeof empty.path);  // no terminator within the field
    // With no terminator in the path no name can be built, and the unchanged count shows that
    // HRXOpen gives up before trying to open anything.
    const auto opens = hrx::harness::callCount(OsCall::CreateFileA);
    EXPECT_EQ(HRXOpen(&device, &empty, 0, 0, 0), HRXERR_UNRECOGNISED_DEVICE);
    EXPECT_EQ(hrx::harness::callCount(OsCall::CreateFileA), opens);
    EXPECT_EQ(device.hDevice, nullptr);
    // The kind checks still come first.
    EXPECT_EQ(HRXOpen(&device, &empty, 9, 0, 0), HRXERR_UNRECOGNISED_DEVICECODE);
}

// Releasing the board leaves in the record what HRXOpen needs to build the name, so devices can
// still be opened afterwards.
TEST_F(DeviceHandles, OpensFromAReleasedBoardRecord) {
    driver.publish(kBase + "550B");
    ASSERT_EQ(HRXReleaseBoardId(&board), HRX_OK);
    EXPECT_EQ(HRXOpen(&device, &board, 0, 0, 1), HRX_OK);
}

TEST_F(DeviceHandles, TheEventIsCreatedOnceAndReusedUntilClose) {
    driver.publish(kBase + "550A");
    driver.publish(kBase + "550B");
    ASSERT_EQ(HRXOpen(&device, &board, 0, 0, 0), HRX_OK);
    HANDLE event = device.overlapped.hEvent;
    HANDLE first = device.hDevice;
    ASSERT_EQ(HRXOpen(&device, &board, 0, 0, 1), HRX_OK);
    EXPECT_EQ(device.overlapped.hEvent, event);
    // The second open overwrote hDevice without closing the first handle, so the saved copy is the
    // only way left to close it.
    EXPECT_EQ(CloseHandle(first), TRUE);  // the first device stayed open
    ASSERT_EQ(HRXClose(&device), HRX_OK);
    EXPECT_EQ(device.overlapped.hEvent, nullptr);
    ASSERT_EQ(HRXOpen(&device, &board, 0, 0, 0), HRX_OK);
    EXPECT_NE(device.overlapped.hEvent, nullptr);
}

// Both event errors come after the device was opened, so the caller still has to call HRXClose
// although HRXOpen reported a failure.
TEST_F(DeviceHandles, EventFailuresLeaveTheDeviceOpen) {
    driver.publish(kBase + "550A");
    hrx::harness::failCalls(OsCall::CreateEventA, 0, 1, 8);
    EXPECT_EQ(HRXOpen(&device, &board, 0, 0, 0), HRXERR_FAILED_CREATE_OVERLAP_EVENT);
    EXPECT_NE(device.hDevice, nullptr);
    EXPECT_EQ(device.deviceCode, 52u);
    EXPECT_EQ(device.overlapped.hEvent, nullptr);
    ASSERT_EQ(HRXClose(&device), HRX_OK);

    ASSERT_EQ(HRXOpen(&device, &board, 0, 0, 0), HRX_OK);
    HANDLE event = device.overlapped.hEvent;
    // Only the device is closed, directly, so the event stays in the record. The next open then
    // takes the path that resets an existing event instead of creating one, which is where the
    // failure is planted.
    ASSERT_EQ(CloseHandle(device.hDevice), TRUE);
    device.overlapped.Offset = 7;
    hrx::harness::failCalls(OsCall::ResetEvent, 0, 1, 6);
    EXPECT_EQ(HRXOpen(&device, &board, 0, 0, 0), HRXERR_FAILED_RESET_OVERLAP);
    EXPECT_NE(device.hDevice, nullptr);
    EXPECT_EQ(device.overlapped.hEvent, event);
    // The offsets are cleared only after the reset has succeeded, so the 7 is still there.
    EXPECT_EQ(device.overlapped.Offset, 7u) << "nothing changed";
}

TEST_F(DeviceHandles, OpenClearsTheOffsets) {
    driver.publish(kBase + "550A");
    device.overlapped.Offset = 5;
    device.overlapped.OffsetHigh = 6;
    ASSERT_EQ(HRXOpen(&device, &board, 0, 0, 0), HRX_OK);
    EXPECT_EQ(device.overlapped.Offset, 0u);
    EXPECT_EQ(device.overlapped.OffsetHigh, 0u);
}

TEST_F(DeviceHandles, CloseAttemptsBothAndClearsBoth) {
    const auto calls = hrx::harness::totalCalls();
    EXPECT_EQ(HRXClose(&device), HRX_OK);
    EXPECT_EQ(HRXClose(&device), HRX_OK);
    EXPECT_EQ(hrx::harness::totalCalls(), calls) << "a prepared record makes no OS call";

    driver.publish(kBase + "550A");
    ASSERT_EQ(HRXOpen(&device, &board, 0, 0, 0), HRX_OK);
    const auto handles = hrx::harness::liveHandles();
    // The first CloseHandle, the device's, fails. The event's is still attempted, hence two calls,
    // and both fields are cleared, so a failed close cannot be retried through the record.
    hrx::harness::failCalls(OsCall::CloseHandle, 0, 1, 6);
    EXPECT_EQ(HRXClose(&device), HRXERR_FAILEDCLOSE);
    EXPECT_EQ(device.hDevice, nullptr);
    EXPECT_EQ(device.overlapped.hEvent, nullptr);
    EXPECT_EQ(hrx::harness::callCount(OsCall::CloseHandle), 2u);
    EXPECT_EQ(hrx::harness::liveHandles(), handles - 2);

    ASSERT_EQ(HRXOpen(&device, &board, 0, 0, 0), HRX_OK);
    hrx::harness::failCalls(OsCall::CloseHandle, 1, 1, 6);  // the event's close fails
    EXPECT_EQ(HRXClose(&device), HRXERR_FAILEDCLOSE);
    EXPECT_EQ(device.overlapped.hEvent, nullptr);
}

TEST_F(DeviceHandles, WaitReportsCompletionTimeoutAndFailure) {
    EXPECT_EQ(HRXWait(&device, 0), HRXERR_WAIT_FAILED) << "a prepared record has no event";
    driver.publish(kBase + "550A");
    ASSERT_EQ(HRXOpen(&device, &board, 0, 0, 0), HRX_OK);

    driver.script(Reply::pending());
    uint8_t value = 0;
    DWORD returned = 0;
    ASSERT_FALSE(DeviceIoControl(device.hDevice, IOCTL_HRX_READ_PORT, nullptr, 0, &value, 1,
                                 &returned, &device.overlapped));
    // A timeout is no failure: the request stays outstanding and can be waited for again, with a
    // zero timeout serving as a poll.
    EXPECT_EQ(HRXWait(&device, 0), HRX_IO_PENDING);
    EXPECT_EQ(HRXWait(&device, 1), HRX_IO_PENDING);
    ASSERT_TRUE(driver.completePending());
    // A successful wait does not use up the completion: the event stays signalled, so repeated
    // waits, even the infinite one below, return at once.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(HRXWait(&device, 0), HRX_OK);
    EXPECT_EQ(HRXWait(&device, INFINITE), HRX_OK);

    ASSERT_EQ(HRXClose(&device), HRX_OK);
    EXPECT_EQ(HRXWait(&device, 0), HRXERR_WAIT_FAILED);
    device.overlapped.hEvent = board.hBoard;  // a handle that is no event
    EXPECT_EQ(HRXWait(&device, 0), HRXERR_WAIT_FAILED);
    // The borrowed board handle is taken out again, or HRXClose in TearDown would close it as this
    // record's event before HRXReleaseBoardId gets to it.
    device.overlapped.hEvent = nullptr;
}

TEST_F(DeviceHandles, InitHandleStartsTheWatchdogSpacingNow) {
    // With the clock frozen, the two wdtNextAccess values differ by exactly what advanceClock
    // adds.
    hrx::harness::freezeClock(true);
    device.lastError = 1234;
    // These made-up handles are overwritten without being closed, so HRXInitHandle is for records
    // that hold nothing open.
    device.hDevice = reinterpret_cast<HANDLE>(1);
    device.overlapped.hEvent = reinterpret_cast<HANDLE>(2);
    ASSERT_EQ(HRXInitHandle(&device), HRX_OK);
    const int32_t first = device.wdtNextAccess;
    EXPECT_EQ(device.hDevice, nullptr);
    EXPECT_EQ(device.overlapped.hEvent, nullptr);
    EXPECT_EQ(device.lastError, 1234u) << "only the three fields";
    // 10000 clock units make one step of wdtNextAccess, so 50,000,000 units move it by 5000.
    hrx::harness::advanceClock(5000 * 10000LL);
    HRXInitHandle(&device);
    EXPECT_EQ(device.wdtNextAccess - first, 5000);
}

// HRXGetLastError hands out the record's stored lastError, here 997, not the thread's current OS
// error. Null records and null destinations are answered with a result code.
TEST_F(DeviceHandles, LastErrorAndNullRecords) {
    uint32_t error = 0;
    device.lastError = 997;
    EXPECT_EQ(HRXGetLastError(&device, &error), HRX_OK);
    EXPECT_EQ(error, 997u);
    EXPECT_EQ(HRXGetLastError(nullptr, &error), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXGetLastError(&device, nullptr), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXInitHandle(nullptr), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXOpen(nullptr, &board, 0, 0, 0), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXOpen(&device, nullptr, 0, 0, 0), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXClose(nullptr), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXWait(nullptr, 0), HRXERR_NULL_POINTER);
}

}  // namespace
