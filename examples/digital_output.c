/* Digital output: makes port A of the first 8255 on PIO board 0 an output, walks a 1 across its
 * eight lines and reads each value back.
 *
 * Build: cc digital_output.c $(pkg-config --cflags --libs hrxdll32) */
#include <stdio.h>

#include "hrxdll32.h"

/* Prints the failed call with its status name and the OS error, if the record has one. */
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

/* Port requests may go pending; HRXWait completes them. */
static int32_t complete(HRXDEVICE* device, int32_t status) {
    return status == HRX_IO_PENDING ? HRXWait(device, 0xFFFFFFFF) : status;
}

int main(void) {
    HRXBOARDID board = {0}; /* zero-filled before its first use */
    HRXDEVICE port = {0};
    int32_t status;
    int bit, failed = 0;

    status = HRXGetBoardId(&board, HRX_BOARD_PIO, 0);
    if (status != HRX_OK) return fail("HRXGetBoardId", status, NULL);
    printf("PIO0: serial number %u\n", (unsigned)board.serialNo);

    /* Unit 0, mode 0: port A output, port B input, port C unchanged. */
    status = HRXInit8255Modes(&board, 0, 0, 1, 0, 3);
    if (status != HRX_OK) {
        failed = fail("HRXInit8255Modes", status, NULL);
        goto release;
    }

    HRXInitHandle(&port);
    status = HRXOpen(&port, &board, HRX_DEVICE_8255, 0, 0);
    if (status != HRX_OK) {
        failed = fail("HRXOpen", status, NULL);
        goto close;
    }
    for (bit = 0; bit < 8 && !failed; ++bit) {
        uint8_t value = (uint8_t)(1u << bit), back = 0;
        status = complete(&port, HRXWritePort(&port, value));
        if (status != HRX_OK) {
            failed = fail("HRXWritePort", status, &port);
            break;
        }
        status = complete(&port, HRXReadPort(&port, &back));
        if (status != HRX_OK) {
            failed = fail("HRXReadPort", status, &port);
            break;
        }
        printf("wrote 0x%02X, read back 0x%02X\n", value, back);
        if (back != value) failed = 1;
    }

close:
    HRXClose(&port);
release:
    HRXReleaseBoardId(&board);
    return failed;
}
