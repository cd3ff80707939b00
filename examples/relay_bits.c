/* Relay bits with read-back: energises the eight relays of relay board 0 one at a time with
 * HRXWriteBit, reads group A back after each, then releases them all and reads the 16 isolated
 * inputs of group C.
 *
 * Build: cc relay_bits.c $(pkg-config --cflags --libs hrxdll32) */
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

static int32_t complete(HRXDEVICE* device, int32_t status) {
    return status == HRX_IO_PENDING ? HRXWait(device, 0xFFFFFFFF) : status;
}

int main(void) {
    HRXBOARDID board = {0};
    HRXDEVICE relays = {0}, inputs = {0};
    int32_t status;
    uint8_t bit, state = 0;
    uint16_t lines = 0;
    int failed = 0;

    status = HRXGetBoardId(&board, HRX_BOARD_RLY, 0);
    if (status != HRX_OK) return fail("HRXGetBoardId", status, NULL);
    status = HRXInitPCIRelay(&board, 0); /* every relay released */
    if (status != HRX_OK) {
        HRXReleaseBoardId(&board);
        return fail("HRXInitPCIRelay", status, NULL);
    }

    HRXInitHandle(&relays);
    HRXInitHandle(&inputs);
    status = HRXOpen(&relays, &board, HRX_DEVICE_RELAY, 0, 0); /* group A: the relays */
    if (status == HRX_OK) status = HRXOpen(&inputs, &board, HRX_DEVICE_RELAY, 0, 2); /* C */
    if (status != HRX_OK) {
        failed = fail("HRXOpen", status, NULL);
        goto done;
    }

    for (bit = 0; bit < 8; ++bit) {
        status = complete(&relays, HRXWriteBit(&relays, bit, 1));
        if (status == HRX_OK) status = complete(&relays, HRXReadPort(&relays, &state));
        if (status != HRX_OK) {
            failed = fail("relay group A", status, &relays);
            goto done;
        }
        printf("relay %u on:  group A reads 0x%02X\n", bit, state);
        if (state != (uint8_t)((2u << bit) - 1)) failed = 1;
    }
    status = complete(&relays, HRXWritePort(&relays, 0));
    if (status == HRX_OK) status = complete(&relays, HRXReadPort(&relays, &state));
    if (status != HRX_OK) {
        failed = fail("relay group A", status, &relays);
        goto done;
    }
    printf("all off:     group A reads 0x%02X\n", state);

    status = complete(&inputs, HRXReadPort16(&inputs, &lines));
    if (status != HRX_OK) {
        failed = fail("HRXReadPort16", status, &inputs);
        goto done;
    }
    printf("inputs:      group C reads 0x%04X\n", lines);

done:
    HRXClose(&inputs);
    HRXClose(&relays);
    HRXReleaseBoardId(&board);
    return failed;
}
