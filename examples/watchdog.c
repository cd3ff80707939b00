/* The watchdog of watchdog board 0: reads its state, gives it a time-out of one second and arms
 * it, refreshes it, and disarms it again. Sets and reads on one device record must be 2000 ms
 * apart (HRXERR_WDTACCESS_TOOSOON otherwise), so after the first read the watchdog is driven
 * with HRXWatchdog operations, which are not spaced.
 *
 * Build: cc watchdog.c $(pkg-config --cflags --libs hrxdll32) */
#include <stdio.h>

#include "hrxdll32.h"

/* The watchdog operations of HRXWatchdog. */
enum { WDT_DISABLE = 0, WDT_ENABLE = 1, WDT_REFRESH = 2, WDT_CLEAR_TRIP = 3, WDT_TIMEOUT = 4 };

static int fail(const char* call, int32_t status, HRXDEVICE* device) {
    char name[200];
    uint32_t osError = 0;
    HRXErr2Txt(status, name);
    if (device) HRXGetLastError(device, &osError);
    fprintf(stderr, "%s: %s (%d)", call, name, (int)status);
    if (osError) fprintf(stderr, ", OS error %u", (unsigned)osError);
    fprintf(stderr, "\n");
    return 1;
}

static int32_t complete(HRXDEVICE* device, int32_t status) {
    return status == HRX_IO_PENDING ? HRXWait(device, 0xFFFFFFFF) : status;
}

static uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Operation `operation` with its value byte. */
static int operate(HRXDEVICE* wd, int32_t operation, uint8_t value, const char* what) {
    const int32_t status = complete(wd, HRXWatchdog(wd, operation, &value));
    if (status != HRX_OK) return fail(what, status, wd);
    printf("%s: done\n", what);
    return 0;
}

int main(void) {
    HRXBOARDID board = {0};
    HRXDEVICE wd = {0};
    uint8_t block[14] = {0};
    uint8_t set[20] = {0xE8, 0x03}; /* time-out 1000 ms, flags 0: disarmed */
    int32_t status;
    int failed = 0, i;

    status = HRXGetBoardId(&board, HRX_BOARD_WDT, 0);
    if (status != HRX_OK) return fail("HRXGetBoardId", status, NULL);
    HRXInitHandle(&wd); /* the first set or read is allowed at once */
    status = HRXOpen(&wd, &board, HRX_DEVICE_WATCHDOG, 0, 0);
    if (status != HRX_OK) {
        failed = fail("HRXOpen", status, NULL);
        goto done;
    }

    /* The read block: status bits (1 armed, 2 tripped), ms left, time-out in ms, trips. */
    status = complete(&wd, HRXReadWdt(&wd, block));
    if (status != HRX_OK) {
        failed = fail("HRXReadWdt", status, &wd);
        goto done;
    }
    printf("watchdog: status 0x%02X, time-out %u ms, %u trips\n", block[0],
           (unsigned)le32(block + 6), (unsigned)le32(block + 10));

    failed =
        operate(&wd, WDT_TIMEOUT, 10, "time-out 10 x 100 ms") || operate(&wd, WDT_ENABLE, 0, "arm");
    for (i = 0; i < 3 && !failed; ++i) failed = operate(&wd, WDT_REFRESH, 0, "refresh");
    if (!failed) failed = operate(&wd, WDT_DISABLE, 0, "disarm");

    /* A set block now comes too soon after the read: the library refuses it. */
    status = HRXSetWdt(&wd, set);
    printf("HRXSetWdt within 2000 ms of HRXReadWdt: %s\n",
           status == HRXERR_WDTACCESS_TOOSOON ? "refused, too soon" : "accepted");
    if (status != HRXERR_WDTACCESS_TOOSOON) failed = 1;

done:
    HRXClose(&wd);
    HRXReleaseBoardId(&board);
    return failed;
}
