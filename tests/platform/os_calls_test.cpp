// The nine OS calls of the POSIX platform: handles, events, the last error, version and clock,
// the device namespace, control requests with every kind of completion, and the wait hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "contract/completion_status.h"
#include "platform/driver.h"
#include "platform/win32_api.h"
#include "support/os_harness.h"

namespace {

using hrx::driver::Answer;
using hrx::driver::PendingId;
using hrx::driver::Request;
using hrx::harness::OsCall;

// Overlapped is the default, so a request answered pending returns at once with ERROR_IO_PENDING
// when the caller passes an OVERLAPPED block. Tests that open with 0 get a handle on which the
// same call blocks until the request ends.
constexpr DWORD kOpenFlags = FILE_FLAG_OVERLAPPED;
constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
const char* const kName = "\\\\.\\PCITST0_0000";

// A driver whose behaviour each test swaps in through function members, while the overrides only
// forward to them or count. The members are not guarded, so replace them only while no other
// thread can be inside the driver.
class TestDriver : public hrx::driver::Driver {
public:
    // Claims the whole output as answered, so a request with no output buffer succeeds with 0
    // bytes returned.
    std::function<Answer(const Request&)> onControl = [](const Request& r) {
        return Answer::done(r.outSize);
    };
    // 0 accepts the open. Any other value refuses it and reaches the caller as its last error.
    DWORD openError = 0;
    // Goes up before openError is returned, so refused opens count too.
    std::atomic<int> opens{0};
    // Follows the last close of a device and not each handle: two shared handles closed one after
    // the other add 1.
    std::atomic<int> closes{0};

    DWORD open(void*) override {
        ++opens;
        return openError;
    }
    void close(void*) override { ++closes; }
    Answer control(const Request& request) override { return onControl(request); }
    // Called only once the driver has been registered with tellWhenCallersWait. It runs on the
    // waiting thread before that thread blocks, so it may complete the awaited request.
    std::function<void(HANDLE)> onWait = [](HANDLE) {};
    void callerWaits(HANDLE event) override { onWait(event); }
};

// Publishes one TestDriver under kName for each test and checks afterwards that the test closed
// what it opened. Tests set the driver's behaviour first, then go through the Win32 calls and look
// at both sides: what the driver saw and what the caller got back.
class Platform : public ::testing::Test {
protected:
    void SetUp() override {
        hrx::harness::resetHarness();
        // Taken after the reset, as the value compared in TearDown is, so that both counts start
        // from the same state.
        baseline_ = hrx::harness::liveHandles();
        // The cookie's address is the device context that comes back as Request::device. A failure
        // here is fatal, so the test body does not run without its device.
        ASSERT_TRUE(hrx::driver::publishDevice(kName, &driver, &cookie));
    }
    void TearDown() override {
        // The driver is a member and dies with the fixture, so the platform has to let go of its
        // pointer first. Withdrawing also ends any request the test left pending.
        hrx::driver::withdrawDriver(&driver);
        // A hook's context may be a local of the test, as HookLog is, and must not be called once
        // the test has returned.
        hrx::harness::setWaitHook(nullptr, nullptr);
        hrx::harness::resetHarness();
        EXPECT_EQ(hrx::harness::liveHandles(), baseline_) << "a test left handles open";
    }

