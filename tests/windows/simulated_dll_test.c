/* The simulated-boards hrxdll32.dll as a Windows program meets it: the records' completion
 * events are kernel32 events that WaitForMultipleObjects waits on, set by the simulator's own
 * thread; device handles are no kernel handles, and closing either kind does the right thing;
 * the version resource names the simulated build. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "harness.h"
#include "hrxdll32.h"
#include "hrxsim.h"

typedef struct Ports {
    HRXBOARDID board;
    HRXDEVICE port[3]; /* PIO0 8255 0, ports A, B and C, all outputs */
} Ports;

static int openOutputs(Ports* p) {
    memset(p, 0, sizeof *p);
    if (HRXGetBoardId(&p->board, HRX_BOARD_PIO, 0) != HRX_OK) return 0;
    if (HRXInit8255Modes(&p->board, 0, 0, 1, 1, 7) != HRX_OK) return 0;
    for (uint16_t n = 0; n < 3; ++n) {
        HRXInitHandle(&p->port[n]);
        if (HRXOpen(&p->port[n], &p->board, HRX_DEVICE_8255, 0, n) != HRX_OK) return 0;
    }
    return 1;
}

static void closeOutputs(Ports* p) {
    for (int n = 0; n < 3; ++n) HRXClose(&p->port[n]);
    HRXReleaseBoardId(&p->board);
}

static uint32_t latch(const char* device) {
    HRXSIM_PORT_STATE state;
    memset(&state, 0, sizeof state);
    CHECK_EQ(HRXSIM_OK, hrxsim_get_port(device, &state));
    return state.latch;
}

/* Three writes left pending; the program waits on the three records' events itself, and the
 * simulator's thread completes them while no call of the library is running. */
static void waitAllOnThreeRecordsEvents(void) {
    Ports p;
    CHECK_EQ(HRXSIM_OK, hrxsim_reset(HRXSIM_SET_DEFAULT));
    CHECK_EQ(HRXSIM_OK,
             hrxsim_set_completion(HRXSIM_REQ_PORT_WRITE, HRXSIM_COMPLETE_PENDING, 20000000u));
    CHECK(openOutputs(&p));
    HANDLE events[3];
    for (int n = 0; n < 3; ++n) {
        CHECK_EQ(HRX_IO_PENDING, HRXWritePort(&p.port[n], (uint8_t)(0x11 * (n + 1))));
        events[n] = p.port[n].overlapped.hEvent;
    }
    CHECK_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(3, events, TRUE, 20000));
    for (int n = 0; n < 3; ++n) {
        hrxCase("port %d", n);
        CHECK_EQ(0, p.port[n].overlapped.Internal); /* completed, no error */
        CHECK_EQ(HRX_OK, HRXWait(&p.port[n], 0));
    }
    hrxCase("");
    CHECK_EQ(0x11, latch("PIO0_550A"));
    CHECK_EQ(0x22, latch("PIO0_550B"));
    CHECK_EQ(0x33, latch("PIO0_550C"));
    closeOutputs(&p);
    hrxsim_reset(HRXSIM_SET_DEFAULT);
}

/* On the virtual clock the requests complete in the order of their due times: a wait for any
 * of the events names the one that is due first, and the others stay unsignalled until theirs. */
static void waitAnyNamesTheRecordThatCompleted(void) {
    Ports p;
    CHECK_EQ(HRXSIM_OK, hrxsim_reset(HRXSIM_SET_DEFAULT));
    CHECK(openOutputs(&p));
    CHECK_EQ(HRXSIM_OK, hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL));
    HANDLE events[3];
    /* Port C is due after 1 ms, B after 2 ms, A after 3 ms. */
    for (int n = 0; n < 3; ++n) {
        CHECK_EQ(HRXSIM_OK, hrxsim_set_completion(HRXSIM_REQ_PORT_WRITE, HRXSIM_COMPLETE_PENDING,
                                                  (uint64_t)(3 - n) * 1000000u));
        CHECK_EQ(HRX_IO_PENDING, HRXWritePort(&p.port[n], 0x40));
        events[n] = p.port[n].overlapped.hEvent;
    }
    CHECK_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, events, FALSE, 0));
    CHECK_EQ(HRXSIM_OK, hrxsim_advance_us(1000));
    CHECK_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, events, FALSE, 0));
    CHECK_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, events, FALSE, 0));
    CHECK_EQ(HRXSIM_OK, hrxsim_advance_us(1000));
    CHECK_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, events, FALSE, 0));
    CHECK_EQ(WAIT_TIMEOUT, WaitForSingleObject(events[0], 0));
    CHECK_EQ(HRXSIM_OK, hrxsim_advance_us(1000));
    CHECK_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(3, events, TRUE, 0));
    closeOutputs(&p);
    hrxsim_reset(HRXSIM_SET_DEFAULT);
}

