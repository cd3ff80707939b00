// The overlapped request every family uses: completions at once, pending, refused and mapped,
// with what each leaves in lastError.
#include <gtest/gtest.h>

#include <cstring>

#include "base/request.h"
#include "contract/little_endian.h"
#include "hrxdll32.h"
#include "support/os_harness.h"
#include "support/scripted_driver.h"

namespace {

using hrx::RequestOutcome;
using hrx::RequestRules;
using hrx::harness::OsCall;
using hrx::test::Bytes;
using hrx::test::Reply;
using hrx::test::ScriptedDriver;

// Without kWaits a pending request goes straight back to the caller as HRX_IO_PENDING. 59 is the
// status for a refusal, except that kMapsNotMapped turns error 1360 into
// HRXERR_INVALID_IO_DIRECTION.
constexpr RequestRules kNoWait =
    hrx::requestRules(0xB1012408u, 59, hrx::kMapsNotMapped | hrx::kResetsEvent);
// Here the request waits out a pending completion itself. It has no kMapsNotMapped, so even 1360
// gives 118, and kStoresWaitError lets a failed wait replace the 997 in lastError.
constexpr RequestRules kWaits =
    hrx::requestRules(0xB1012434u, 118, hrx::kWaits | hrx::kResetsEvent | hrx::kStoresWaitError);

class OverlappedRequest : public ::testing::Test {
protected:
    // The board and the device path are published before HRXGetBoardId and HRXOpen, which have to
    // find them.
    void SetUp() override {
        hrx::harness::resetHarness();
        driver.publishBoard("ADC", 0);
        driver.publish("\\\\.\\PCIADC0_AI00");
        std::memset(&board, 0, sizeof board);
        ASSERT_EQ(HRXGetBoardId(&board, 19, 0), HRX_OK);
        std::memset(&device, 0, sizeof device);
        HRXInitHandle(&device);
        ASSERT_EQ(HRXOpen(&device, &board, 3, 0, 0), HRX_OK);
        // No scripted error uses 4242, so finding it later proves that a request left lastError
        // alone.
        device.lastError = 4242;
        // Forgets what identifying and opening sent, so that lastRequest() and requestCount()
        // speak of the test's own requests.
        driver.clearRequests();
    }
    void TearDown() override {
        HRXClose(&device);
        HRXReleaseBoardId(&board);
        hrx::harness::resetHarness();
    }

    RequestOutcome send(const RequestRules& rules) {
        const uint8_t request[3] = {1, 2, 3};
        // The 0xEE fill shows which reply bytes the driver wrote and which it left.
        std::memset(reply, 0xEE, sizeof reply);
        return hrx::sendOverlapped(device, rules, request, sizeof request, reply, sizeof reply);
    }

    ScriptedDriver driver;
    HRXBOARDID board;
    HRXDEVICE device;
    // A member and not a local of send(), because a pending request writes here after send() has
    // returned.
    uint8_t reply[4];
};

TEST_F(OverlappedRequest, ImmediateCompletionLeavesTheReplyInPlace) {
    driver.script(Reply::now({9, 8, 7, 6}));
    const RequestOutcome outcome = send(kNoWait);
    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.immediate);
    // The reply is read with its lowest byte first: 9, 8, 7, 6 gives 0x06070809.
    EXPECT_EQ(hrx::contract::readLe32(reply), 0x06070809u);
    EXPECT_EQ(device.lastError, 4242u);
    const auto request = driver.lastRequest();
    EXPECT_EQ(request.code, kNoWait.code);
    EXPECT_EQ(request.input, (Bytes{1, 2, 3}));
    EXPECT_EQ(request.outputSize, 4u);
    EXPECT_TRUE(request.overlapped);
    EXPECT_EQ(HRXWait(&device, 0), HRX_OK) << "the event is signalled";
}

TEST_F(OverlappedRequest, AShortReplyLeavesTheRestAsItWas) {
    driver.script(Reply::now({1}));
    EXPECT_TRUE(send(kNoWait).completed);
    // Only the lowest byte was written, with 1; the other three still hold the 0xEE from send().
    EXPECT_EQ(hrx::contract::readLe32(reply), 0xEEEEEE01u);
}

