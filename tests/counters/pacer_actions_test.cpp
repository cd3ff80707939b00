// Pacer actions: pacer functions on the base device and pacer-driven block I/O on a device,
// both only while the pacer clock is initialised.
#include <gtest/gtest.h>

#include "counters/board_records.h"
#include "hrxdll32.h"
#include "hrxioctl.h"

namespace hrx::test {
namespace {

using hrx::harness::OsCall;

class PacerFunction : public BoardRecords {
protected:
    void SetUp() override {
        BoardRecords::SetUp();
        openBase();
        openPacerClock();
        hrx::harness::resetHarness();  // count only the call under test
    }
};

TEST_F(PacerFunction, SendsFunctionAndValueOnTheBaseDeviceAndHandsBackTheDriversValue) {
    // The reply is two words: the status first, then the value that replaces the caller's. Only a
    // zero status lets the second word through.
    driver.script(Reply::now(concat({le32(0), le32(0xCAFEF00D)})));
    uint32_t value = 0x01020304;
    EXPECT_EQ(HRXAddPacerFunction(&board, 0x8000FFFF, &value), HRX_OK);
    EXPECT_EQ(value, 0xCAFEF00Du);
    const auto sent = requestsOn(kBase);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, IOCTL_HRX_ADD_PACER_FUNCTION);
    // The function word goes first and the caller's value second. The value is both input and
    // output, which is why it starts with a pattern different from the reply's.
    EXPECT_EQ(sent[0].input, concat({le32(0x8000FFFF), le32(0x01020304)}));
    EXPECT_EQ(sent[0].outputSize, 8u);
    EXPECT_FALSE(sent[0].overlapped);
}

TEST_F(PacerFunction, NonzeroReplyWordIsReturnedAndTheValueKept) {
    // The driver delivers a second word here too, so an unchanged 7 shows that the value is stored
    // only after the status has been tested.
    driver.script(Reply::now(concat({le32(HRXERR_FAILED_ADD_ACTION), le32(0xCAFEF00D)})));
    uint32_t value = 7;
    EXPECT_EQ(HRXAddPacerFunction(&board, 1, &value), HRXERR_FAILED_ADD_ACTION);
    EXPECT_EQ(value, 7u);
}

TEST_F(PacerFunction, RefusedRequestReturnsAddPacerFailedAndStoresNoError) {
    // For this request ERROR_GENERIC_NOT_MAPPED has no result code of its own. Block I/O turns the
    // same error into HRXERR_INVALID_IO_DIRECTION.
    driver.script(Reply::refuse(ERROR_GENERIC_NOT_MAPPED));
    uint32_t value = 7;
    EXPECT_EQ(HRXAddPacerFunction(&board, 1, &value), HRXERR_ADDPACER_FAILED);
    EXPECT_EQ(value, 7u);
    for (const HRXDEVICE& counter : board.counter) EXPECT_EQ(counter.lastError, 0u);
}

TEST_F(PacerFunction, ReleasedBaseDeviceReturnsAddPacerFailed) {
    // The handle is closed before the field is cleared, because the record cannot name it
    // afterwards.
    CloseHandle(board.hBoard);
    board.hBoard = nullptr;
    uint32_t value = 7;
    EXPECT_EQ(HRXAddPacerFunction(&board, 1, &value), HRXERR_ADDPACER_FAILED);
    EXPECT_EQ(value, 7u);
}

// The value is not even read without the pacer clock: a null one is not reached.
TEST_F(PacerFunction, EitherPacerCounterClosedReturnsNotInitialisedWithoutReadingTheValue) {
    for (int closed : {0, 1}) {
        // The handle is kept and put back, so the second pass runs with counter 1 alone closed and
        // no handle is lost.
        const HANDLE held = board.counter[closed].hDevice;
        board.counter[closed].hDevice = nullptr;
        EXPECT_EQ(HRXAddPacerFunction(&board, 1, nullptr), HRXERR_PACER_NOT_INITIALISED);
        board.counter[closed].hDevice = held;
    }
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(PacerFunction, NullBoardOrValueReturnsNullPointerAndSendsNothing) {
    EXPECT_EQ(HRXAddPacerFunction(nullptr, 1, nullptr), HRXERR_NULL_POINTER);
    // With the clock open the value pointer is tested, so the null that went unnoticed behind a
    // closed clock is now the reason for the refusal.
    EXPECT_EQ(HRXAddPacerFunction(&board, 1, nullptr), HRXERR_NULL_POINTER);
    EXPECT_EQ(driver.requestCount(), 0u);
}

class PacerBlockIo : public BoardRecords {
protected:
    void SetUp() override {
        BoardRecords::SetUp();
        openPacerClock();
        openAnalogInputs();
        ASSERT_EQ(HRXAllocate(&first, 64), HRX_OK);
        ASSERT_EQ(HRXAllocate(&second, 64), HRX_OK);
        first->count = kStaleCount;
        second->count = kStaleCount;
        hrx::harness::resetHarness();  // count only the call under test
    }
    void TearDown() override {
        HRXRelease(&first);
        HRXRelease(&second);
        BoardRecords::TearDown();
    }

    int32_t addBlockIo(HRXBUFFER* one, HRXBUFFER* two, uint32_t byteCount) {
        return HRXAddPacerBlockIo(&analogInputs, &board, 0xFFFF, one, two, byteCount, 0x11223344);
    }
    uint64_t resets() const { return hrx::harness::callCount(OsCall::ResetEvent); }

    static constexpr uint32_t kStaleCount = 0xDEAD;
    HRXBUFFER* first = nullptr;
    HRXBUFFER* second = nullptr;
};

TEST_F(PacerBlockIo, RequestCarriesTheWordsAndBothBufferAddresses) {
    driver.script(Reply::word(0));
    EXPECT_EQ(addBlockIo(first, second, 64), HRX_OK);
    const auto sent = requestsOn(kAnalogInputs);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, IOCTL_HRX_ADD_PACER_BLOCKIO);
    EXPECT_TRUE(sent[0].overlapped);
    EXPECT_EQ(sent[0].outputSize, 4u);
    // The buffer addresses are split: both low halves come before the byte count and both high
    // halves after it. Swapping any of these words would give the driver a wrong address or
    // length.
    const Bytes expected =
        concat({le32(0x0000FFFF), le32(0x11223344), le32(0xC0DE0043), addressLow(first),
                addressLow(second), le32(64), addressHigh(first), addressHigh(second)});
    EXPECT_EQ(sent[0].input.size(), HRX_PACER_BLOCKIO_REQUEST_SIZE);
    EXPECT_EQ(sent[0].input, expected);
    // The driver's reply holds only a status word, so these zeros come from the library preparing
    // the buffers.
    EXPECT_EQ(first->count, 0u);
    EXPECT_EQ(second->count, 0u);
}

TEST_F(PacerBlockIo, WithoutSecondBufferItsAddressIsZeroAndOnlyTheFirstCountIsCleared) {
    driver.script(Reply::word(0));
    EXPECT_EQ(addBlockIo(first, nullptr, 8), HRX_OK);
    // An absent second buffer still takes up its two address words, both zero, so the request
    // keeps its length. The byte count of 8 is below the buffer's 64, which is allowed.
    const Bytes expected =
        concat({le32(0x0000FFFF), le32(0x11223344), le32(0xC0DE0043), addressLow(first), le32(0),
                le32(8), addressHigh(first), addressHigh(nullptr)});
    EXPECT_EQ(driver.lastRequest().input, expected);
    EXPECT_EQ(first->count, 0u);
    EXPECT_EQ(second->count, kStaleCount);
}

TEST_F(PacerBlockIo, ByteCountEqualToTheSizePassesAndOneMoreIsTooSmall) {
    driver.setDefault(Reply::word(0));
    EXPECT_EQ(addBlockIo(first, second, 64), HRX_OK);
    // The accepted call cleared both counts, so they are marked again before the refused one.
    first->count = second->count = kStaleCount;
    // 65 exceeds the first buffer's size of 64. That test comes before the clearing, so the mark
    // survives, and the single request counted below belongs to the call with 64.
    EXPECT_EQ(addBlockIo(first, second, 65), HRXERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(first->count, kStaleCount);
    EXPECT_EQ(driver.requestCount(), 1u);
}

TEST_F(PacerBlockIo, SecondTooSmallReturns47AfterTheFirstCountWasCleared) {
    // The buffers are handled one after the other: the first is tested and cleared, then the
    // second is tested. With 64 bytes asked and a size of 63 the call stops there, leaving the
    // first count at zero.
    second->size = 63;
    EXPECT_EQ(addBlockIo(first, second, 64), HRXERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(first->count, 0u);
    EXPECT_EQ(second->count, kStaleCount);
    EXPECT_EQ(resets(), 0u);  // the event reset follows the argument tests
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(PacerBlockIo, ClosedPacerClockReturnsNotInitialisedEvenWithoutFirstBuffer) {
    CloseHandle(board.counter[1].hDevice);
    board.counter[1].hDevice = nullptr;
    hrx::harness::resetHarness();
    EXPECT_EQ(addBlockIo(nullptr, nullptr, 0), HRXERR_PACER_NOT_INITIALISED);
    EXPECT_EQ(addBlockIo(first, second, 64), HRXERR_PACER_NOT_INITIALISED);
    EXPECT_EQ(first->count, kStaleCount);
    EXPECT_EQ(second->count, kStaleCount);
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

TEST_F(PacerBlockIo, MissingFirstBufferReturnsNullPointer) {
    EXPECT_EQ(addBlockIo(nullptr, second, 0), HRXERR_NULL_POINTER);
    EXPECT_EQ(second->count, kStaleCount);
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

TEST_F(PacerBlockIo, NullDeviceOrBoardReturnsNullPointer) {
    EXPECT_EQ(HRXAddPacerBlockIo(nullptr, &board, 1, first, nullptr, 0, 0), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXAddPacerBlockIo(&analogInputs, nullptr, 1, first, nullptr, 0, 0),
              HRXERR_NULL_POINTER);
    EXPECT_EQ(first->count, kStaleCount);
}

TEST_F(PacerBlockIo, FailedEventResetReturns93WithBothCountsCleared) {
    hrx::harness::failCalls(OsCall::ResetEvent, 0, 1, 6);
    EXPECT_EQ(addBlockIo(first, second, 64), HRXERR_FAILED_RESET_OVERLAP);
    EXPECT_EQ(first->count, 0u);
    EXPECT_EQ(second->count, 0u);
    EXPECT_EQ(analogInputs.lastError, 0u);
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(PacerBlockIo, CompletionsAndRefusalsGiveTheirCodes) {
    struct Case {
        const char* what;
        Reply reply;
        int32_t result;
        DWORD lastError;
    };
    // An immediate completion returns the driver's word and leaves lastError at zero. When the
    // request is pending or refused, the system error goes into lastError and also selects the
    // result.
    const Case cases[] = {
        {"at once, success", Reply::word(0), HRX_OK, 0},
        {"at once, driver's word", Reply::word(HRXERR_BLOCKIO_NOT_SUPPORTED),
         HRXERR_BLOCKIO_NOT_SUPPORTED, 0},
        {"pending", Reply::pending(le32(0)), HRX_IO_PENDING, ERROR_IO_PENDING},
        {"not mapped", Reply::refuse(ERROR_GENERIC_NOT_MAPPED), HRXERR_INVALID_IO_DIRECTION,
         ERROR_GENERIC_NOT_MAPPED},
        {"access denied", Reply::refuse(5), HRXERR_ADDPACER_FAILED, 5},
    };
    for (const Case& c : cases) {
        // Without this a case expecting zero would see the error left by the case before it.
        analogInputs.lastError = 0;
        driver.script(c.reply);
        EXPECT_EQ(addBlockIo(first, second, 64), c.result) << c.what;
        EXPECT_EQ(analogInputs.lastError, c.lastError) << c.what;
    }
    // Finishes the request that the "pending" case left outstanding.
    driver.completePending();
}

// The reply word starts as the request's first word, as when one area carried both: a driver
// that writes no reply bytes hands back the action code, not what the record held before.
TEST_F(PacerBlockIo, ReplyWordTheDriverDoesNotWriteIsTheRequestsFirstWord) {
    // This first call leaves 0x5A5A5A5A behind as the previous reply. If the reply word were not
    // set afresh, the second call would return it instead of 0xFFFF.
    driver.script(Reply::now(le32(0x5A5A5A5A)));
    EXPECT_EQ(addBlockIo(first, second, 64), 0x5A5A5A5A);
    driver.script(Reply::now({}));
    EXPECT_EQ(addBlockIo(first, second, 64), 0x0000FFFF);
}

// The call does not wait; the driver's word arrives in the library's reply area of the
// record, whose event the caller waits on.
TEST_F(PacerBlockIo, PendingRequestCompletesOnTheCallersWait) {
    driver.script(Reply::pending(le32(HRX_FINISHED)));
    ASSERT_EQ(addBlockIo(first, second, 64), HRX_IO_PENDING);
    // A zero timeout only polls, so the request is still reported as pending and stays open for
    // the completion below.
    EXPECT_EQ(HRXWait(&analogInputs, 0), HRX_IO_PENDING);
    // Snapshot taken between submission and completion, to show that the late reply changes
    // nothing in the record outside the areas a completion may write.
    const Bytes before = untouchedByCompletion(analogInputs);
    ASSERT_TRUE(driver.completePending());
    // The driver's word HRX_FINISHED is reported by the wait as HRX_OK, while the reply area keeps
    // the word itself.
    EXPECT_EQ(HRXWait(&analogInputs, INFINITE), HRX_OK);
    EXPECT_EQ(replyAreaBytes(analogInputs, 4), le32(HRX_FINISHED));
    EXPECT_EQ(untouchedByCompletion(analogInputs), before);
}

}  // namespace
}  // namespace hrx::test
