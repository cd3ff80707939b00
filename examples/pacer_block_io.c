/* Pacer block I/O: the pacer clock of PIO board 0 writes a pattern to port A, one byte a tick,
 * from a data buffer. The transfer is registered with the board driver before the clock starts
 * and completes after one pass over the buffer; the port then holds the last byte.
 *
 * Build: cc pacer_block_io.c $(pkg-config --cflags --libs hrxdll32) */
#include <stdio.h>

#include "hrxdll32.h"

#define BYTES 8
#define PERIOD_MS 1
/* The boards' action codes and parameter for pacer block I/O. */
#define ACTION_WRITE_PORT 2 /* 1 reads the port into the buffer */
#define ONE_PASS 1          /* passes over the buffer before the transfer completes */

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

int main(void) {
    HRXBOARDID board = {0};
    HRXDEVICE port = {0};
    HRXBUFFER* pattern = NULL;
    int32_t status;
    uint8_t last = 0;
    int failed = 0, pacer = 0, i;

    status = HRXGetBoardId(&board, HRX_BOARD_PIO, 0);
    if (status != HRX_OK) return fail("HRXGetBoardId", status, NULL);
    status = HRXInit8255Modes(&board, 0, 0, 1, 0, 3); /* port A output */
    if (status == HRX_OK) {
        HRXInitHandle(&port);
        status = HRXOpen(&port, &board, HRX_DEVICE_8255, 0, 0);
    }
    if (status == HRX_OK) status = HRXAllocate(&pattern, BYTES);
    if (status != HRX_OK) {
        failed = fail("set-up", status, NULL);
        goto done;
    }
    for (i = 0; i < BYTES; ++i) pattern->data[i] = (uint8_t)(0x11 * (i + 1));

    status = HRXInitPacer(&board); /* counters 0 and 1 */
    if (status != HRX_OK) {
        failed = fail("HRXInitPacer", status, NULL);
        goto done;
    }
    pacer = 1;
    /* The transfer stays under way until its pass is over: HRX_IO_PENDING. */
    status = HRXAddPacerBlockIo(&port, &board, ACTION_WRITE_PORT, pattern, NULL, BYTES, ONE_PASS);
    if (status != HRX_IO_PENDING && status != HRX_OK) {
        failed = fail("HRXAddPacerBlockIo", status, &port);
        goto done;
    }
    status = HRXStartPacer(&board, PERIOD_MS);
    if (status != HRX_OK) {
        failed = fail("HRXStartPacer", status, NULL);
        goto done;
    }
    status = HRXWait(&port, 5000); /* BYTES ticks of PERIOD_MS */
    if (status != HRX_OK) {
        failed = fail("HRXWait", status, &port);
        goto done;
    }
    printf("wrote %u bytes to port A, one every %d ms\n", (unsigned)pattern->count, PERIOD_MS);

    status = HRXReadPort(&port, &last);
    if (status == HRX_IO_PENDING) status = HRXWait(&port, 0xFFFFFFFF);
    if (status != HRX_OK) {
        failed = fail("HRXReadPort", status, &port);
        goto done;
    }
    printf("port A holds 0x%02X\n", last);
    if (pattern->count != BYTES || last != pattern->data[BYTES - 1]) failed = 1;

done:
    /* Stopping the clock also ends a transfer still under way, before its buffer goes. */
    if (pacer) {
        status = HRXStopPacer(&board);
        if (status != HRX_OK) failed = fail("HRXStopPacer", status, NULL);
    }
    HRXClose(&port);
    HRXRelease(&pattern);
    HRXReleaseBoardId(&board);
    return failed;
}
