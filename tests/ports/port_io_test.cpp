// Port reads, writes and bit writes through the scripted driver: the bytes each sends, how it
// finishes every kind of completion, and the record afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"
#include "support/fixture.h"
#include "support/os_harness.h"

namespace {

using hrx::harness::OsCall;
using hrx::test::Bytes;
using hrx::test::Reply;
// Differs from the error codes the tests inject, so finding it in lastError afterwards proves that
// the call left the field alone.
constexpr uint32_t kEarlierError = 4242;  // lastError before the call under test

// One port operation, called on a record, with what it must send.
struct PortOperation {
    std::string name;
    std::function<int32_t(HRXDEVICE*)> call;
    DWORD code;
    // The exact bytes sent, empty for the two reads.
    Bytes input;
    // The reads ask for as many bytes as their value holds, the port writes for a four-byte reply
    // word, and the bit write for no reply.
    DWORD outputSize;
    // Expected when the driver refuses with an error that has no result code of its own.
    int32_t failureCode;
};

// The read entries keep the two pointers, so both targets must outlive the table, and also any
// pending read, which fills its target only on completion. Port values travel low byte first:
// 0x1234 is sent as 34 12. The bit write sends the bit number and then the value.
std::vector<PortOperation> portOperations(uint8_t* byteValue, uint16_t* wordValue) {
    return {
        {"HRXReadPort",
         [byteValue](HRXDEVICE* d) { return HRXReadPort(d, byteValue); },
         IOCTL_HRX_READ_PORT,
         {},
         1,
         HRXERR_READPORT_FAILED},
        {"HRXReadPort16",
         [wordValue](HRXDEVICE* d) { return HRXReadPort16(d, wordValue); },
         IOCTL_HRX_READ_PORT,
         {},
         2,
         HRXERR_READPORT_FAILED},
        {"HRXWritePort",
         [](HRXDEVICE* d) { return HRXWritePort(d, 0xA5); },
         IOCTL_HRX_WRITE_PORT,
         {0xA5},
         4,
         HRXERR_WRITEPORT_FAILED},
        {"HRXWritePort16",
         [](HRXDEVICE* d) { return HRXWritePort16(d, 0x1234); },
         IOCTL_HRX_WRITE_PORT,
         {0x34, 0x12},
         4,
         HRXERR_WRITEPORT_FAILED},
        {"HRXWriteBit",
         [](HRXDEVICE* d) { return HRXWriteBit(d, 3, 1); },
         IOCTL_HRX_WRITE_BIT,
         {3, 1},
         0,
         HRXERR_WRITEBIT_FAILED},
    };
}

// An 8255 port A that HRXOpen opened on a parallel I/O board, with an earlier OS error in
// lastError and the platform's call counts cleared.
class PortIoTest : public hrx::test::CoreTest {
protected:
    // The order matters: lastError is planted after opening, so that opening cannot replace it,
    // and the counts are cleared last, so that a test may expect a total of 0 calls.
    void SetUp() override {
        CoreTest::SetUp();
        identify(board, HRX_BOARD_PIO, 0);
        openDevice(device, board, HRX_DEVICE_8255, 0, 0);
        device.lastError = kEarlierError;
        driver.clearRequests();
        hrx::harness::resetHarness();
    }
    void TearDown() override {
        // The device is closed before the board record it was opened from is released.
        HRXClose(&device);
        HRXReleaseBoardId(&board);
        CoreTest::TearDown();
    }

