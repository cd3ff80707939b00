/* hrxioctl.h: the board driver's control requests, for driver writers (the simulated boards
 * and the scripted test driver use it too). Every code is built like a Windows device I/O
 * control code: device type 0xB101, METHOD_BUFFERED, functions 0x900 to 0x913, access
 * FILE_READ_ACCESS for the first two and FILE_ANY_ACCESS for the rest. All multi-byte fields
 * of requests and replies are little-endian.
 *
 * Requests that carry buffer addresses: on a build whose pointers are 32 bits wide, the block
 * acquisition request is exactly 16 bytes (buffer address at offset 8) and the pacer block I/O
 * request exactly 24 bytes (first buffer at 12, second at 16). Where pointers are wider, every
 * documented field stays where it is, the documented field holds the low 32 bits of the
 * address, and the high 32 bits follow the documented layout: the block acquisition request is
 * 20 bytes (high half at 16), the pacer block I/O request 32 bytes (high halves of the first
 * and second buffer at 24 and 28). */
#ifndef HRXIOCTL_H
#define HRXIOCTL_H

#define HRX_DEVICE_TYPE 0xB101u
#define HRX_METHOD_BUFFERED 0u
#define HRX_FILE_ANY_ACCESS 0u
#define HRX_FILE_READ_ACCESS 1u
#define HRX_CONTROL_CODE(function, access) \
    ((HRX_DEVICE_TYPE << 16) | ((access) << 14) | ((function) << 2) | HRX_METHOD_BUFFERED)

/* clang-format off */
#define IOCTL_HRX_GET_SERIALNO       HRX_CONTROL_CODE(0x900u, HRX_FILE_READ_ACCESS) /* 0xB1016400 */
#define IOCTL_HRX_READ_PORT          HRX_CONTROL_CODE(0x901u, HRX_FILE_READ_ACCESS) /* 0xB1016404 */
#define IOCTL_HRX_WRITE_PORT         HRX_CONTROL_CODE(0x902u, HRX_FILE_ANY_ACCESS)  /* 0xB1012408 */
#define IOCTL_HRX_INIT_8255_MODES    HRX_CONTROL_CODE(0x903u, HRX_FILE_ANY_ACCESS)  /* 0xB101240C */
#define IOCTL_HRX_WRITE_BIT          HRX_CONTROL_CODE(0x904u, HRX_FILE_ANY_ACCESS)  /* 0xB1012410 */
#define IOCTL_HRX_PROGRAM_COUNTER    HRX_CONTROL_CODE(0x905u, HRX_FILE_ANY_ACCESS)  /* 0xB1012414 */
#define IOCTL_HRX_DISABLE_INTERRUPT  HRX_CONTROL_CODE(0x906u, HRX_FILE_ANY_ACCESS)  /* 0xB1012418 */
#define IOCTL_HRX_FIND_BOARD         HRX_CONTROL_CODE(0x907u, HRX_FILE_ANY_ACCESS)  /* 0xB101241C */
#define IOCTL_HRX_ADD_PACER_BLOCKIO  HRX_CONTROL_CODE(0x908u, HRX_FILE_ANY_ACCESS)  /* 0xB1012420 */
#define IOCTL_HRX_ADD_PACER_FUNCTION HRX_CONTROL_CODE(0x909u, HRX_FILE_ANY_ACCESS)  /* 0xB1012424 */
#define IOCTL_HRX_ENABLE_INTERRUPT   HRX_CONTROL_CODE(0x90Au, HRX_FILE_ANY_ACCESS)  /* 0xB1012428 */
#define IOCTL_HRX_INIT_ISODIG_MODES  HRX_CONTROL_CODE(0x90Bu, HRX_FILE_ANY_ACCESS)  /* 0xB101242C */
#define IOCTL_HRX_INIT_AOUT_MODES    HRX_CONTROL_CODE(0x90Cu, HRX_FILE_ANY_ACCESS)  /* 0xB1012430 */
#define IOCTL_HRX_READ_BLOCK_AIN     HRX_CONTROL_CODE(0x90Du, HRX_FILE_ANY_ACCESS)  /* 0xB1012434 */
#define IOCTL_HRX_AUTOCAL_AIN        HRX_CONTROL_CODE(0x90Eu, HRX_FILE_ANY_ACCESS)  /* 0xB1012438 */
#define IOCTL_HRX_READ_WDT           HRX_CONTROL_CODE(0x90Fu, HRX_FILE_ANY_ACCESS)  /* 0xB101243C */
#define IOCTL_HRX_SET_WDT            HRX_CONTROL_CODE(0x910u, HRX_FILE_ANY_ACCESS)  /* 0xB1012440 */
#define IOCTL_HRX_WATCHDOG           HRX_CONTROL_CODE(0x911u, HRX_FILE_ANY_ACCESS)  /* 0xB1012444 */
#define IOCTL_HRX_ENUMERATE_BOARDS   HRX_CONTROL_CODE(0x912u, HRX_FILE_ANY_ACCESS)  /* 0xB1012448 */
#define IOCTL_HRX_INIT_PCI_RELAY     HRX_CONTROL_CODE(0x913u, HRX_FILE_ANY_ACCESS)  /* 0xB101244C */
/* clang-format on */

/* Sizes of the requests that carry addresses, on this build. */
#define HRX_BLOCK_AIN_REQUEST_SIZE ((unsigned)(sizeof(void*) > 4 ? 20 : 16))
#define HRX_PACER_BLOCKIO_REQUEST_SIZE ((unsigned)(sizeof(void*) > 4 ? 32 : 24))

#endif