    // Share mode 0 is exclusive, so a second open fails while this handle lives. Pass 3, read and
    // write sharing, to hold several at once. The caller closes the handle, or TearDown reports
    // it.
    HANDLE open(DWORD flags = kOpenFlags, DWORD share = 0) {
        return CreateFileA(kName, kAccess, share, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    // Answers the next requests pending and keeps their ids.
    void answerPending() {
        // Calling pendingId inside the handler is what takes the request over. Answering pending
        // without it makes the request fail. The handler stays in place until a test replaces it.
        driver.onControl = [this](const Request& r) {
            ids.push_back(hrx::driver::pendingId(r));
            return Answer::pending();
        };
    }

    TestDriver driver;
    int cookie = 0;
    // Ids in the order the requests arrived. A test that sends several rounds clears it first, so
    // that the front entry belongs to the current request.
    std::vector<PendingId> ids;
    std::size_t baseline_ = 0;
};

// ---- Handles ---------------------------------------------------------------------------------

TEST_F(Platform, CloseHandleFailsOnNullUnknownAndClosedHandles) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    // Covers null, the invalid value, a handle that was good until its close, and two made-up
    // values, one of them wider than 32 bits.
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, event,
                       reinterpret_cast<HANDLE>(uintptr_t{1}),
                       reinterpret_cast<HANDLE>(uintptr_t{0x123456789})}) {
        EXPECT_FALSE(CloseHandle(bad)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

// Each round closes its two handles before the next begins, so table room is free again, yet the
// 100 values collected must all differ. Otherwise a stale handle could reach a newer object.
TEST_F(Platform, HandlesAreNeverZeroOrInvalidAndNotReusedAfterClose) {
    std::vector<uintptr_t> seen;
    for (int i = 0; i < 50; ++i) {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        HANDLE device = open();
        ASSERT_NE(event, nullptr);
        ASSERT_NE(event, INVALID_HANDLE_VALUE);
        ASSERT_NE(device, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
        seen.push_back(reinterpret_cast<uintptr_t>(event));
        seen.push_back(reinterpret_cast<uintptr_t>(device));
        ASSERT_TRUE(CloseHandle(event));
        ASSERT_TRUE(CloseHandle(device));
    }
    // Sorting puts equal values side by side, so adjacent_find returns end() only when there is no
    // duplicate.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST_F(Platform, AFullTableRefusesNewHandlesUntilOneCloses) {
    std::vector<HANDLE> events;
    // Fills the table with events until creation fails, without assuming its capacity.
    for (;;) {
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!event) break;
        events.push_back(event);
        // Ends the test if the table never refuses, in place of looping until memory runs out.
        ASSERT_LT(events.size(), 1000000u);
    }
    EXPECT_EQ(GetLastError(), 4u);  // ERROR_TOO_MANY_OPEN_FILES
    // A device open fails with the same error, so events and devices draw on one table.
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 4u);
    // Room in the table is settled before the driver is asked. The driver therefore never sees an
    // open that would need undoing for want of a handle.
    EXPECT_EQ(driver.opens, 0);
    // Every handle of a full table still works, the last ones included.
    EXPECT_TRUE(ResetEvent(events.back()));
    // One freed place is enough for the next open, whichever kind of handle gave it up.
    ASSERT_TRUE(CloseHandle(events.back()));
    events.pop_back();
    HANDLE device = open();
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    CloseHandle(device);
    for (HANDLE event : events) ASSERT_TRUE(CloseHandle(event));
}

// Compares with counts taken at the start, because the process may already hold handles. One event
// and one device raise their own counts by 1 each and the total by 2.
TEST_F(Platform, LiveCountsFollowCreatesAndCloses) {
    const std::size_t events = hrx::harness::liveEvents();
    const std::size_t devices = hrx::harness::liveDevices();
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE device = open();
    EXPECT_EQ(hrx::harness::liveEvents(), events + 1);
    EXPECT_EQ(hrx::harness::liveDevices(), devices + 1);
    EXPECT_EQ(hrx::harness::liveHandles(), baseline_ + 2);
    CloseHandle(event);
    CloseHandle(device);
    EXPECT_EQ(hrx::harness::liveEvents(), events);
    EXPECT_EQ(hrx::harness::liveDevices(), devices);
}

// ---- Events ----------------------------------------------------------------------------------

TEST_F(Platform, ManualResetEventStaysSignalledUntilReset) {
    // The second argument asks for manual reset and the third for an event that starts signalled.
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Would hang if the wait before it had consumed the signal, so passing here shows that waits
    // leave a manual-reset event set.
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // A timeout of 1 ms lets the wait really block before it gives up, unlike the poll with 0
    // above.
    EXPECT_EQ(WaitForSingleObject(event, 1), WAIT_TIMEOUT);
    CloseHandle(event);
}

// With manual reset off, the wait that succeeds also clears the event, so the poll after it times
// out. A second INFINITE wait here would never return.
TEST_F(Platform, AutoResetEventIsConsumedByOneWait) {
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST_F(Platform, WaitAndResetFailOnHandlesThatAreNoEvents) {
    HANDLE device = open();
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    // The device handle is live but of the wrong kind, and it fails with the same error as closed
    // and invalid ones.
    for (HANDLE bad : {device, closed, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(ResetEvent(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    CloseHandle(device);
}

TEST_F(Platform, AHandleClosedRightAfterItsUseFailsTheNextOne) {
    // Two of each kind used in turn, then closed one after the other: the older first.
    HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                        CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    // Both handles open the same device, which only works when each of them allows sharing.
    HANDLE devices[2] = {open(kOpenFlags, 3), open(kOpenFlags, 3)};  // shared
    // Uses every handle successfully just before the closes, so that a lookup result remembered
    // from the last use would be caught out below.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ResetEvent(events[i]));
        EXPECT_TRUE(DeviceIoControl(devices[i], 1, nullptr, 0, nullptr, 0, nullptr, nullptr));
    }
    for (int closed = 0; closed < 2; ++closed) {
        ASSERT_TRUE(CloseHandle(events[closed]));
        ASSERT_TRUE(CloseHandle(devices[closed]));
        for (int i = 0; i < 2; ++i) {
            // Handles up to the closed index must fail and later ones must still work. With closed
            // = 0, handle 0 fails and handle 1 succeeds; with closed = 1, both fail.
            EXPECT_EQ(ResetEvent(events[i]), i > closed ? TRUE : FALSE) << closed << i;
            EXPECT_EQ(DeviceIoControl(devices[i], 1, nullptr, 0, nullptr, 0, nullptr, nullptr),
                      i > closed ? TRUE : FALSE)
                << closed << i;
            // Checks the error of the DeviceIoControl call only, as it is the last call that could
            // have set it.
            if (i <= closed) {
                EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
            }
        }
    }
}

TEST_F(Platform, NamedEventsAreNotSupported) {
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Global\\shared"), nullptr);
    // 50 is ERROR_NOT_SUPPORTED. A name is refused openly, because an unnamed event in its place
    // would leave two sharers waiting on different objects.
    EXPECT_EQ(GetLastError(), 50u);
    HANDLE unnamed = CreateEventA(nullptr, TRUE, FALSE, "");
    EXPECT_NE(unnamed, nullptr);
    CloseHandle(unnamed);
}

TEST_F(Platform, LastErrorBelongsToEachThread) {
    // Leaves ERROR_INVALID_HANDLE on this thread. The new thread must start from 0, and its own
    // ERROR_FILE_NOT_FOUND must not replace the value read here after the join.
    EXPECT_FALSE(CloseHandle(nullptr));
    std::thread other([] {
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_EQ(CreateFileA("nothing", kAccess, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    });
    other.join();
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---- Version and clock ----------------------------------------------------------------------

TEST_F(Platform, VersionIsNtTen) {
    OSVERSIONINFOA info;
    // Fills the block with a pattern so that a field left unwritten is noticed. Zeroed memory
    // would let the minor version and the empty service pack string pass by accident.
    std::memset(&info, 0xAB, sizeof info);
    // Must follow the memset, since the call accepts the block only when this field holds the
    // right size.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.dwBuildNumber, 19045u);
    EXPECT_EQ(info.szCSDVersion[0], '\0');
}

TEST_F(Platform, VersionRefusesAWrongStructureSize) {
    OSVERSIONINFOA info{};
    // The accepted size is 148: five DWORDs, 20 bytes, and a string of 128. The list tries none at
    // all, one byte less, one byte more, and the 156 of the extended structure.
    for (DWORD size : {0u, 147u, 149u, 156u}) {
        info.dwOSVersionInfoSize = size;
        EXPECT_FALSE(GetVersionExA(&info));
        // 87 is ERROR_INVALID_PARAMETER.
        EXPECT_EQ(GetLastError(), 87u);
    }
}

uint64_t fileTimeNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

// FILETIME counts units of 100 ns from 1601, and the constant is the start of 1970 on that scale.
// A microsecond is 10 units, so one second after 1970 gives 116444736010000000.
uint64_t wallClockFileTime() {
    const auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return 116444736000000000ull + static_cast<uint64_t>(since1970.count()) * 10;
}

// Brackets the platform's reading between two wall clock readings. These are cut to whole
// microseconds, so a later one may come out up to 9 units below the platform's value, and the
// margin of 10 allows for that.
TEST_F(Platform, SystemTimeFollowsTheWallClock) {
    const uint64_t before = wallClockFileTime();
    const uint64_t now = fileTimeNow();
    const uint64_t after = wallClockFileTime();
    EXPECT_GE(now + 10, before);
    EXPECT_LE(now, after + 10);
}

// A driver's clock lent to the platform is the system time until it is taken back; the time
// then runs on from the clock's last reading.
TEST_F(Platform, ALentClockIsTheSystemTimeUntilTakenBack) {
    // Time stands still until the test changes it, so readings can be compared exactly.
    struct SetClock : hrx::driver::Clock {
        explicit SetClock(uint64_t start) : time(start) {}
        uint64_t fileTimeNow() override { return time.load(); }
        std::atomic<uint64_t> time;
    };
    SetClock first(140000000000000000ull);
    SetClock second(150000000000000000ull);
    hrx::driver::lendClock(&first);
    EXPECT_EQ(fileTimeNow(), 140000000000000000ull);
    // 25 units are 2.5 microseconds. The change shows at once, so the platform asks the lent clock
    // on each call and does not keep an earlier reading.
    first.time += 25;
    EXPECT_EQ(fileTimeNow(), 140000000000000025ull);
    // The platform's own time stays on the wall clock, within a second.
    EXPECT_NEAR(double(hrx::driver::platformFileTime()), double(wallClockFileTime()), 1e7);

    hrx::driver::lendClock(&second);  // a second lend replaces the first
    EXPECT_EQ(fileTimeNow(), 150000000000000000ull);
    hrx::driver::lendClock(nullptr);
    // The second clock stood at a moment in 2076. Falling back to the wall clock would make time
    // jump backwards, so it must continue from that reading. The upper bound allows 60 seconds for
    // the test to get here.
    const uint64_t after = fileTimeNow();
    EXPECT_GE(after, 150000000000000000ull);
    EXPECT_LT(after, 150000000000000000ull + 10000000ull * 60);
}

// ---- The device namespace -------------------------------------------------------------------

TEST_F(Platform, OpeningAnUnpublishedNameFails) {
    // The second name differs from the published one only in letter case, so the lookup is
    // case-sensitive.
    for (const char* name : {"\\\\.\\PCITST0_0001", "\\\\.\\pcitst0_0000", ""}) {
        EXPECT_EQ(CreateFileA(name, kAccess, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
    }
}

// Share mode 0 on the first handle decides alone: a second open fails even when it offers sharing
// itself. Closing the first makes the device free again.
TEST_F(Platform, AnExclusiveOpenRefusesOthersUntilClosed) {
    HANDLE first = open();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(open(kOpenFlags, 3), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    ASSERT_TRUE(CloseHandle(first));
    HANDLE again = open();
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(Platform, SharedOpensCoexistAndTheLastCloseReachesTheDriver) {
    HANDLE first = open(kOpenFlags, 3);
    HANDLE second = open(kOpenFlags, 3);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);  // share mode 0 while others are open
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Two and not three: the sharing check comes before the driver's open, so the refused attempt
    // never reached it.
    EXPECT_EQ(driver.opens, 2);
    CloseHandle(first);
    // The driver is not told while another handle still uses the device.
    EXPECT_EQ(driver.closes, 0);
    CloseHandle(second);
    EXPECT_EQ(driver.closes, 1);
}

TEST_F(Platform, TheDriverMayRefuseAnOpen) {
    driver.openError = 5;
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 5u);
    // The refused open gave back any handle it had claimed.
    EXPECT_EQ(hrx::harness::liveHandles(), baseline_);
    driver.openError = 0;
    HANDLE device = open();  // the refused open did not keep the device
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    CloseHandle(device);
}

TEST_F(Platform, AWithdrawnNameNoLongerOpensButOpenHandlesWork) {
    HANDLE device = open();
    // Publishing a name that is still in use changes nothing and returns false, and so does
    // withdrawing one that is already gone.
    EXPECT_FALSE(hrx::driver::publishDevice(kName, &driver, &cookie));  // already published
    ASSERT_TRUE(hrx::driver::withdrawDevice(kName));
    EXPECT_FALSE(hrx::driver::withdrawDevice(kName));
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Starts at a value the reply cannot have, so the 0 below proves that the count was written.
    DWORD returned = 7;
    // Withdrawing the name only stops new opens. The handle keeps its link to the driver, which is
    // still alive and answers.
    EXPECT_TRUE(DeviceIoControl(device, 1, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(returned, 0u);
    CloseHandle(device);
}

// ---- Control requests -----------------------------------------------------------------------

TEST_F(Platform, RequestsOnHandlesThatAreNoDevicesFail) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The event is a live handle of another kind, which a control request must refuse just like
    // null.
    for (HANDLE bad : {event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        EXPECT_FALSE(DeviceIoControl(bad, 1, nullptr, 0, nullptr, 0, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    CloseHandle(event);
}

TEST_F(Platform, AnImmediateAnswerDeliversTheReplyAndSignalsTheEvent) {
    HANDLE device = open();
    OVERLAPPED overlapped{};
    // Created signalled, so that the poll inside the handler can tell whether the platform reset
    // it before calling the driver.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    uint8_t in[3] = {1, 2, 3};
    uint8_t out[6];
    std::memset(out, 0xAA, sizeof out);
    // These checks run inside the DeviceIoControl call below, while the caller's buffers and
    // OVERLAPPED block are in use.
    driver.onControl = [&](const Request& r) {
        EXPECT_EQ(r.device, &cookie);
        EXPECT_EQ(r.code, 0xB1016404u);
        EXPECT_EQ(r.inSize, 3u);
        EXPECT_NE(r.in, in);  // the platform's copy
        EXPECT_EQ(std::vector<uint8_t>(r.in, r.in + r.inSize), std::vector<uint8_t>({1, 2, 3}));
        EXPECT_EQ(r.outSize, 6u);
        // The driver gets a zeroed staging buffer and never sees the caller's 0xAA bytes.
        EXPECT_EQ(std::vector<uint8_t>(r.out, r.out + 6), std::vector<uint8_t>(6, 0));
        EXPECT_TRUE(r.overlapped);
        EXPECT_EQ(r.event, overlapped.hEvent);
        EXPECT_EQ(WaitForSingleObject(r.event, 0), WAIT_TIMEOUT);  // reset at the start
        r.out[0] = 9;
        r.out[1] = 8;
        r.out[4] = 7;  // beyond the answered bytes: not delivered
        return Answer::done(2);
    };
    DWORD returned = 99;
    EXPECT_TRUE(DeviceIoControl(device, 0xB1016404u, in, 3, out, 6, &returned, &overlapped));
    EXPECT_EQ(returned, 2u);
    // Only the 2 answered bytes are copied back. Indexes 2 to 5 keep the 0xAA fill, even index 4,
    // where the driver wrote 7 into the staging buffer.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6),
              std::vector<uint8_t>({9, 8, 0xAA, 0xAA, 0xAA, 0xAA}));
    // Internal receives the status, 0 for success, and InternalHigh the delivered byte count.
    EXPECT_EQ(overlapped.Internal, 0u);
    EXPECT_EQ(overlapped.InternalHigh, 2u);
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
    CloseHandle(overlapped.hEvent);
    CloseHandle(device);
}

TEST_F(Platform, ADriverThatAnswersInPlaceIsGivenTheCallersOwnBuffers) {
    struct InPlaceDriver : TestDriver {
        // Turns staging off for this driver: what it writes goes straight to the caller's memory,
        // so nothing can hold back bytes beyond its answer.
        bool answersInPlace() const override { return true; }
    } inPlace;
    const char* const name = "\\\\.\\PCITST1_0000";
    ASSERT_TRUE(hrx::driver::publishDevice(name, &inPlace, &cookie));
    HANDLE device = CreateFileA(name, kAccess, 0, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // Small and large alike; a size of 0 gives no buffer, whatever the caller passed.
    for (const DWORD size : {0u, 6u, 300u}) {
        // One extra byte keeps data() non-null even for size 0, so a null pointer in the request
        // must come from the platform.
        std::vector<uint8_t> in(size + 1, 1);
        std::vector<uint8_t> out(size + 1, 0xAA);
        // Refers to the vectors of this round, so it is replaced before each request and must not
        // run after the loop.
        inPlace.onControl = [&](const Request& r) {
            EXPECT_EQ(r.in, size ? in.data() : nullptr);
            EXPECT_EQ(r.out, size ? out.data() : nullptr);
            EXPECT_EQ(WaitForSingleObject(r.event, 0), WAIT_TIMEOUT);  // reset at the start
            if (size) r.out[0] = 9;
            return Answer::done(size ? 1 : 0);
        };
        DWORD returned = 99;
        EXPECT_TRUE(
            DeviceIoControl(device, 1, in.data(), size, out.data(), size, &returned, &overlapped));
        EXPECT_EQ(returned, size ? 1u : 0u);
        EXPECT_EQ(overlapped.InternalHigh, returned);
        EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
        EXPECT_EQ(out[0], size ? 9 : 0xAA);
    }
    CloseHandle(overlapped.hEvent);
    CloseHandle(device);
    // This driver is a local that TearDown does not know of, so it has to be withdrawn before it
    // goes out of scope.
    hrx::driver::withdrawDriver(&inPlace);
}

TEST_F(Platform, AnswersLongerThanTheOutputAreCut) {
    HANDLE device = open(0);
    uint8_t out[2] = {0, 0};
    driver.onControl = [](const Request& r) {
        r.out[0] = 1;
        r.out[1] = 2;
        // Claims 50 bytes for an output of 2. The platform cuts the count to 2, but the driver
        // itself still has to write within outSize.
        return Answer::done(50);
    };
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(device, 1, nullptr, 0, out, 2, &returned, nullptr));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(out[1], 2);
    CloseHandle(device);
}

TEST_F(Platform, LargeRequestsAreStagedWhole) {
    HANDLE device = open(0);
    std::vector<uint8_t> in(5000), out(3000, 0xAA);
    // The cast wraps at 256, so index 37 holds 259 - 256 = 3. The changing pattern reveals a
    // shifted or shortened copy, which a constant fill would hide.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
    driver.onControl = [&](const Request& r) {
        EXPECT_EQ(std::vector<uint8_t>(r.in, r.in + r.inSize), in);
        EXPECT_EQ(std::vector<uint8_t>(r.out, r.out + r.outSize), std::vector<uint8_t>(3000, 0));
        // Stays in bounds because the output of 3000 bytes is shorter than the input of 5000.
        std::memcpy(r.out, r.in, r.outSize);
        return Answer::done(r.outSize);
    };
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(device, 1, in.data(), 5000, out.data(), 3000, &returned, nullptr));
    EXPECT_EQ(returned, 3000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
    CloseHandle(device);
}

TEST_F(Platform, ARefusedRequestReportsTheDriversErrorAndLeavesTheEventReset) {
    HANDLE device = open();
    OVERLAPPED overlapped{};
    // Starts signalled, so the timeout below shows two things: the request reset the event, and
    // the refusal did not set it. A caller must therefore not wait after a refused request.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    driver.onControl = [](const Request&) { return Answer::refused(ERROR_GENERIC_NOT_MAPPED); };
    uint8_t out[4] = {5, 5, 5, 5};
    EXPECT_FALSE(DeviceIoControl(device, 1, nullptr, 0, out, 4, nullptr, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_GENERIC_NOT_MAPPED);
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_TIMEOUT);
    EXPECT_EQ(overlapped.Internal, 0xC00000E6u);  // STATUS_GENERIC_NOT_MAPPED
    // A refusal delivers no bytes, so the caller's buffer keeps its contents.
    EXPECT_EQ(out[0], 5);
    // Without an OVERLAPPED block as well.
    EXPECT_FALSE(DeviceIoControl(device, 1, nullptr, 0, out, 4, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_GENERIC_NOT_MAPPED);
    CloseHandle(overlapped.hEvent);
    CloseHandle(device);
}

TEST_F(Platform, APendingRequestCompletesIntoTheCallersBuffer) {
    HANDLE device = open();
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    answerPending();
    // The platform writes here after DeviceIoControl has returned, so the buffer and the
    // OVERLAPPED block must outlive the pending request.
    uint8_t out[4];
    std::memset(out, 0xAA, sizeof out);
    DWORD returned = 42;
    EXPECT_FALSE(DeviceIoControl(device, 1, nullptr, 0, out, 4, &returned, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_TIMEOUT);
    // As on Windows, while the request is under way.
    EXPECT_EQ(overlapped.Internal, 0x103u);  // STATUS_PENDING
    EXPECT_EQ(overlapped.InternalHigh, 0u);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_NE(ids[0], 0u);

    const uint8_t reply[6] = {1, 2, 3, 4, 5, 6};
    // 1360 is ERROR_GENERIC_NOT_MAPPED. A completion with an error still delivers its 3 bytes and
    // signals the event, and only the status in Internal tells failure from success.
    EXPECT_TRUE(hrx::driver::completeRequest(ids[0], reply, 3, 1360));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>({1, 2, 3, 0xAA}));
    EXPECT_EQ(overlapped.Internal, 0xC00000E6u);  // STATUS_GENERIC_NOT_MAPPED
    EXPECT_EQ(overlapped.InternalHigh, 3u);
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
    // An id is good for one completion. A second attempt returns false and must not touch the
    // caller's memory.
    EXPECT_FALSE(hrx::driver::completeRequest(ids[0], reply, 3, 0));  // completed already

    // A reply longer than the output is cut to it.
    ids.clear();
    // Reuses the same block and event, which works because the new request resets both. Of the 6
    // reply bytes, the 4 that fit are delivered and counted.
    EXPECT_FALSE(DeviceIoControl(device, 1, nullptr, 0, out, 4, &returned, &overlapped));
    EXPECT_TRUE(hrx::driver::completeRequest(ids.at(0), reply, 6, 0));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>({1, 2, 3, 4}));
    EXPECT_EQ(overlapped.InternalHigh, 4u);
    CloseHandle(overlapped.hEvent);
    CloseHandle(device);
}

TEST_F(Platform, ACompletionFromAnotherThreadWakesTheWaitingCaller) {
    HANDLE device = open();
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    answerPending();
    uint32_t out = 0;
    ASSERT_FALSE(DeviceIoControl(device, 1, nullptr, 0, &out, 4, nullptr, &overlapped));
    // Copied out before the thread starts, so the completer does not share the ids vector with
    // this thread.
    const PendingId id = ids.at(0);
    std::thread completer([id] {
        const uint32_t reply = 0xDEADBEEF;
        EXPECT_TRUE(hrx::driver::completeRequest(id, &reply, 4, 0));
    });
    // The reply must be in place before the event is signalled, as out is read right after the
    // wait and before the join.
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(out, 0xDEADBEEFu);
    completer.join();
    CloseHandle(overlapped.hEvent);
    CloseHandle(device);
}

TEST_F(Platform, ASynchronousRequestWaitsForItsCompletion) {
    // Three ways to make a call that waits: an overlapped handle without a block, a plain handle
    // with a block, and a plain handle without one. The last also ends in an error, 31, to show
    // that it becomes the call's own last error.
    struct Case {
        DWORD flags;
        bool withOverlapped;
        DWORD error;
    } cases[] = {{kOpenFlags, false, 0}, {0, true, 0}, {0, false, 31}};
    for (const Case& c : cases) {
        HANDLE device = open(c.flags);
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::atomic<PendingId> id{0};
        // Hands the id to the completer through an atomic. 0 means no request yet, since a request
        // taken over has a non-zero id.
        driver.onControl = [&](const Request& r) {
            id = hrx::driver::pendingId(r);
            return Answer::pending();
        };
        // The calling thread is blocked inside DeviceIoControl, so another thread has to complete
        // the request.
        std::thread completer([&] {
            while (id.load() == 0) std::this_thread::yield();
            const uint16_t reply = 0x1234;
            EXPECT_TRUE(hrx::driver::completeRequest(id.load(), &reply, 2, c.error));
        });
        uint16_t out = 0;
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(device, 1, nullptr, 0, &out, 2, &returned,
                                        c.withOverlapped ? &overlapped : nullptr);
        completer.join();
        EXPECT_EQ(ok, c.error == 0 ? TRUE : FALSE);
        if (!ok) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        // Holds for the failing case too: the reply bytes and their count are delivered along with
        // the error.
        EXPECT_EQ(out, 0x1234);
        EXPECT_EQ(returned, 2u);
        if (c.withOverlapped) {
            EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
        }
        CloseHandle(overlapped.hEvent);
        CloseHandle(device);
    }
}

TEST_F(Platform, ARequestCompletedWhileTheDriverAnswersIsNotLost) {
    HANDLE device = open(0);
    // Completes the request before the handler has even answered pending. The platform must
    // remember this, or the call would wait for a completion that has already happened.
    driver.onControl = [](const Request& r) {
        const uint8_t reply = 77;
        EXPECT_TRUE(hrx::driver::completeRequest(hrx::driver::pendingId(r), &reply, 1, 0));
        return Answer::pending();
    };
    uint8_t out = 0;
    EXPECT_TRUE(DeviceIoControl(device, 1, nullptr, 0, &out, 1, nullptr, nullptr));
    EXPECT_EQ(out, 77);
    CloseHandle(device);
}

// A caller waiting on the event learns of the end, as on Windows, where the close cancels the
// device's requests.
TEST_F(Platform, ClosingTheDeviceCancelsItsPendingRequests) {
    HANDLE device = open();
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    answerPending();
    uint8_t out[2] = {0xAA, 0xAA};
    ASSERT_FALSE(DeviceIoControl(device, 1, nullptr, 0, out, 2, nullptr, &overlapped));
    // The close itself ends the request, so the event is already signalled when it returns and the
    // poll with 0 below is enough.
    ASSERT_TRUE(CloseHandle(device));
    EXPECT_EQ(driver.closes, 1);
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(overlapped.Internal, 0xC0000120u);  // STATUS_CANCELLED
    EXPECT_EQ(overlapped.InternalHigh, 0u);
    const uint8_t reply[2] = {1, 2};
    // The id died with the close, so a late completion is turned away and the caller may release
    // its buffer once CloseHandle has returned.
    EXPECT_FALSE(hrx::driver::completeRequest(ids.at(0), reply, 2, 0));
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(overlapped.Internal, 0xC0000120u);
    CloseHandle(overlapped.hEvent);
}

// A driver that goes away leaves no caller waiting for ever.
TEST_F(Platform, AWithdrawnDriversPendingRequestsEndAsItsDeviceGone) {
    // A separate driver, so that it can be withdrawn in mid-request while the fixture's own stays
    // published.
    TestDriver other;
    ASSERT_TRUE(hrx::driver::publishDevice("\\\\.\\GONE", &other, nullptr));
    HANDLE device =
        CreateFileA("\\\\.\\GONE", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    other.onControl = [](const Request& r) {
        // The id is dropped on purpose: taking the request over makes pending valid, and nobody
        // can complete it, so only the withdrawal can end it.
        hrx::driver::pendingId(r);
        return Answer::pending();
    };
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_FALSE(DeviceIoControl(device, 1, nullptr, 0, nullptr, 0, nullptr, &overlapped));
    hrx::driver::withdrawDriver(&other);
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(hrx::contract::osErrorOfStatus(static_cast<uint32_t>(overlapped.Internal)),
              ERROR_DEV_NOT_EXIST);
    CloseHandle(overlapped.hEvent);
    // Withdrawing the driver ends its requests but leaves the handle open, so the test still has
    // to close it.
    CloseHandle(device);
}

TEST_F(Platform, ClosingTheDeviceReleasesACallerBlockedOnIt) {
    HANDLE device = open(0);
    std::atomic<bool> pending{false};
    driver.onControl = [&](const Request& r) {
        hrx::driver::pendingId(r);
        // Set before the handler returns, so the close may come just before the caller blocks or
        // while it is blocked. Either way the call must end with 995.
        pending = true;
        return Answer::pending();
    };
    std::thread closer([&] {
        while (!pending.load()) std::this_thread::yield();
        EXPECT_TRUE(CloseHandle(device));
    });
    EXPECT_FALSE(DeviceIoControl(device, 1, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), 995u);  // ERROR_OPERATION_ABORTED
    closer.join();
}

TEST_F(Platform, ACompletionAfterTheEventWasClosedWritesTheReplyOnly) {
    HANDLE device = open();
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    answerPending();
    uint8_t out = 0;
    ASSERT_FALSE(DeviceIoControl(device, 1, nullptr, 0, &out, 1, nullptr, &overlapped));
    CloseHandle(overlapped.hEvent);
    // Created after the close, so it could take the place of the old event. The completion must
    // not signal it by mistake.
    HANDLE other = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const uint8_t reply = 3;
    EXPECT_TRUE(hrx::driver::completeRequest(ids.at(0), &reply, 1, 0));
    EXPECT_EQ(out, 3);
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);  // no signal on another event
    CloseHandle(other);
    CloseHandle(device);
}

// Runs 200 rounds of a completion against a close, where either may win. If the completion wins,
// the whole reply is there; if the close wins, out stays 0 and is never written again.
TEST_F(Platform, CompletionsRacingWithClosesWriteOnlyBeforeTheClose) {
    answerPending();
    for (int round = 0; round < 200; ++round) {
        HANDLE device = open();
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        uint32_t out = 0;
        ids.clear();
        ASSERT_FALSE(DeviceIoControl(device, 1, nullptr, 0, &out, 4, nullptr, &overlapped));
        const PendingId id = ids.at(0);
        std::atomic<bool> completed{false};
        std::thread completer([&] {
            const uint32_t reply = 0x5A5A5A5A;
            completed = hrx::driver::completeRequest(id, &reply, 4, 0);
        });
        // Odd rounds also close the event during the race, so that the completion may find it
        // gone. Even rounds keep it until the end.
        if (round % 2) CloseHandle(overlapped.hEvent);
        CloseHandle(device);
        const uint32_t seen = out;  // once closed, nothing writes here any more
        completer.join();
        EXPECT_EQ(out, seen);
        // Read after the join, so the result is final. It also rules out a completion that reports
        // success without writing, or failure after writing.
        EXPECT_EQ(out, completed ? 0x5A5A5A5Au : 0u);
        if (round % 2 == 0) CloseHandle(overlapped.hEvent);
    }
}

TEST_F(Platform, PendingWithoutTakingTheRequestOverIsRefused) {
    HANDLE device = open();
    driver.onControl = [](const Request&) { return Answer::pending(); };
    EXPECT_FALSE(DeviceIoControl(device, 1, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), 1u);  // ERROR_INVALID_FUNCTION: it could never complete
    // A request that did not come from the platform has nothing to take over, so it yields 0,
    // which completeRequest refuses in turn.
    Request outside{};
    EXPECT_EQ(hrx::driver::pendingId(outside), 0u);
    EXPECT_FALSE(hrx::driver::completeRequest(0, nullptr, 0, 0));
    CloseHandle(device);
}

// Taking an id does not oblige the driver to answer pending. An immediate answer ends the request
// and makes the id worthless, so a late completion cannot write into a finished call's buffers.
TEST_F(Platform, ATakenRequestAnsweredAtOnceCannotBeCompletedLater) {
    HANDLE device = open();
    driver.onControl = [this](const Request& r) {
        ids.push_back(hrx::driver::pendingId(r));
        return Answer::done(0);
    };
    EXPECT_TRUE(DeviceIoControl(device, 1, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(hrx::driver::completeRequest(ids.at(0), nullptr, 0, 0));
    CloseHandle(device);
}

// ---- The wait hook ---------------------------------------------------------------------------

struct HookLog {
    std::vector<HANDLE> handles;
    // 0 means that there is nothing to complete.
    PendingId completeOnWait = 0;
};

// A hook that logs each wait and can end the awaited request on the waiting thread itself. The
// context has to be a HookLog that lives as long as the hook is set.
void recordWait(HANDLE handle, void* context) {
    auto* log = static_cast<HookLog*>(context);
    log->handles.push_back(handle);
    if (log->completeOnWait) {
        hrx::driver::completeRequest(log->completeOnWait, nullptr, 0, 0);
        // Cleared so that later waits only log and do not try the used id again.
        log->completeOnWait = 0;
    }
}

TEST_F(Platform, TheWaitHookRunsBeforeEveryWaitBlocks) {
    HANDLE device = open();
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    answerPending();
    ASSERT_FALSE(DeviceIoControl(device, 1, nullptr, 0, nullptr, 0, nullptr, &overlapped));
    HookLog log;
    log.completeOnWait = ids.at(0);
    hrx::harness::setWaitHook(&recordWait, &log);
    // Nobody else completes the request, so this would hang if the hook ran only after the wait
    // had begun to block.
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, INFINITE), WAIT_OBJECT_0);
    // The hook comes before the handle is checked, so even a wait that fails on null is logged.
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(log.handles, std::vector<HANDLE>({overlapped.hEvent, nullptr}));
    hrx::harness::setWaitHook(nullptr, nullptr);
    WaitForSingleObject(overlapped.hEvent, 0);
    EXPECT_EQ(log.handles.size(), 2u);
    CloseHandle(overlapped.hEvent);
    CloseHandle(device);
}

// Each driver asks for itself to be told of waits: one that stops asking leaves the others told,
// and a driver told of a wait can complete the request waited for before the caller blocks.
TEST_F(Platform, EveryDriverThatAskedIsToldOfWaitsBeforeTheyBlock) {
    // Never published: a driver can ask to be told of waits without having a device.
    TestDriver other;
    std::vector<HANDLE> toldFirst, toldOther;
    PendingId completeOnWait = 0;
    // Completes the pending request on the first wait, then clears the id so that the second wait
    // is only recorded.
    driver.onWait = [&](HANDLE event) {
        toldFirst.push_back(event);
        if (completeOnWait) hrx::driver::completeRequest(completeOnWait, nullptr, 0, 0);
        completeOnWait = 0;
    };
    other.onWait = [&](HANDLE event) { toldOther.push_back(event); };

    HANDLE device = open();
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    answerPending();
    ASSERT_FALSE(DeviceIoControl(device, 1, nullptr, 0, nullptr, 0, nullptr, &overlapped));
    completeOnWait = ids.at(0);
    hrx::driver::tellWhenCallersWait(&driver, true);
    hrx::driver::tellWhenCallersWait(&other, true);
    hrx::driver::tellWhenCallersWait(&other, true);  // asking twice is asking once
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    // One entry per wait for each driver. Had the repeated registration counted twice, toldOther
    // would hold four.
    const std::vector<HANDLE> both = {overlapped.hEvent, nullptr};
    EXPECT_EQ(toldFirst, both);
    EXPECT_EQ(toldOther, both);

    hrx::driver::tellWhenCallersWait(&driver, false);
    WaitForSingleObject(overlapped.hEvent, 0);
    EXPECT_EQ(toldFirst.size(), 2u);
    // Two waits came before and one after the first driver stopped asking, so this one has 3 while
    // the other stays at 2.
    EXPECT_EQ(toldOther.size(), 3u);
    // Also needed for lifetime: this local is unknown to TearDown, and the platform must not keep
    // a pointer to it once the test returns.
    hrx::driver::withdrawDriver(&other);  // a driver that goes away is told no more
    WaitForSingleObject(overlapped.hEvent, 0);
    EXPECT_EQ(toldOther.size(), 3u);
    CloseHandle(overlapped.hEvent);
    CloseHandle(device);
}

}  // namespace
