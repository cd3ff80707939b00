/* The public headers compile as strict C99 and name every status code. */
#include "hrxdll32.h"
#include "hrxioctl.h"

#include <stddef.h>

typedef char checkOk[HRX_OK == 0 ? 1 : -1];
typedef char checkPending[HRX_IO_PENDING == 94 ? 1 : -1];
typedef char checkSerial[HRX_INVALID_SERIALNO == 53 ? 1 : -1];
typedef char checkLast[HRXERR_PCI_INVALID_CLKTYPE == 406 ? 1 : -1];
typedef char checkCode[IOCTL_HRX_INIT_PCI_RELAY == 0xB101244Cu ? 1 : -1];
typedef char checkBuffer[offsetof(HRXBUFFER, data) == 8 ? 1 : -1];

int main(void) {
    char text[200];
    int32_t (*const err2txt)(int32_t, char*) = HRXErr2Txt;
    (void)text;
    return err2txt == NULL;
}
