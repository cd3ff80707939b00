// The device-handle and board-identity operations as any implementation of the nine OS
// services sees them: this test links the core against a recording stand-in of its own (not the
// POSIX platform), so every call, its arguments and its order are visible, and each service's
// answer is set by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/request.h"
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/win32_api.h"

namespace {

// What the stand-in answers().
struct Answers {
    // The defaults describe a supported system on which the services succeed, so a test sets only
    // what should differ.
    BOOL versionOk = TRUE;
    DWORD platformId = 2, major = 10, minor = 0;
    bool openFails = false;
    // Each DeviceIoControl call takes one result from the front, so {FALSE} fails the first call
    // and lets later ones succeed.
    std::deque<BOOL> controlResults;  // empty: TRUE
    std::vector<uint8_t> reply;       // copied into the output buffer on TRUE
    // Becomes lastError only when a control call gives FALSE.
    DWORD controlError = 0;
    std::deque<BOOL> closeResults;  // empty: TRUE
    bool eventFails = false;
    BOOL resetResult = TRUE;
    DWORD waitResult = 0;
    uint64_t fileTime = 0;
};

// Made on first use: the core reads the clock while the program starts up, before this file's
// globals may have been constructed.
Answers& answers() {
    static Answers instance;
    return instance;
}
std::vector<std::string>& calls() {
    // Also built on first use, since the clock reading at startup is logged like other calls.
    // SetUp() clears that entry away.
    static std::vector<std::string> log;
    return log;
}
// Set by failing opens, control calls and closes, and handed out by GetLastError(). SetUp() does
// not reset it, so a test that depends on it must cause the failure itself.
DWORD lastError = 0;
// Files and events draw from this one counter, so a handle's number also tells the order of
// creation: a device opened first is 0x100 and its event 0x101.
uintptr_t nextHandle = 0x100;

// Lower case without padding, which the expected call texts must match: 250 becomes "0xfa" and 0
// becomes "0x0".
std::string hex(uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}
std::string handleText(HANDLE handle) {
    return hex(reinterpret_cast<uintptr_t>(handle));
}
// Addresses change from run to run, so the log tells only whether a pointer was null.
std::string ptrText(const void* p) {
    return p == nullptr ? "null" : "ptr";
}

}  // namespace

extern "C" {

HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    // Logged before the outcome is chosen, so failing calls appear in the log too.
    calls().push_back("CreateFileA(" + std::string(name) + ", " + hex(access) + ", " +
                      hex(shareMode) + ", " + ptrText(security) + ", " + hex(disposition) + ", " +
                      hex(flags) + ", " + ptrText(templateFile) + ")");
    // A failed open uses up no handle number.
    if (answers().openFails) {
        lastError = 2;
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(nextHandle++);
}

// Answers at once with the next scripted result. It writes nothing through returned or overlapped;
// only the output buffer and lastError can change.
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, OVERLAPPED* overlapped) {
    calls().push_back("DeviceIoControl(" + handleText(device) + ", " + hex(code) + ", " +
                      ptrText(in) + ", " + std::to_string(inSize) + ", " + ptrText(out) + ", " +
                      std::to_string(outSize) + ", " + ptrText(returned) + ", " +
                      ptrText(overlapped) + ")");
    BOOL result = TRUE;
    if (!answers().controlResults.empty()) {
        result = answers().controlResults.front();
        answers().controlResults.pop_front();
    }
    if (!result) {
        lastError = answers().controlError;
        return FALSE;
    }
    // A reply longer than the buffer is cut to outSize, and a shorter one leaves the remaining
    // bytes as they were. With nothing to copy, memcpy is skipped, as out may then be null.
    const std::size_t bytes = std::min<std::size_t>(outSize, answers().reply.size());
    if (bytes != 0) std::memcpy(out, answers().reply.data(), bytes);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    calls().push_back("CloseHandle(" + handleText(handle) + ")");
    // Without a scripted result a null handle fails and others succeed; a scripted result
    // overrides both.
    BOOL result = handle != nullptr;
    if (!answers().closeResults.empty()) {
        result = answers().closeResults.front();
        answers().closeResults.pop_front();
    }
    if (!result) lastError = 6;
    return result;
}

HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name) {
    calls().push_back("CreateEventA(" + ptrText(security) + ", " + std::to_string(manualReset) +
                      ", " + std::to_string(initialState) + ", " + ptrText(name) + ")");
    if (answers().eventFails) return nullptr;
    return reinterpret_cast<HANDLE>(nextHandle++);
}

BOOL ResetEvent(HANDLE event) {
    calls().push_back("ResetEvent(" + handleText(event) + ")");
    // A failed reset sets no lastError here.
    return answers().resetResult;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    calls().push_back("WaitForSingleObject(" + handleText(handle) + ", " + hex(milliseconds) + ")");
    return answers().waitResult;
}

DWORD GetLastError(void) {
    // Reading the error is logged as well, which lets tests prove that the core asks for it only
    // after a failure.
    calls().push_back("GetLastError()");
    return lastError;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // The caller must fill in the structure's size before the call. The logged 148 is five 4-byte
    // fields plus 128 characters of text.
    calls().push_back("GetVersionExA(" + std::to_string(info->dwOSVersionInfoSize) + ")");
    if (!answers().versionOk) return FALSE;
    info->dwPlatformId = answers().platformId;
    info->dwMajorVersion = answers().major;
    info->dwMinorVersion = answers().minor;
    return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* now) {
    calls().push_back("GetSystemTimeAsFileTime()");
    // FILETIME carries the 64-bit count of 100 ns units as two 32-bit halves, low half first.
    now->dwLowDateTime = static_cast<DWORD>(answers().fileTime);
    now->dwHighDateTime = static_cast<DWORD>(answers().fileTime >> 32);
}

}  // extern "C"

namespace {

using Calls = std::vector<std::string>;

// The arguments shared by the core's opens: read and write access, no sharing, no security
// attributes, and opening only what exists. The flags come after it, 0x40000000 for overlapped use
// or 0x0 without.
const std::string kOpenFlags = ", 0xc0000000, 0x0, null, 0x3, ";

class Seam : public ::testing::Test {
protected:
    void SetUp() override {
        // The answers, the log and the handle counter are program-wide, so they start afresh here;
        // otherwise one test's script or handle numbers would reach the next.
        answers() = Answers{};
        calls().clear();
        nextHandle = 0x100;
        std::memset(&board, 0, sizeof board);
        std::memset(&device, 0, sizeof device);
    }

    // A board record as a successful identification of PIO board 0 leaves it.
    void identified() {
        // Filled in by hand, so no service is called and handle numbers still start at 0x100.
        // HRXOpen builds its device paths from this one, with another ending in place of 0000.
        std::strcpy(board.path, "\\\\.\\PCIPIO0_0000");
        board.hBoard = reinterpret_cast<HANDLE>(0x50);
        board.boardType = 41;
        calls().clear();
    }

