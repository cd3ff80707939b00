/* The public headers compile as strict C99; the status codes are preprocessor constants, usable
 * in #if and #ifdef, in case labels and in array sizes. */
#include "hrxdll32.h"
#include "hrxioctl.h"

#include <stddef.h>

#if !defined(HRXERR_WDTACCESS_TOOSOON) || HRXERR_WDTACCESS_TOOSOON != 127
#error "the status codes are preprocessor constants"
#endif

typedef char checkOk[HRX_OK == 0 ? 1 : -1];
typedef char checkPending[HRX_IO_PENDING == 94 ? 1 : -1];
typedef char checkSerial[HRX_INVALID_SERIALNO == 53 ? 1 : -1];
typedef char checkLast[HRXERR_PCI_INVALID_CLKTYPE == 406 ? 1 : -1];
typedef char checkCode[IOCTL_HRX_INIT_PCI_RELAY == 0xB101244Cu ? 1 : -1];
typedef char checkBuffer[offsetof(HRXBUFFER, data) == 8 ? 1 : -1];

static int isPending(int32_t status) {
    switch (status) {
        case HRX_IO_PENDING:
            return 1;
        case HRX_OK:
        case HRXERR_WAIT_FAILED:
        default:
            return 0;
    }
}

int main(void) {
    char text[HRXERR_PCI_INVALID_CLKTYPE];
    int32_t (*const err2txt)(int32_t, char*) = HRXErr2Txt;
    (void)text;
    return err2txt == NULL || !isPending(94);
}
