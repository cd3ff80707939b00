// The scripted driver (what it records, the order of its answers, its pending requests) and the
// core tests' fixture.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/fixture.h"

namespace {

using hrx::test::Bytes;
using hrx::test::Reply;
using hrx::test::ScriptedDriver;

// Runs the scripted driver through the platform calls a client would make, and checks the call's
// result, last error, output bytes and event. The Scripted fixture keeps one driver, one open
// device, one OVERLAPPED and one output buffer, which send() refills with 0xAA so that bytes the
// driver left alone stand out. The last test goes through the library instead, with the CoreTest
// fixture identifying a board and opening its devices.
const std::string kPort = "\\\\.\\PCIPIO0_550A";

class Scripted : public ::testing::Test {
protected:
    void SetUp() override {
        hrx::harness::resetHarness();
        // Published before the open, since a name that no driver has published cannot be opened.
        driver.publish(kPort);
        device = CreateFileA(kPort.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
        // Manual-reset, so it stays signalled after a wait has seen it.
        overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        // Closes whatever handle the member holds, so a test that closes the device itself must
        // open it again.
        CloseHandle(device);
        CloseHandle(overlapped.hEvent);
    }

    // Sends code with `in` and an output of outSize into out; returns the call's result.
    BOOL send(DWORD code, Bytes in, DWORD outSize, bool withOverlapped = true) {
        // The buffer is a member because a pending request is completed into it after send() has
        // returned.
        out.assign(outSize, 0xAA);
        return DeviceIoControl(device, code, in.data(), static_cast<DWORD>(in.size()), out.data(),
                               outSize, nullptr, withOverlapped ? &overlapped : nullptr);
    }

    ScriptedDriver driver;
    HANDLE device = nullptr;
    OVERLAPPED overlapped{};
    Bytes out;
};

TEST_F(Scripted, RecordsEveryRequest) {
    ASSERT_TRUE(send(7, {1, 2, 3}, 4));
    // The handle was opened for overlapped use, but this call passes no OVERLAPPED, and the record
    // must follow the call.
    ASSERT_TRUE(send(8, {}, 0, false));
    const auto requests = driver.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].device, kPort);
    EXPECT_EQ(requests[0].code, 7u);
    EXPECT_EQ(requests[0].input, Bytes({1, 2, 3}));
    EXPECT_EQ(requests[0].outputSize, 4u);
    EXPECT_TRUE(requests[0].overlapped);
    EXPECT_EQ(requests[1].code, 8u);
    EXPECT_FALSE(requests[1].overlapped);
    EXPECT_EQ(driver.lastRequest().code, 8u);
    driver.clearRequests();
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(Scripted, AnswersByCodeFirstThenInOrderThenByDefault) {
    driver.script(Reply::word(1));
    driver.script(Reply::now({2}));
    driver.script(9, Reply::word(0x99));
    // Code 5 has no answer of its own, so it takes the first general one although an answer for
    // code 9 is waiting.
    ASSERT_TRUE(send(5, {}, 4));
    EXPECT_EQ(out, hrx::test::le32(1));
    ASSERT_TRUE(send(9, {}, 4));
    EXPECT_EQ(out, hrx::test::le32(0x99));
    ASSERT_TRUE(send(9, {}, 4));  // the by-code answer is used up
    // The general reply held a single byte, so the other three keep the fill of send().
    EXPECT_EQ(out, Bytes({2, 0xAA, 0xAA, 0xAA}));
    ASSERT_TRUE(send(5, {}, 4));  // nothing scripted: zero-filled in full
    EXPECT_EQ(out, Bytes(4, 0));
    // Takes effect now because both queues are empty; anything still queued would be answered
    // first.
    driver.setDefault(Reply::refuse(1360));
    EXPECT_FALSE(send(5, {}, 4));
    EXPECT_EQ(GetLastError(), 1360u);
}

TEST_F(Scripted, CompletesManualPendingRequestsOldestFirst) {
    driver.script(Reply::pending({1, 2}, 0));
    driver.script(Reply::pending({3}, 31));
    // Two requests are in flight at once, so each needs its own buffer, OVERLAPPED and event.
    // send() has just one of each, hence the direct calls.
    Bytes first(2, 0), second(1, 0);
    OVERLAPPED other{};
    other.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(DeviceIoControl(device, 1, nullptr, 0, first.data(), 2, nullptr, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(DeviceIoControl(device, 1, nullptr, 0, second.data(), 1, nullptr, &other));
    EXPECT_EQ(driver.pendingCount(), 2u);
    ASSERT_TRUE(driver.completePending());
    EXPECT_EQ(first, Bytes({1, 2}));
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
    // The first completion must not signal the second request's event.
    EXPECT_EQ(WaitForSingleObject(other.hEvent, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(driver.completePending());
    // The reply carries error 31 as well as a byte: the byte is still delivered, and
    // completePending() returned true because it reports that a request was completed, not that it
    // succeeded.
    EXPECT_EQ(second, Bytes({3}));
    EXPECT_EQ(other.Internal, 0xC0000001u);  // STATUS_UNSUCCESSFUL: ERROR_GEN_FAILURE
    EXPECT_FALSE(driver.completePending());
    CloseHandle(other.hEvent);
}

TEST_F(Scripted, CompletesOnWaitTheRequestWaitedFor) {
    driver.script(Reply::pendingUntilWait({4, 5}));
    EXPECT_FALSE(send(1, {}, 2));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    HANDLE unrelated = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The driver hears of this wait too, but the event belongs to none of its requests, so the
    // parked one must stay.
    EXPECT_EQ(WaitForSingleObject(unrelated, 0), WAIT_TIMEOUT);
    EXPECT_EQ(driver.pendingCount(), 1u);
    EXPECT_FALSE(driver.completePending());  // not a manual one
    // Nothing else completes the request: the wait itself causes it, and without that this call
    // would block for good.
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(out, Bytes({4, 5}));
    EXPECT_EQ(driver.pendingCount(), 0u);
    CloseHandle(unrelated);
}

TEST_F(Scripted, CompletionOnWaitOutlivesASecondDriver) {
    { ScriptedDriver second; }  // shares the platform's one wait hook, and gives it back
    driver.script(Reply::pendingUntilWait({8}));
    EXPECT_FALSE(send(1, {}, 1));
    // If the end of the second driver had switched off waiting for the first as well, this wait
    // would not return.
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(out, Bytes({8}));
}

TEST_F(Scripted, ASynchronousPendingRequestReturnsOnceCompleted) {
    // Waiting for a request without an event: completed before the call returns.
    driver.script(Reply::pendingUntilWait({6}, 0));
    EXPECT_TRUE(send(1, {}, 1, false));
    EXPECT_EQ(out, Bytes({6}));
    // A manual one, completed from another thread while the caller blocks.
    driver.script(Reply::pending({7}, 0));
    // The thread may run before the request below has been parked, when completePending() finds
    // nothing, so it keeps trying.
    std::thread completer([this] {
        while (!driver.completePending()) std::this_thread::yield();
    });
    EXPECT_TRUE(send(1, {}, 1, false));
    // A thread must be joined before its object is destroyed, or the program terminates.
    completer.join();
    EXPECT_EQ(out, Bytes({7}));
}

TEST_F(Scripted, RequestsPendingOnAClosedDeviceAreDropped) {
    driver.script(Reply::pending({1}));
    EXPECT_FALSE(send(1, {}, 1));
    ASSERT_TRUE(CloseHandle(device));
    EXPECT_EQ(driver.pendingCount(), 0u);
    EXPECT_FALSE(driver.completePending());
    // The request's scripted byte was 1, so the untouched fill shows that nothing was written
    // after the close.
    EXPECT_EQ(out, Bytes({0xAA}));
    // Gives TearDown a valid handle to close in place of the one closed above.
    device = CreateFileA(kPort.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(ScriptedDriverNames, PublishesBoardsAndWithdrawsItsNames) {
    // Counted before the driver exists, so the last check covers its whole life and the opens that
    // fail.
    const size_t before = hrx::harness::liveHandles();
    {
        ScriptedDriver driver;
        driver.publishBoard("DIO", 1);
        driver.publishBoard("WDT", 0);
        driver.publishBoard("DIO", 1);  // again: no harm
        for (const char* name :
             {"\\\\.\\PCIDIO1_0000", "\\\\.\\PCIDIO1_5400", "\\\\.\\PCIDIO1_5401",
              "\\\\.\\PCIDIO1_5402", "\\\\.\\PCIWDT0_0000"}) {
            HANDLE h = CreateFileA(name, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
            CloseHandle(h);
        }
        // A WDT board is published without counters, so the name of its first counter must not
        // open.
        EXPECT_EQ(CreateFileA("\\\\.\\PCIWDT0_5400", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        driver.withdraw("\\\\.\\PCIDIO1_5400");
        // Withdrawing one name closes it to new opens at once; the driver's end, below, does the
        // same for the names that are left.
        EXPECT_EQ(CreateFileA("\\\\.\\PCIDIO1_5400", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(CreateFileA("\\\\.\\PCIDIO1_0000", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(hrx::harness::liveHandles(), before);
}

// ---- The fixture -----------------------------------------------------------------------------

using Fixture = hrx::test::CoreTest;

TEST_F(Fixture, IdentifiesABoardAndOpensItsDevices) {
    HRXBOARDID board;
    identify(board, HRX_BOARD_ADC, 2, 0x1234, 0x55);
    EXPECT_EQ(board.serialNo, 0x1234u);
    EXPECT_EQ(board.boardInfo, 0x55u);
    EXPECT_STREQ(board.path, "\\\\.\\PCIADC2_0000");
    EXPECT_EQ(driver.lastRequest().code, IOCTL_HRX_GET_SERIALNO);

    // The expected names are written out in full instead of being built by the code under test.
    // The last three rows give the device kind as a plain number.
    const struct {
        uint32_t kind;
        uint16_t number, port;
        const char* name;
    } cases[] = {
        {HRX_DEVICE_8255, 0, 0, "\\\\.\\PCIADC2_550A"},
        {HRX_DEVICE_COUNTER, 0, 2, "\\\\.\\PCIADC2_5402"},
        {3, 1, 9, "\\\\.\\PCIADC2_AI10"},
        {4, 0, 3, "\\\\.\\PCIADC2_AO03"},
        {6, 9, 2, "\\\\.\\PCIADC2_RL9C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deviceName(board, c.kind, c.number, c.port), c.name);
        HRXDEVICE device;
        openDevice(device, board, c.kind, c.number, c.port);
        DWORD returned = 0;
        // Sent only so that the driver logs which name the library really opened; deviceName()
        // alone would not prove that.
        EXPECT_TRUE(DeviceIoControl(device.hDevice, 1, nullptr, 0, nullptr, 0, &returned,
                                    &device.overlapped));
        EXPECT_EQ(driver.lastRequest().device, c.name);
        EXPECT_EQ(HRXClose(&device), HRX_OK);
    }
    EXPECT_EQ(HRXReleaseBoardId(&board), HRX_OK);
}

}  // namespace
