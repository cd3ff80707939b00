// The public headers compile as strict C++ and give the buffer the same layout as in C.
#include <cstddef>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "hrxsim.h"

static_assert(sizeof(HRXBUFFER) == 8 && offsetof(HRXBUFFER, data) == 8, "the buffer's header");
static_assert(IOCTL_HRX_READ_PORT == 0xB1016404u, "control codes");

int main() {
    char text[200];
    return HRXErr2Txt(HRX_IO_PENDING, text) == 14 ? 0 : 1;
}
