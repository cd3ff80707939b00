// The harness of the OS calls: the calls made through the platform's table are counted, fail
// as a test asks, report the platform a test asks for, and see the clock a test sets.
#include "support/os_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/driver.h"
#include "platform/os_calls.h"

namespace {

namespace os = hrx::os;
using hrx::driver::Answer;
using hrx::driver::Request;
using hrx::harness::OsCall;

// Exercises the harness from the caller's side: a test arms a fault, a platform or a clock, makes
// calls through the os:: functions, then compares results, last error and counts. The fixture
// publishes one in-process driver under a fixed device name, so opens and control requests have
// something to reach. Faults, counts and the clock are shared state that outlives a call, so SetUp
// resets the harness before a test and TearDown resets it again before checking for open handles.
constexpr DWORD kOpenFlags = FILE_FLAG_OVERLAPPED;
const char* const kName = "\\\\.\\PCITST0_0001";

class TestDriver : public hrx::driver::Driver {
public:
    // By default a request succeeds with its whole output size reported. A test may assign its own
    // handler; one that captures the test's locals by reference must not be called after the test
    // body has ended.
    std::function<Answer(const Request&)> onControl = [](const Request& r) {
        return Answer::done(r.outSize);
    };
    Answer control(const Request& request) override { return onControl(request); }
};

class OsHarness : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before anything else, so no fault or clock set earlier can affect the handle
        // baseline or the publishing below.
        hrx::harness::resetHarness();
        baseline_ = hrx::harness::liveHandles();
        // The cookie is null because this driver serves a single name and has no need to tell
        // devices apart.
        ASSERT_TRUE(hrx::driver::publishDevice(kName, &driver, nullptr));
    }
    void TearDown() override {
        // The platform was given a raw pointer to a member of this fixture, so it must let go of
        // it before the fixture is destroyed.
        hrx::driver::withdrawDriver(&driver);
        hrx::harness::resetHarness();
        EXPECT_EQ(hrx::harness::liveHandles(), baseline_) << "a test left handles open";
    }

    // Opens through the table, so the call is counted and takes any armed CreateFileA fault. The
    // caller owns the handle and must close it, or TearDown reports it as left open.
    HANDLE open(DWORD flags = kOpenFlags, DWORD share = 0) {
        return os::createFile(kName, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                              flags, nullptr);
    }

    TestDriver driver;
    std::size_t baseline_ = 0;
};