    HRXBOARDID board{};
    HRXDEVICE device{};
    uint8_t byteValue = 0;
    uint16_t wordValue = 0;
    // Holds the addresses of the two members above, which live exactly as long as the table does.
    const std::vector<PortOperation> operations = portOperations(&byteValue, &wordValue);
};

TEST_F(PortIoTest, EachOperationSendsOneOverlappedRequestWithItsCodeBytesAndReplySize) {
    for (const PortOperation& op : operations) {
        SCOPED_TRACE(op.name);
        driver.clearRequests();
        // Both counts are taken just before the call and compared as differences, since the loop
        // never resets them. A total of two leaves no room for a GetLastError call when the
        // request completes at once.
        const uint64_t resets = hrx::harness::callCount(OsCall::ResetEvent);
        const uint64_t calls = hrx::harness::totalCalls();
        op.call(&device);
        // The event reset and the request, nothing else.
        EXPECT_EQ(hrx::harness::callCount(OsCall::ResetEvent), resets + 1);
        EXPECT_EQ(hrx::harness::totalCalls(), calls + 2);
        ASSERT_EQ(driver.requestCount(), 1u);
        const hrx::test::RecordedRequest request = driver.lastRequest();
        // The request must go to the port's own device, not to the board's base device.
        EXPECT_EQ(request.device, deviceName(board, HRX_DEVICE_8255, 0, 0));
        EXPECT_EQ(request.code, op.code);
        EXPECT_EQ(request.input, op.input);
        EXPECT_EQ(request.outputSize, op.outputSize);
        EXPECT_TRUE(request.overlapped);
    }
}

TEST_F(PortIoTest, ImmediateReadsDeliverThePortValueAndReturnOk) {
    driver.script(Reply::now({0x5A}));
    uint8_t value8 = 0;
    EXPECT_EQ(HRXReadPort(&device, &value8), HRX_OK);
    EXPECT_EQ(value8, 0x5A);

    // The low byte comes first, so 34 12 must read as 0x1234.
    driver.script(Reply::now({0x34, 0x12}));
    uint16_t value16 = 0;
    EXPECT_EQ(HRXReadPort16(&device, &value16), HRX_OK);
    EXPECT_EQ(value16, 0x1234);
    // Success does not clear lastError; the earlier error stays until a call fails or goes
    // pending.
    EXPECT_EQ(device.lastError, kEarlierError);
}

TEST_F(PortIoTest, ImmediateWritesReturnTheReplyWordUnchangedAndKeepLastError) {
    // A nonzero word is not treated as a failure. 0xDEADBEEF has its top bit set and so comes back
    // as a negative number, which the cast reproduces.
    for (uint32_t word : {0u, 98u, 0xDEADBEEFu}) {
        driver.script(Reply::word(word));
        EXPECT_EQ(HRXWritePort(&device, 1), static_cast<int32_t>(word));
        driver.script(Reply::word(word));
        EXPECT_EQ(HRXWritePort16(&device, 1), static_cast<int32_t>(word));
    }
    EXPECT_EQ(device.lastError, kEarlierError);
}

TEST_F(PortIoTest, ImmediateBitWriteReturnsOk) {
    // Bit 15 is the highest number accepted. This request has no reply bytes, so success is plain
    // HRX_OK and not a word from the driver.
    EXPECT_EQ(HRXWriteBit(&device, 15, 0), HRX_OK);
    EXPECT_EQ(device.lastError, kEarlierError);
}

// A write the driver completes at once with fewer than four reply bytes returns those bytes
// with the missing high bytes read as 0, never the rest of an older reply.
TEST_F(PortIoTest, ShortImmediateWriteReplyReadsMissingBytesAsZero) {
    struct Case {
        Bytes reply;
        int32_t expected;
    };
    const Case cases[] = {{{}, 0}, {{0x05}, 5}, {{0x34, 0x12}, 0x1234}, {{1, 2, 3}, 0x030201}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Fills the reply area with FF bytes first. If the next write did not clear them, the
        // reply 34 12 would read as 0xFFFF1234 instead of 0x1234.
        driver.script(Reply::word(0xFFFFFFFF));
        ASSERT_EQ(HRXWritePort(&device, 1), -1);
        driver.script(Reply::now(c.reply));
        EXPECT_EQ(HRXWritePort(&device, 1), c.expected);

        // The area is filled again, because the short reply above has replaced the FF bytes and
        // HRXWritePort16 needs the same test.
        driver.script(Reply::word(0xFFFFFFFF));
        ASSERT_EQ(HRXWritePort16(&device, 1), -1);
        driver.script(Reply::now(c.reply));
        EXPECT_EQ(HRXWritePort16(&device, 1), c.expected);
    }
}

TEST_F(PortIoTest, FailedRequestsStoreTheOsErrorAndMapIt) {
    struct Completion {
        Reply reply;
        DWORD error;
        int32_t expected;  // 0: the operation's own failure code
    };
    // Only pending and ERROR_GENERIC_NOT_MAPPED have result codes shared by all operations. The
    // other two errors give the operation's own code, so error 31 on a bit write gives
    // HRXERR_WRITEBIT_FAILED.
    const Completion completions[] = {
        {Reply::pending(), ERROR_IO_PENDING, HRX_IO_PENDING},
        {Reply::refuse(ERROR_GENERIC_NOT_MAPPED), ERROR_GENERIC_NOT_MAPPED,
         HRXERR_INVALID_IO_DIRECTION},
        {Reply::refuse(ERROR_INVALID_HANDLE), ERROR_INVALID_HANDLE, 0},
        {Reply::refuse(31), 31, 0},
    };
    for (const PortOperation& op : operations) {
        for (const Completion& completion : completions) {
            SCOPED_TRACE(op.name + " error " + std::to_string(completion.error));
            // Planted again for each case, or an error left by the case before could pass for a
            // stored one.
            device.lastError = kEarlierError;
            driver.script(completion.reply);
            const int32_t expected = completion.expected ? completion.expected : op.failureCode;
            EXPECT_EQ(op.call(&device), expected);
            EXPECT_EQ(device.lastError, completion.error);
            uint32_t error = 0;
            // The public getter must report the same error as the field, and its own result is
            // HRX_OK even though the error it hands out is not zero.
            EXPECT_EQ(HRXGetLastError(&device, &error), HRX_OK);
            EXPECT_EQ(error, completion.error);
            // A pending request still uses the record's event and reply storage, so it must finish
            // before the next case reuses the record. The driver has already completed it by the
            // time of the wait, so a timeout of 0 is enough.
            if (completion.error == ERROR_IO_PENDING) {
                ASSERT_TRUE(driver.completePending());
                EXPECT_EQ(HRXWait(&device, 0), HRX_OK);
            }
        }
    }
}

TEST_F(PortIoTest, PendingReadPlacesTheValueInTheDestinationWhenItCompletes) {
    // The driver writes here after HRXReadPort16 has returned, so the variable must stay alive
    // until the wait reports completion.
    uint16_t value = 0;
    driver.script(Reply::pending({0xCD, 0xAB}));
    ASSERT_EQ(HRXReadPort16(&device, &value), HRX_IO_PENDING);
    // With a timeout of 0 the wait only polls, and it reports pending as long as the driver holds
    // the request.
    EXPECT_EQ(HRXWait(&device, 0), HRX_IO_PENDING);
    ASSERT_TRUE(driver.completePending());
    EXPECT_EQ(HRXWait(&device, 0), HRX_OK);
    EXPECT_EQ(value, 0xABCD);
    // A successful wait does not clear the error stored when the request was issued.
    EXPECT_EQ(device.lastError, ERROR_IO_PENDING);
}

// The call that issued the write has returned, and its frame is reused, before the driver
// writes the reply: the reply must land in the library's reply area of the record.
int32_t writeFromOwnFrame(HRXDEVICE* device) {
    return HRXWritePort(device, 0x42);
}

void scribbleOverStack() {
    // Volatile keeps the compiler from dropping writes that nothing reads. The 256 bytes reuse the
    // stack below the test's frame, where the finished call had its locals.
    volatile uint8_t noise[256];
    for (auto& b : noise) b = 0xEE;
}

TEST_F(PortIoTest, PendingWriteReplyLandsInTheLibrarysReplyArea) {
    driver.script(Reply::pending(hrx::test::le32(0x01020304)));
    ASSERT_EQ(writeFromOwnFrame(&device), HRX_IO_PENDING);
    scribbleOverStack();
    // Taken while the request is pending and compared after it, to show that completion changes
    // nothing in the record outside the parts it is meant to write.
    const hrx::test::Bytes before = hrx::test::untouchedByCompletion(device);
    ASSERT_TRUE(driver.completePending());
    EXPECT_EQ(HRXWait(&device, 0), HRX_OK);
    // The reply is read from the record itself, since HRXWait returns only a status and not the
    // reply word.
    EXPECT_EQ(hrx::test::replyAreaBytes(device, 4), hrx::test::le32(0x01020304));
    EXPECT_EQ(hrx::test::untouchedByCompletion(device), before);
}

// A record that HRXInitHandle prepared and HRXOpen never opened, and one that HRXClose closed,
// have no event to reset.
TEST_F(PortIoTest, RecordWithoutEventGivesFailedResetAndOnlyWritePortStoresTheError) {
    HRXDEVICE neverOpened{};
    ASSERT_EQ(HRXInitHandle(&neverOpened), HRX_OK);
    // Closing leaves the record usable as an argument: the operations return an error code for it,
    // and TearDown closes it once more.
    ASSERT_EQ(HRXClose(&device), HRX_OK);
    for (HRXDEVICE* record : {&neverOpened, &device}) {
        for (const PortOperation& op : operations) {
            SCOPED_TRACE(op.name);
            record->lastError = kEarlierError;
            EXPECT_EQ(op.call(record), HRXERR_FAILED_RESET_OVERLAP);
            // HRXWritePort alone copies the reset error into lastError. HRXWritePort16, both reads
            // and the bit write return the same code but keep the earlier error, so callers cannot
            // rely on lastError after a failed reset.
            const bool storesResetError = op.name == "HRXWritePort";
            EXPECT_EQ(record->lastError, storesResetError ? ERROR_INVALID_HANDLE : kEarlierError);
        }
    }
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(PortIoTest, FailedResetIsTheFirstThingEachOperationDoes) {
    for (const PortOperation& op : operations) {
        SCOPED_TRACE(op.name);
        device.lastError = kEarlierError;
        hrx::harness::resetHarness();
        // Makes the operation's one ResetEvent fail with 1234, a number that can be told from the
        // planted 4242 when lastError is checked.
        hrx::harness::failCalls(OsCall::ResetEvent, 0, 1, 1234);
        EXPECT_EQ(op.call(&device), HRXERR_FAILED_RESET_OVERLAP);
        EXPECT_EQ(hrx::harness::callCount(OsCall::ResetEvent), 1u);
        // A failed reset must stop the operation, because a request sent with an event still
        // signalled could look complete before it is.
        EXPECT_EQ(hrx::harness::callCount(OsCall::DeviceIoControl), 0u);
        EXPECT_EQ(device.lastError, op.name == "HRXWritePort" ? 1234u : kEarlierError);
    }
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(PortIoTest, NullRecordOrDestinationGivesNullPointerBeforeAnyServiceIsCalled) {
    // The bit write also has bit 16 and value 2, both out of range, so its null pointer code shows
    // that the record is tested before the bounds.
    const std::function<int32_t()> calls[] = {
        [this] { return HRXReadPort(nullptr, &byteValue); },
        [this] { return HRXReadPort16(nullptr, &wordValue); },
        [] { return HRXWritePort(nullptr, 1); },
        [] { return HRXWritePort16(nullptr, 1); },
        [] { return HRXWriteBit(nullptr, 16, 2); },
        [this] { return HRXReadPort(&device, nullptr); },
        [this] { return HRXReadPort16(&device, nullptr); },
    };
    for (const auto& call : calls) EXPECT_EQ(call(), HRXERR_NULL_POINTER);
    // SetUp cleared the counts, so 0 means that not even the event was reset.
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
    EXPECT_EQ(device.lastError, kEarlierError);
}

TEST_F(PortIoTest, WriteBitChecksBitValueAndDeviceBoundsInOrderBeforeTheEvent) {
    struct Case {
        uint32_t deviceCode;
        uint16_t portCode;
        uint8_t bitNo;
        uint8_t value;
        int32_t expected;  // HRX_OK: the bit is sent
    };
    // Rows with two faults fix the order. Relay group C with bit 16 gives the bit number error,
    // although group C takes no bits at all, because the limit of 15 is tested first. Each
    // device's own limit comes after that: relay group A accepts bit 7 and refuses bit 8. In the
    // last row, a code cut to 16 bits would look like a relay and be refused.
    const Case cases[] = {
        // Bit and value bounds come first, whatever the record holds.
        {HRX_DEVCODE_8255, 0, 16, 0, HRXERR_INVALID_BITNO},
        {HRX_DEVCODE_8255, 0, 3, 2, HRXERR_INVALID_BITSET},
        {HRX_DEVCODE_8255, 0, 16, 2, HRXERR_INVALID_BITNO},
        {HRX_DEVCODE_RELAY, 2, 16, 1, HRXERR_INVALID_BITNO},
        {HRX_DEVCODE_RELAY, 2, 0, 2, HRXERR_INVALID_BITSET},
        {HRX_DEVCODE_ISOPORT, 0, 255, 255, HRXERR_INVALID_BITNO},
        // Relay group C has no bits to write; group A has 8.
        {HRX_DEVCODE_RELAY, 2, 0, 1, HRXERR_NOT_DIGITAL_OUTPUT},
        {HRX_DEVCODE_RELAY, 2, 15, 0, HRXERR_NOT_DIGITAL_OUTPUT},
        {HRX_DEVCODE_RELAY, 1, 0, 0, HRXERR_NOT_DIGITAL_OUTPUT},
        {HRX_DEVCODE_RELAY, 0, 7, 1, HRX_OK},
        {HRX_DEVCODE_RELAY, 0, 8, 1, HRXERR_INVALID_BITNO},
        // Isolated ports A and B have 8 bits, port C 16.
        {HRX_DEVCODE_ISOPORT, 0, 7, 1, HRX_OK},
        {HRX_DEVCODE_ISOPORT, 0, 8, 0, HRXERR_INVALID_BITNO},
        {HRX_DEVCODE_ISOPORT, 1, 8, 1, HRXERR_INVALID_BITNO},
        {HRX_DEVCODE_ISOPORT, 2, 15, 1, HRX_OK},
        // 8255 ports and every other device: 16 bits.
        {HRX_DEVCODE_8255, 0, 15, 1, HRX_OK},
        {HRX_DEVCODE_8255, 2, 8, 0, HRX_OK},
        {HRX_DEVCODE_COUNTER, 0, 15, 0, HRX_OK},
        {HRX_DEVCODE_RELAY + 0x10000, 2, 15, 0, HRX_OK},  // the code compares as 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "device " << c.deviceCode << " port " << c.portCode
                                          << " bit " << int{c.bitNo} << " value " << int{c.value});
        // The codes are written straight into the record while its handle stays that of the opened
        // 8255 port, so accepted bits still reach a working device whatever code the row names.
        device.deviceCode = c.deviceCode;
        device.portCode = c.portCode;
        device.lastError = kEarlierError;
        driver.clearRequests();
        // Reset for each row, so that a total of 0 shows the refusal came before the event reset.
        hrx::harness::resetHarness();
        EXPECT_EQ(HRXWriteBit(&device, c.bitNo, c.value), c.expected);
        EXPECT_EQ(device.lastError, kEarlierError);
        // An accepted bit is sent as two bytes, number and then value; a refused one must leave
        // both the driver and the OS untouched.
        if (c.expected == HRX_OK) {
            ASSERT_EQ(driver.requestCount(), 1u);
            EXPECT_EQ(driver.lastRequest().input, (Bytes{c.bitNo, c.value}));
        } else {
            EXPECT_EQ(driver.requestCount(), 0u);
            EXPECT_EQ(hrx::harness::totalCalls(), 0u);
        }
    }
}

}  // namespace

namespace {

// Records as HRXOpen leaves them on a relay board and a digital I/O board carry the device and
// port codes the bit bounds depend on.
class WriteBitOpenedDeviceTest : public hrx::test::CoreTest {
protected:
    // There is no matching SetUp, because each test identifies a different kind of board and opens
    // its own device on it.
    void TearDown() override {
        HRXClose(&device);
        HRXReleaseBoardId(&board);
        CoreTest::TearDown();
    }
    HRXBOARDID board{};
    HRXDEVICE device{};
};

TEST_F(WriteBitOpenedDeviceTest, RelayGroupCRefusesEveryBit) {
    identify(board, HRX_BOARD_RLY, 0);
    // The last argument selects port 2, group C. The test above set this code by hand; here it
    // must come from opening the device.
    openDevice(device, board, HRX_DEVICE_RELAY, 0, 2);
    // Drops the requests made while opening, so the count of 0 concerns the bit write alone.
    driver.clearRequests();
    EXPECT_EQ(HRXWriteBit(&device, 0, 1), HRXERR_NOT_DIGITAL_OUTPUT);
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(WriteBitOpenedDeviceTest, IsolatedPortBRefusesBit8) {
    identify(board, HRX_BOARD_DIO, 0);
    openDevice(device, board, HRX_DEVICE_ISOPORT, 0, 1);
    // Port B has bits 0 to 7, so 8 is the first number refused and 7 the last accepted. The last
    // request recorded must therefore be the write of bit 7.
    EXPECT_EQ(HRXWriteBit(&device, 8, 1), HRXERR_INVALID_BITNO);
    EXPECT_EQ(HRXWriteBit(&device, 7, 1), HRX_OK);
    EXPECT_EQ(driver.lastRequest().input, (Bytes{7, 1}));
}

}  // namespace
