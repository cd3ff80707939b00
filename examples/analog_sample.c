/* One analog sample: reads channel 0 of analog board 0 at range code 0 (+-10 V) and prints it
 * as a code and in volts (signed 16 bits over the range: +-10 V / 32768 per count at range 0).
 *
 * Build: cc analog_sample.c $(pkg-config --cflags --libs hrxdll32) */
#include <stdio.h>

#include "hrxdll32.h"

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
    int16_t sample = 0;
    int32_t status;
    int failed = 0;

    status = HRXGetBoardId(&board, HRX_BOARD_ADC, 0);
    if (status != HRX_OK) return fail("HRXGetBoardId", status, NULL);
    HRXInitHandle(&inputs);
    status = HRXOpen(&inputs, &board, HRX_DEVICE_AIN, 0, 0);
    if (status != HRX_OK) {
        failed = fail("HRXOpen", status, NULL);
    } else {
        /* Channel 0, range code 0, 16-channel mode. The call waits for the conversion. */
        status = HRXReadPortAin(&inputs, 0, 0, 0, &sample);
        if (status != HRX_OK)
            failed = fail("HRXReadPortAin", status, &inputs);
        else
            printf("ADC0 channel 0: code %d, %+.4f V\n", sample, sample * 10.0 / 32768.0);
    }
    HRXClose(&inputs);
    HRXReleaseBoardId(&board);
    return failed;
}