uint64_t fileTimeNow() {
    FILETIME now;
    os::getSystemTimeAsFileTime(&now);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // For example, 130000000000000000 arrives as high 30267983 and low 2899116032.
    return (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

uint64_t wallClockFileTime() {
    const auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // FILETIME counts 100 ns ticks, ten to a microsecond, and the constant is its value at the
    // start of 1970. One second later the result is 116444736010000000. The time comes from
    // std::chrono, not the table, so a clock set in the harness does not move it.
    return 116444736000000000ull + static_cast<uint64_t>(since1970.count()) * 10;
}

TEST_F(OsHarness, SetPlatformChangesWhatTheVersionReports) {
    OSVERSIONINFOA info{};
    // The caller must fill in the structure's size before the call; the Windows API identifies the
    // structure by it.
    info.dwOSVersionInfoSize = sizeof info;
    hrx::harness::setPlatform(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    ASSERT_TRUE(os::getVersionEx(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(info.dwMajorVersion, 4u);
    EXPECT_EQ(info.dwMinorVersion, 10u);
    EXPECT_EQ(info.dwBuildNumber, 19045u);  // the platform's own
    hrx::harness::resetHarness();
    // The same structure is used again, so the second call must overwrite the values of the
    // pretended platform.
    ASSERT_TRUE(os::getVersionEx(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 10u);
}

// Calls made by their global names do not go through the table: the harness sees none of them.
TEST_F(OsHarness, OnlyCallsThroughTheTableAreCountedAndFaulted) {
    // Skip no call, fail one, with error 8. The direct call below must leave this fault unspent,
    // so that the first call through the table is the one to take it.
    hrx::harness::failCalls(OsCall::CreateEventA, 0, 1, 8);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
    EXPECT_EQ(os::createEvent(nullptr, TRUE, FALSE, nullptr), nullptr);
    EXPECT_EQ(hrx::harness::callCount(OsCall::CreateEventA), 1u);
    CloseHandle(event);
}

TEST_F(OsHarness, ClockCanBeSetFrozenAndAdvanced) {
    // Frozen before it is set, so that two readings in a row must be equal.
    hrx::harness::freezeClock(true);
    hrx::harness::setClock(130000000000000000ull);
    EXPECT_EQ(fileTimeNow(), 130000000000000000ull);
    EXPECT_EQ(fileTimeNow(), 130000000000000000ull);
    // The step is in 100 ns ticks and may be negative: 5 back from 130000000000000000 ends in
    // ...99995, and 10005 forward from there gives 130000000000010000.
    hrx::harness::advanceClock(-5);
    EXPECT_EQ(hrx::harness::clockNow(), 129999999999999995ull);
    hrx::harness::advanceClock(10005);
    EXPECT_EQ(fileTimeNow(), 130000000000010000ull);
    hrx::harness::freezeClock(false);
    const uint64_t running = fileTimeNow();
    EXPECT_GE(running, 130000000000010000ull);
    // 10000000 ticks are one second, so this allows the test a minute between releasing the clock
    // and reading it.
    EXPECT_LT(running, 130000000000010000ull + 10000000ull * 60);  // runs on from there
    hrx::harness::resetHarness();
    // The two clocks are read one after the other, so a second of slack covers the gap between
    // them.
    EXPECT_GT(fileTimeNow(), wallClockFileTime() - 10000000ull);
}

TEST_F(OsHarness, EachServiceFailsAsToldWhenFaulted) {
    HANDLE device = open();
    // Manual-reset and already signalled, so a later wait with no timeout shows whether a reset
    // took effect.
    HANDLE event = os::createEvent(nullptr, TRUE, TRUE, nullptr);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    int controlsReached = 0;
    // Counts the requests that get as far as the driver: a faulted control call must fail before
    // it does.
    driver.onControl = [&](const Request&) {
        ++controlsReached;
        return Answer::done(0);
    };
    const DWORD error = 4242;

    hrx::harness::failCalls(OsCall::CreateFileA, 0, 1, error);
    EXPECT_EQ(open(kOpenFlags, 3), INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::getLastError(), error);

    hrx::harness::failCalls(OsCall::DeviceIoControl, 0, 1, error);
    EXPECT_FALSE(os::deviceIoControl(device, 1, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(os::getLastError(), error);
    EXPECT_EQ(controlsReached, 0);

    hrx::harness::failCalls(OsCall::CreateEventA, 0, 1, error);
    EXPECT_EQ(os::createEvent(nullptr, TRUE, FALSE, nullptr), nullptr);
    EXPECT_EQ(os::getLastError(), error);

    hrx::harness::failCalls(OsCall::ResetEvent, 0, 1, error);
    EXPECT_FALSE(os::resetEvent(event));
    EXPECT_EQ(os::getLastError(), error);
    EXPECT_EQ(os::waitForSingleObject(event, 0), WAIT_OBJECT_0);  // not reset

    hrx::harness::failCalls(OsCall::WaitForSingleObject, 0, 1, error);
    EXPECT_EQ(os::waitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(os::getLastError(), error);

    hrx::harness::failCalls(OsCall::GetVersionExA, 0, 1, error);
    EXPECT_FALSE(os::getVersionEx(&info));
    EXPECT_EQ(os::getLastError(), error);

    // Closing a null handle leaves ERROR_INVALID_HANDLE as the thread's last error. The fault then
    // replaces one reading of it, and the next reading must still find it.
    os::closeHandle(nullptr);
    hrx::harness::failCalls(OsCall::GetLastError, 0, 1, error);
    EXPECT_EQ(os::getLastError(), error);
    EXPECT_EQ(os::getLastError(), ERROR_INVALID_HANDLE);  // the thread's own was kept

    hrx::harness::freezeClock(true);
    const uint64_t before = fileTimeNow();
    hrx::harness::advanceClock(1000);
    // This service returns nothing, so its failure can show only as a stale time: the faulted call
    // ignores the 1000 ticks just added and the call after it sees them.
    hrx::harness::failCalls(OsCall::GetSystemTimeAsFileTime, 0, 1, error);
    EXPECT_EQ(fileTimeNow(), before);  // repeats the last time
    EXPECT_EQ(fileTimeNow(), before + 1000);

    // A failing close still closes.
    hrx::harness::failCalls(OsCall::CloseHandle, 0, 1, error);
    // Taken before the faulted close, to show that the handle goes away although the call reports
    // failure. The second close then fails on the handle itself, as the single fault is spent.
    const std::size_t live = hrx::harness::liveHandles();
    EXPECT_FALSE(os::closeHandle(event));
    EXPECT_EQ(os::getLastError(), error);
    EXPECT_EQ(hrx::harness::liveHandles(), live - 1);
    EXPECT_FALSE(os::closeHandle(event));
    EXPECT_EQ(os::getLastError(), ERROR_INVALID_HANDLE);

    // Every call works again.
    EXPECT_TRUE(os::deviceIoControl(device, 1, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(controlsReached, 1);
    EXPECT_TRUE(os::getVersionEx(&info));
    os::closeHandle(device);
}

TEST_F(OsHarness, FaultsSkipAndRepeatAsAsked) {
    // Skip one, then fail two: call 1 succeeds, calls 2 and 3 return null, and call 4 succeeds
    // again.
    hrx::harness::failCalls(OsCall::CreateEventA, 1, 2, 8);
    std::vector<bool> created;
    for (int i = 0; i < 4; ++i) {
        HANDLE event = os::createEvent(nullptr, TRUE, FALSE, nullptr);
        created.push_back(event != nullptr);
        if (event) os::closeHandle(event);
    }
    EXPECT_EQ(created, std::vector<bool>({true, false, false, true}));
}

TEST_F(OsHarness, AFaultWithoutEndLastsUntilReset) {
    // With this count the fault cannot run out within a test, so only the reset ends it.
    hrx::harness::failCalls(OsCall::GetVersionExA, 0, UINT64_MAX, 9);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(os::getVersionEx(&info));
    hrx::harness::resetHarness();
    EXPECT_TRUE(os::getVersionEx(&info));
}

TEST_F(OsHarness, TheNthCallAcrossServicesFails) {
    // The number runs over calls to all services together. Reading the last error is itself a
    // call, number 4 here, so adding one earlier would move the fault to another service.
    hrx::harness::failNthCall(3, 77);
    HANDLE event = os::createEvent(nullptr, TRUE, FALSE, nullptr);  // 1
    EXPECT_TRUE(os::resetEvent(event));                             // 2
    EXPECT_EQ(os::waitForSingleObject(event, 0), WAIT_FAILED);      // 3
    EXPECT_EQ(os::getLastError(), 77u);                             // 4
    EXPECT_TRUE(os::closeHandle(event));                            // 5
}

TEST_F(OsHarness, FiredFaultsNameTheServiceAndTheCallThatFailed) {
    hrx::harness::failNthCall(2, 77);
    // Both kinds of fault are armed together: the second call fails by its number, and the first
    // close by its service.
    hrx::harness::failCalls(OsCall::CloseHandle, 0, 1, 5);
    HANDLE event = os::createEvent(nullptr, TRUE, FALSE, nullptr);  // 1
    EXPECT_FALSE(os::resetEvent(event));                            // 2
    EXPECT_FALSE(os::closeHandle(event));                           // 3
    const auto fired = hrx::harness::firedFaults();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].osCall, OsCall::ResetEvent);
    EXPECT_EQ(fired[0].call, 2u);
    EXPECT_EQ(fired[1].osCall, OsCall::CloseHandle);
    // This is the position among all calls, not among closes: it is the first CloseHandle but the
    // third call.
    EXPECT_EQ(fired[1].call, 3u);
    hrx::harness::resetHarness();
    EXPECT_TRUE(hrx::harness::firedFaults().empty());
}

TEST_F(OsHarness, CallsAreCountedPerServiceFailuresIncluded) {
    hrx::harness::failCalls(OsCall::ResetEvent, 0, 1, 5);
    HANDLE event = os::createEvent(nullptr, TRUE, FALSE, nullptr);
    os::resetEvent(event);
    os::resetEvent(event);
    os::resetEvent(nullptr);
    os::closeHandle(event);
    EXPECT_EQ(hrx::harness::callCount(OsCall::CreateEventA), 1u);
    EXPECT_EQ(hrx::harness::callCount(OsCall::ResetEvent), 3u);
    EXPECT_EQ(hrx::harness::callCount(OsCall::CloseHandle), 1u);
    EXPECT_EQ(hrx::harness::callCount(OsCall::DeviceIoControl), 0u);
    // One create, three resets and one close. The faulted reset and the one on a null handle count
    // like the reset that worked.
    EXPECT_EQ(hrx::harness::totalCalls(), 5u);
    hrx::harness::resetHarness();
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
    EXPECT_EQ(hrx::harness::callCount(OsCall::ResetEvent), 0u);
}

}  // namespace