TEST_F(OverlappedRequest, RefusalsGiveTheMappedOrOwnCode) {
    const struct {
        RequestRules rules;
        DWORD error;
        int32_t status;
    } cases[] = {
        {kNoWait, 1360, HRXERR_INVALID_IO_DIRECTION},
        {kNoWait, 5, 59},
        {kNoWait, 87, 59},
        {kWaits, 1360, 118},  // this operation does not map 1360
        {kWaits, 31, 118},
    };
    for (const auto& c : cases) {
        driver.script(Reply::refuse(c.error));
        const RequestOutcome outcome = send(c.rules);
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(outcome.status, c.status) << c.error;
        // lastError keeps the raw system error even where the status is a mapped one.
        EXPECT_EQ(device.lastError, c.error);
    }
}

TEST_F(OverlappedRequest, PendingIsReturnedOrWaitedFor) {
    driver.script(Reply::pending({5, 0, 0, 0}));
    RequestOutcome outcome = send(kNoWait);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.status, HRX_IO_PENDING);
    EXPECT_EQ(device.lastError, 997u);
    EXPECT_EQ(HRXWait(&device, 0), HRX_IO_PENDING);
    // Completing fills the reply and signals the event, so the same zero-timeout HRXWait turns
    // from HRX_IO_PENDING to HRX_OK.
    ASSERT_TRUE(driver.completePending());
    EXPECT_EQ(HRXWait(&device, 0), HRX_OK);
    EXPECT_EQ(reply[0], 5);

    driver.script(Reply::pendingUntilWait({7, 0, 0, 0}));
    outcome = send(kWaits);
    EXPECT_TRUE(outcome.completed);
    EXPECT_FALSE(outcome.immediate);
    EXPECT_EQ(reply[0], 7);
    // The 997 from the pending answer stays in lastError although the request succeeded in the
    // end.
    EXPECT_EQ(device.lastError, 997u);
}

TEST_F(OverlappedRequest, AFailedWaitStoresTheWaitsErrorWhereTheOperationSaysSo) {
    for (bool stores : {true, false}) {
        RequestRules rules = kWaits;
        if (!stores) rules.flags &= ~hrx::kStoresWaitError;
        driver.script(Reply::pending());
        hrx::harness::failCalls(OsCall::WaitForSingleObject, 0, 1, 6);
        const RequestOutcome outcome = send(rules);
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(outcome.status, HRXERR_WAIT_FAILED);
        EXPECT_EQ(device.lastError, stores ? 6u : 997u);
        // The failed wait leaves the request outstanding, so it is completed here before the next
        // round scripts another.
        ASSERT_TRUE(driver.completePending());
    }
}

TEST_F(OverlappedRequest, AFailedResetSendsNothing) {
    // False has to come first: the round that stores the error leaves 6 in lastError, and the
    // other expects the 4242 from SetUp().
    for (bool stores : {false, true}) {
        RequestRules rules = kNoWait;
        if (stores) rules.flags |= hrx::kStoresResetError;
        hrx::harness::failCalls(OsCall::ResetEvent, 0, 1, 6);
        const RequestOutcome outcome = send(rules);
        EXPECT_EQ(outcome.status, HRXERR_FAILED_RESET_OVERLAP);
        EXPECT_EQ(device.lastError, stores ? 6u : 4242u);
        EXPECT_EQ(driver.requestCount(), 0u);
    }
}

TEST_F(OverlappedRequest, WithoutItsOwnResetNoResetIsMade) {
    RequestRules rules = kNoWait;
    rules.flags &= ~hrx::kResetsEvent;
    // Identifying and opening may have made resets already, so the count is compared with this one
    // and not with zero.
    const auto resets = hrx::harness::callCount(OsCall::ResetEvent);
    EXPECT_TRUE(send(rules).completed);
    EXPECT_EQ(hrx::harness::callCount(OsCall::ResetEvent), resets);
}

}  // namespace