    HRXBOARDID board;
    HRXDEVICE device;
};

TEST_F(Seam, OpenChecksTheSystemThenOpensOverlappedAndCreatesTheEvent) {
    identified();
    ASSERT_EQ(HRXOpen(&device, &board, 0, 1, 2), HRX_OK);
    // Comparing the whole list checks the order and also that no further service was called. The
    // event is manual-reset (1) and starts unsignalled (0).
    EXPECT_EQ(calls(), (Calls{"GetVersionExA(148)",
                              "CreateFileA(\\\\.\\PCIPIO0_551C" + kOpenFlags + "0x40000000, null)",
                              "CreateEventA(null, 1, 0, null)"}));
    EXPECT_EQ(device.hDevice, reinterpret_cast<HANDLE>(0x100));
    EXPECT_EQ(device.overlapped.hEvent, reinterpret_cast<HANDLE>(0x101));

    // A second open reuses the event: it is reset, not created.
    calls().clear();
    ASSERT_EQ(HRXOpen(&device, &board, 5, 0, 0), HRX_OK);
    EXPECT_EQ(calls(), (Calls{"GetVersionExA(148)",
                              "CreateFileA(\\\\.\\PCIPIO0_WD00" + kOpenFlags + "0x40000000, null)",
                              "ResetEvent(0x101)"}));
}

TEST_F(Seam, OpenFailuresStopBeforeTheNextService) {
    identified();
    // Rows with opens false are refused on their arguments after the version check, which makes
    // one call. The last row passes those checks and reaches CreateFileA, which makes two.
    const struct {
        uint32_t kind;
        uint16_t number, port;
        int32_t result;
        bool opens;
    } cases[] = {
        {7, 0, 0, HRXERR_UNRECOGNISED_DEVICECODE, false},
        {6, 10, 1, HRXERR_UNRECOGNISED_PORTCODE, false},
        {4, 10, 3, HRXERR_INVALID_DEVICE_NUMBER, false},
        {1, 0, 0, HRXERR_UNRECOGNISED_DEVICE, true},
    };
    // With the open failing, the valid row ends in HRXERR_UNRECOGNISED_DEVICE, and the count of
    // two shows that no event was created for it.
    answers().openFails = true;
    for (const auto& c : cases) {
        calls().clear();
        // A stale handle, to show that a refused open clears hDevice even when it never got as far
        // as opening.
        device.hDevice = reinterpret_cast<HANDLE>(0x77);
        EXPECT_EQ(HRXOpen(&device, &board, c.kind, c.number, c.port), c.result) << c.kind;
        EXPECT_EQ(device.hDevice, nullptr);
        EXPECT_EQ(calls().size(), c.opens ? 2u : 1u) << c.kind;
    }
    answers().versionOk = FALSE;
    calls().clear();
    EXPECT_EQ(HRXOpen(&device, &board, 0, 0, 0), HRXERR_UNSUPPORTED_OS);
    EXPECT_EQ(calls(), (Calls{"GetVersionExA(148)"}));
}

TEST_F(Seam, TheSystemGateComparesVersionsUnsigned) {
    // Platform 2 passes with whatever version is listed. Platform 1 must be above 4.0, so 4.0 is
    // refused and 4.10 accepted. Platforms 0 and 3 are refused.
    const struct {
        DWORD platform, major, minor;
        bool supported;
    } systems[] = {
        {2, 0, 0, true},          {2, 0xFFFFFFFF, 0xFFFFFFFF, true},
        {1, 4, 0, false},         {1, 4, 10, true},
        {1, 4, 0x80000000, true},  // above 0 when read unsigned
        {1, 0x80000000, 0, true},  // above 4 when read unsigned
        {1, 3, 99, false},        {0, 5, 0, false},
        {3, 5, 0, false},
    };
    for (const auto& s : systems) {
        answers().platformId = s.platform;
        answers().major = s.major;
        answers().minor = s.minor;
        answers().openFails = true;  // a supported system goes on to the open, which fails
        // The two errors tell how far the call came: HRXERR_UNRECOGNISED_BOARD means the system
        // check was passed and the open was tried.
        EXPECT_EQ(HRXGetBoardId(&board, 17, 0),
                  s.supported ? HRXERR_UNRECOGNISED_BOARD : HRXERR_UNSUPPORTED_OS)
            << s.platform << " " << s.major << "." << s.minor;
    }
}

TEST_F(Seam, CloseClosesTheDeviceThenTheEventWhateverTheFirstGave) {
    device.hDevice = reinterpret_cast<HANDLE>(0x10);
    device.overlapped.hEvent = reinterpret_cast<HANDLE>(0x11);
    // The device's close fails and the event's succeeds. The event is closed all the same, the
    // earlier failure is still reported, and both fields end up null.
    answers().closeResults = {FALSE, TRUE};
    EXPECT_EQ(HRXClose(&device), HRXERR_FAILEDCLOSE);
    EXPECT_EQ(calls(), (Calls{"CloseHandle(0x10)", "CloseHandle(0x11)"}));
    EXPECT_EQ(device.hDevice, nullptr);
    EXPECT_EQ(device.overlapped.hEvent, nullptr);

    calls().clear();
    // With both handles null there is nothing to close, so a second HRXClose succeeds without
    // calling a service.
    EXPECT_EQ(HRXClose(&device), HRX_OK);
    EXPECT_TRUE(calls().empty());
}

TEST_F(Seam, WaitMapsTheWaitsResultAndCallsNothingElse) {
    device.overlapped.hEvent = reinterpret_cast<HANDLE>(0x11);
    device.lastError = 1234;
    // 0 means signalled and 258 timed out. Other results, such as 0x80 for an abandoned wait,
    // count as failures.
    const struct {
        DWORD wait;
        int32_t result;
    } cases[] = {{0, HRX_OK},
                 {258, HRX_IO_PENDING},
                 {0xFFFFFFFF, HRXERR_WAIT_FAILED},
                 {0x80, HRXERR_WAIT_FAILED},
                 {1, HRXERR_WAIT_FAILED}};
    for (const auto& c : cases) {
        answers().waitResult = c.wait;
        calls().clear();
        EXPECT_EQ(HRXWait(&device, 250), c.result) << c.wait;
        // The timeout is passed on unchanged: 250 is 0xfa.
        EXPECT_EQ(calls(), (Calls{"WaitForSingleObject(0x11, 0xfa)"}));
    }
    // HRXWait keeps its hands off lastError even when the wait fails.
    EXPECT_EQ(device.lastError, 1234u);
}

TEST_F(Seam, GetBoardIdOpensWithoutOverlapAndAsksForTheSerialNumberSynchronously) {
    // Two 32-bit values, lowest byte first: 78 56 34 12 is the serial number 0x12345678, and EF BE
    // AD DE is the board information 0xDEADBEEF.
    answers().reply = {0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE};
    ASSERT_EQ(HRXGetBoardId(&board, 18, 3), HRX_OK);
    // The open has no overlapped flag and the request's last argument is null, so the answer is
    // there when DeviceIoControl returns.
    EXPECT_EQ(calls(), (Calls{"GetVersionExA(148)",
                              "CreateFileA(\\\\.\\PCIDIO3_0000" + kOpenFlags + "0x0, null)",
                              "DeviceIoControl(0x100, 0xb1016400, null, 0, ptr, 8, ptr, null)"}));
    EXPECT_EQ(board.hBoard, reinterpret_cast<HANDLE>(0x100));
    EXPECT_EQ(board.serialNo, 0x12345678u);
    EXPECT_EQ(board.boardInfo, 0xDEADBEEFu);
    // The counter paths are only text made from the board's name; the call list above shows no
    // open for them.
    EXPECT_STREQ(board.counterPath[2], "\\\\.\\PCIDIO3_5402");
}

TEST_F(Seam, AFailedSerialRequestClosesTheNewHandleAndReadsNoError) {
    // Filled with junk so that the values checked below must have been written by the failing
    // call, not left over from SetUp().
    std::memset(&board, 0x5A, sizeof board);
    answers().controlResults = {FALSE};
    // 31 is there to be found, yet the list below has no GetLastError().
    answers().controlError = 31;
    EXPECT_EQ(HRXGetBoardId(&board, 19, 0), HRXERR_GETSERIALNO_FAILED);
    EXPECT_EQ(calls(), (Calls{"GetVersionExA(148)",
                              "CreateFileA(\\\\.\\PCIADC0_0000" + kOpenFlags + "0x0, null)",
                              "DeviceIoControl(0x100, 0xb1016400, null, 0, ptr, 8, ptr, null)",
                              "CloseHandle(0x100)"}));
    EXPECT_EQ(board.hBoard, nullptr);
    // After a failure the record reads as unidentified: no handle, an all-ones serial number and
    // an empty path.
    EXPECT_EQ(board.serialNo, 0xFFFFFFFFu);
    EXPECT_EQ(board.path[0], '\0');
}

TEST_F(Seam, ReleaseBoardIdClosesOnlyTheBaseDevice) {
    identified();
    // An open counter in the record: closing it would show up as CloseHandle(0x60).
    board.counter[0].hDevice = reinterpret_cast<HANDLE>(0x60);
    EXPECT_EQ(HRXReleaseBoardId(&board), HRX_OK);
    EXPECT_EQ(calls(), (Calls{"CloseHandle(0x50)"}));
    answers().closeResults = {FALSE};
    board.hBoard = reinterpret_cast<HANDLE>(0x51);
    EXPECT_EQ(HRXReleaseBoardId(&board), HRXERR_FAILED_RELEASEBOARDID);
    // A failed release keeps the handle in the record.
    EXPECT_EQ(board.hBoard, reinterpret_cast<HANDLE>(0x51));
}

TEST_F(Seam, TheOverlappedRequestResetsSendsAndReadsTheErrorOnlyOnFailure) {
    device.hDevice = reinterpret_cast<HANDLE>(0x10);
    device.overlapped.hEvent = reinterpret_cast<HANDLE>(0x11);
    // kStoresResetError and kStoresWaitError are left out, so a failed reset is reported without
    // reading the system error.
    const hrx::RequestRules waits =
        hrx::requestRules(0xB1012434u, 118, hrx::kWaits | hrx::kResetsEvent);
    const uint8_t request[2] = {1, 2};
    uint8_t reply[4] = {};
    const std::string send = "DeviceIoControl(0x10, 0xb1012434, ptr, 2, ptr, 4, ptr, ptr)";

    EXPECT_TRUE(hrx::sendOverlapped(device, waits, request, 2, reply, 4).completed);
    // Completed at once, so neither the error nor the event is looked at.
    EXPECT_EQ(calls(), (Calls{"ResetEvent(0x11)", send}));

    calls().clear();
    answers().controlResults = {FALSE};
    // 997 is the system's code for a pending request, so the FALSE leads to a wait and not to a
    // refusal.
    answers().controlError = 997;
    EXPECT_TRUE(hrx::sendOverlapped(device, waits, request, 2, reply, 4).completed);
    // The error is read before the wait, which has no time limit (0xffffffff). The scripted wait
    // result 0 then counts as completion.
    EXPECT_EQ(calls(), (Calls{"ResetEvent(0x11)", send, "GetLastError()",
                              "WaitForSingleObject(0x11, 0xffffffff)"}));
    EXPECT_EQ(device.lastError, 997u);

    calls().clear();
    answers().resetResult = FALSE;
    EXPECT_EQ(hrx::sendOverlapped(device, waits, request, 2, reply, 4).status,
              HRXERR_FAILED_RESET_OVERLAP);
    // The failed reset ends the request before anything is sent, as the event could still be
    // signalled from an earlier one.
    EXPECT_EQ(calls(), (Calls{"ResetEvent(0x11)"}));
}

// The stand-in's clock stood at 0 when the program started, so the core's load time is 0.
TEST_F(Seam, TheMillisecondClockCountsFromTheLoadTimeAndWrapsAt32Bits) {
    // Times are in units of 100 ns, 10000 to the millisecond, and part milliseconds are dropped:
    // 9999 gives 0. 0x100000007 ms keeps only its low 32 bits, which is 7.
    const struct {
        int64_t hundredNs;
        int32_t milliseconds;
    } cases[] = {
        {0, 0},
        {9999, 0},
        {5000LL * 10000, 5000},
        {0x7FFFFFFFLL * 10000, 0x7FFFFFFF},
        {0x80000000LL * 10000, INT32_MIN},  // negative after 2^31 ms
        {(0x100000000LL + 7) * 10000, 7},   // truncated to 32 bits
        {-(3000LL * 10000), -3000},         // the system clock was set back
    };
    for (const auto& c : cases) {
        // The cast keeps the bits of a negative time, so the core's signed result comes out as
        // -3000 for the last row.
        answers().fileTime = static_cast<uint64_t>(c.hundredNs);
        calls().clear();
        ASSERT_EQ(HRXInitHandle(&device), HRX_OK);
        // HRXInitHandle reads the clock once and stores it in wdtNextAccess, which makes the
        // millisecond value visible here.
        EXPECT_EQ(device.wdtNextAccess, c.milliseconds) << c.hundredNs;
        EXPECT_EQ(calls(), (Calls{"GetSystemTimeAsFileTime()"}));
    }
}

}  // namespace
