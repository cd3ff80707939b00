/* The layouts of the three caller-owned records, exactly as their published field lists lay them
 * out (nothing added, natural alignment), checked at compile time on every build (Linux,
 * 32-bit and 64-bit Windows): callers compiled by other compilers, and the board driver, which
 * fills HRXBUFFER through its address, rely on them. Run, it prints the layout of this build. */
#include <stddef.h>
#include <stdio.h>

#include "hrxdll32.h"

/* Each row: record, field, offset on a build with 32-bit pointers, offset with 64-bit ones. */
#define HRX_RECORD_FIELDS(ROW)                     \
    ROW(HRXDEVICE, hDevice, 0, 0)                  \
    ROW(HRXDEVICE, overlapped, 4, 8)               \
    ROW(HRXDEVICE, overlapped.Internal, 4, 8)      \
    ROW(HRXDEVICE, overlapped.InternalHigh, 8, 16) \
    ROW(HRXDEVICE, overlapped.Offset, 12, 24)      \
    ROW(HRXDEVICE, overlapped.OffsetHigh, 16, 28)  \
    ROW(HRXDEVICE, overlapped.hEvent, 20, 32)      \
    ROW(HRXDEVICE, deviceCode, 24, 40)             \
    ROW(HRXDEVICE, boardType, 28, 44)              \
    ROW(HRXDEVICE, portCode, 32, 48)               \
    ROW(HRXDEVICE, lastError, 36, 52)              \
    ROW(HRXDEVICE, wdtNextAccess, 40, 56)          \
    ROW(HRXBOARDID, hBoard, 0, 0)                  \
    ROW(HRXBOARDID, serialNo, 4, 8)                \
    ROW(HRXBOARDID, path, 8, 12)                   \
    ROW(HRXBOARDID, counterPath, 38, 42)           \
    ROW(HRXBOARDID, counterPath[1], 68, 72)        \
    ROW(HRXBOARDID, counterPath[2], 98, 102)       \
    ROW(HRXBOARDID, counter, 128, 136)             \
    ROW(HRXBOARDID, counter[1], 172, 200)          \
    ROW(HRXBOARDID, counter[2], 216, 264)          \
    ROW(HRXBOARDID, boardInfo, 260, 328)           \
    ROW(HRXBOARDID, boardType, 264, 332)           \
    ROW(HRXBUFFER, size, 0, 0)                     \
    ROW(HRXBUFFER, count, 4, 4)                    \
    ROW(HRXBUFFER, data, 8, 8)

#define HRX_RECORD_SIZES(ROW) \
    ROW(HRXDEVICE, 44, 64)    \
    ROW(HRXBOARDID, 268, 336) \
    ROW(HRXBUFFER, 8, 8)      \
    ROW(OVERLAPPED, 20, 32)

#if UINTPTR_MAX == 0xFFFFFFFFu
#define HRX_LAYOUT(at32, at64) (at32)
#define HRX_LAYOUT_NAME "32-bit pointers"
#else
#define HRX_LAYOUT(at32, at64) (at64)
#define HRX_LAYOUT_NAME "64-bit pointers"
#endif

/* C99 has no static assertion: an array of negative size stops the compiler. Each check has a
 * block of its own, so one name serves every row. */
#define HRX_CHECK_FIELD(record, field, at32, at64)                                             \
    {                                                                                          \
        typedef char field_offset[offsetof(record, field) == HRX_LAYOUT(at32, at64) ? 1 : -1]; \
        (void)sizeof(field_offset);                                                            \
    }
#define HRX_CHECK_SIZE(record, size32, size64)                                           \
    {                                                                                    \
        typedef char record_size[sizeof(record) == HRX_LAYOUT(size32, size64) ? 1 : -1]; \
        (void)sizeof(record_size);                                                       \
    }

static void checkLayouts(void) {
    HRX_RECORD_FIELDS(HRX_CHECK_FIELD)
    HRX_RECORD_SIZES(HRX_CHECK_SIZE)
    /* The path fields hold the 16-character device names and their terminator. */
    HRX_CHECK_SIZE(((HRXBOARDID*)0)->path, 30, 30)
    HRX_CHECK_SIZE(((HRXBOARDID*)0)->counterPath, 90, 90)
}

int main(void) {
    checkLayouts();
    printf("record layouts, %s\n", HRX_LAYOUT_NAME);
#define HRX_PRINT_SIZE(record, size32, size64) \
    printf("  sizeof(%s) = %u\n", #record, (unsigned)sizeof(record));
    HRX_RECORD_SIZES(HRX_PRINT_SIZE)
#define HRX_PRINT_FIELD(record, field, at32, at64) \
    printf("  %s.%s at %u\n", #record, #field, (unsigned)offsetof(record, field));
    HRX_RECORD_FIELDS(HRX_PRINT_FIELD)
    return 0;
}
