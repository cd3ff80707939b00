/* A paced block acquisition: 200 samples of channel 0 of analog board 0, one every 100 us,
 * clocked by counter 2 of the board, into a data buffer.
 *
 * Build: cc paced_acquisition.c $(pkg-config --cflags --libs hrxdll32) */
#include <stdio.h>

#include "hrxdll32.h"

#define SAMPLES 200
#define PERIOD_US 100 /* units of 4 counts of the 4 MHz clock: 1 us each */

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
    HRXDEVICE inputs = {0};
    HRXBUFFER* buffer = NULL;
    int32_t status;
    int failed = 0;
    uint32_t i;

    status = HRXGetBoardId(&board, HRX_BOARD_ADC, 0);
    if (status != HRX_OK) return fail("HRXGetBoardId", status, NULL);
    status = HRXAcquireAPacer(&board); /* counter 2: the sample clock */
    if (status != HRX_OK) {
        failed = fail("HRXAcquireAPacer", status, NULL);
        goto release_board;
    }
    HRXInitHandle(&inputs);
    status = HRXOpen(&inputs, &board, HRX_DEVICE_AIN, 0, 0);
    if (status != HRX_OK) {
        failed = fail("HRXOpen", status, NULL);
        goto close;
    }
    status = HRXAllocate(&buffer, 2 * SAMPLES); /* two bytes a sample */
    if (status != HRX_OK) {
        failed = fail("HRXAllocate", status, NULL);
        goto close;
    }

    /* Channel 0, range code 0, flags 0 (16-channel mode); returns when the block is in. */
    status = HRXReadBlockAin(&board, &inputs, 0, 0, 0, buffer, SAMPLES, PERIOD_US);
    if (status != HRX_OK) {
        failed = fail("HRXReadBlockAin", status, &inputs);
    } else {
        printf("acquired %u samples, one every %d us\n", (unsigned)buffer->count, PERIOD_US);
        for (i = 0; i < buffer->count && i < 5; ++i) {
            const int16_t code = (int16_t)(buffer->data[2 * i] | buffer->data[2 * i + 1] << 8);
            printf("  %3u us: %+.4f V\n", (unsigned)(i * PERIOD_US), code * 10.0 / 32768.0);
        }
        if (buffer->count != SAMPLES) failed = 1;
    }
    HRXRelease(&buffer);

close:
    HRXClose(&inputs);
    status = HRXReleaseAPacer(&board); /* parks counter 2 and closes it */
    if (status != HRX_OK) failed = fail("HRXReleaseAPacer", status, NULL);
release_board:
    HRXReleaseBoardId(&board);
    return failed;
}