/* A record's device handle reaches no kernel object: kernel32 refuses it and it stays open for
 * the library. HRXClose closes the device through the DLL and the event through kernel32. */
static void deviceHandlesAreNoKernelHandles(void) {
    Ports p;
    CHECK_EQ(HRXSIM_OK, hrxsim_reset(HRXSIM_SET_DEFAULT));
    CHECK(openOutputs(&p));
    HANDLE device = p.port[0].hDevice;
    HANDLE event = p.port[0].overlapped.hEvent;
    DWORD flags = 0;
    CHECK(device != NULL && device != INVALID_HANDLE_VALUE);
    CHECK(!GetHandleInformation(device, &flags));
    CHECK_EQ(ERROR_INVALID_HANDLE, GetLastError());
    CHECK_EQ(WAIT_FAILED, WaitForSingleObject(device, 0));
    CHECK(!CloseHandle(device));
    CHECK_EQ(ERROR_INVALID_HANDLE, GetLastError());
    CHECK(GetHandleInformation(event, &flags));
    CHECK_EQ(HRX_OK, HRXWritePort(&p.port[0], 0x5A)); /* the device is still open */
    CHECK_EQ(0x5A, latch("PIO0_550A"));

    CHECK_EQ(HRX_OK, HRXClose(&p.port[0]));
    CHECK(p.port[0].hDevice == NULL && p.port[0].overlapped.hEvent == NULL);
    CHECK(!GetHandleInformation(event, &flags)); /* the event went to kernel32's CloseHandle */
    /* The closed device handle is refused like any stale handle, and the device opens again. */
    HRXDEVICE stale;
    memset(&stale, 0, sizeof stale);
    HRXInitHandle(&stale);
    stale.hDevice = device;
    CHECK(HRXWritePort(&stale, 1) != HRX_OK);
    CHECK_EQ(ERROR_INVALID_HANDLE, stale.lastError);
    HRXClose(&stale);
    HRXInitHandle(&p.port[0]);
    CHECK_EQ(HRX_OK, HRXOpen(&p.port[0], &p.board, HRX_DEVICE_8255, 0, 0));
    CHECK(p.port[0].hDevice != device);
    closeOutputs(&p);
}

static void versionResourceNamesTheSimulatedBuild(void) {
    char path[MAX_PATH];
    const HMODULE dll = GetModuleHandleA("hrxdll32.dll");
    CHECK(dll != NULL);
    CHECK(GetModuleFileNameA(dll, path, sizeof path) > 0);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    CHECK(size > 0);
    static char info[8192];
    CHECK(size <= sizeof info);
    if (size == 0 || size > sizeof info) return;
    CHECK(GetFileVersionInfoA(path, 0, size, info));
    char* text = NULL;
    UINT length = 0;
    CHECK(VerQueryValueA(info, "\\StringFileInfo\\040904B0\\FileDescription", (void**)&text,
                         &length));
    CHECK(text != NULL && strstr(text, "SIMULATED BOARDS") != NULL);
    VS_FIXEDFILEINFO* fixed = NULL;
    CHECK(VerQueryValueA(info, "\\", (void**)&fixed, &length));
    CHECK(fixed != NULL && (fixed->dwFileFlags & VS_FF_SPECIALBUILD) != 0);
}

int main(int argc, char** argv) {
    static const HrxTest tests[] = {
        HRX_TEST(waitAllOnThreeRecordsEvents),
        HRX_TEST(waitAnyNamesTheRecordThatCompleted),
        HRX_TEST(deviceHandlesAreNoKernelHandles),
        HRX_TEST(versionResourceNamesTheSimulatedBuild),
    };
    return hrxRunTests(tests, sizeof tests / sizeof tests[0], argc, argv);
}
