/** @file hrxioctl.h
 * @brief The board driver's control requests, for driver writers (the simulated boards and the
 * scripted test driver use it too).
 *
 * Every code is built like a Windows device I/O control code: device type 0xB101,
 * METHOD_BUFFERED, functions 0x900 to 0x913, access FILE_READ_ACCESS for the first two and
 * FILE_ANY_ACCESS for the rest. All multi-byte fields of requests and replies are
 * little-endian. Replies that begin with a 32-bit status word carry a code of hrxdll32.h (0 for
 * success), which the library hands to its caller unchanged. A request refused for a port's
 * direction fails with ERROR_GENERIC_NOT_MAPPED (1360). The request and reply layouts of each
 * code are those the issuing function of hrxdll32.h sends; docs/simulator.md gives them with
 * the simulated boards' answers.
 *
 * Requests that carry buffer addresses: on a build whose pointers are 32 bits wide, the block
 * acquisition request is exactly 16 bytes (buffer address at offset 8) and the pacer block I/O
 * request exactly 24 bytes (first buffer at 12, second at 16). Where pointers are wider, every
 * documented field stays where it is, the documented field holds the low 32 bits of the
 * address, and the high 32 bits follow the documented layout: the block acquisition request is
 * 20 bytes (high half at 16), the pacer block I/O request 32 bytes (high halves of the first
 * and second buffer at 24 and 28).
 */
#ifndef HRXIOCTL_H
#define HRXIOCTL_H

/** @defgroup ioctl Driver control codes
 * @brief The codes of the control requests and the sizes of the requests that carry addresses.
 * @{ */
#define HRX_DEVICE_TYPE 0xB101u /**< The device type of every code. */
#define HRX_METHOD_BUFFERED 0u  /**< The transfer method of every code. */
#define HRX_FILE_ANY_ACCESS 0u  /**< Access of every code but the first two. */
#define HRX_FILE_READ_ACCESS 1u /**< Access of the serial-number and port-read codes. */
/** A control code from its function number and access. */
#define HRX_CONTROL_CODE(function, access) \
    ((HRX_DEVICE_TYPE << 16) | ((access) << 14) | ((function) << 2) | HRX_METHOD_BUFFERED)

/* clang-format off */
/** Serial number and board information word of a base device (HRXGetBoardId()). */
#define IOCTL_HRX_GET_SERIALNO       HRX_CONTROL_CODE(0x900u, HRX_FILE_READ_ACCESS) /* 0xB1016400 */
/** Port read (HRXReadPort(), HRXReadPort16()); with a 3-byte request, a conversion
 * (HRXReadPortAin()). */
#define IOCTL_HRX_READ_PORT          HRX_CONTROL_CODE(0x901u, HRX_FILE_READ_ACCESS) /* 0xB1016404 */
/** Port write (HRXWritePort(), HRXWritePort16()). */
#define IOCTL_HRX_WRITE_PORT         HRX_CONTROL_CODE(0x902u, HRX_FILE_ANY_ACCESS)  /* 0xB1012408 */
/** 8255 mode and directions (HRXInit8255Modes()). */
#define IOCTL_HRX_INIT_8255_MODES    HRX_CONTROL_CODE(0x903u, HRX_FILE_ANY_ACCESS)  /* 0xB101240C */
/** Bit write (HRXWriteBit()). */
#define IOCTL_HRX_WRITE_BIT          HRX_CONTROL_CODE(0x904u, HRX_FILE_ANY_ACCESS)  /* 0xB1012410 */
/** Counter command (HRXProgramCounter(), the pacer clock, the acquired counter, the sample
 * clock). */
#define IOCTL_HRX_PROGRAM_COUNTER    HRX_CONTROL_CODE(0x905u, HRX_FILE_ANY_ACCESS)  /* 0xB1012414 */
/** Pacer interrupt disable (HRXStopPacer()). */
#define IOCTL_HRX_DISABLE_INTERRUPT  HRX_CONTROL_CODE(0x906u, HRX_FILE_ANY_ACCESS)  /* 0xB1012418 */
/** Find a board by key (HRXFindBoardNo(), HRXFindSerialNo()). */
#define IOCTL_HRX_FIND_BOARD         HRX_CONTROL_CODE(0x907u, HRX_FILE_ANY_ACCESS)  /* 0xB101241C */
/** Pacer block I/O (HRXAddPacerBlockIo()). */
#define IOCTL_HRX_ADD_PACER_BLOCKIO  HRX_CONTROL_CODE(0x908u, HRX_FILE_ANY_ACCESS)  /* 0xB1012420 */
/** Pacer function (HRXAddPacerFunction()). */
#define IOCTL_HRX_ADD_PACER_FUNCTION HRX_CONTROL_CODE(0x909u, HRX_FILE_ANY_ACCESS)  /* 0xB1012424 */
/** Pacer interrupt enable (HRXStartPacer()). */
#define IOCTL_HRX_ENABLE_INTERRUPT   HRX_CONTROL_CODE(0x90Au, HRX_FILE_ANY_ACCESS)  /* 0xB1012428 */
/** Isolated port mode and directions (HRXInitIsoDigModes(), HRXInitPCIDio()). */
#define IOCTL_HRX_INIT_ISODIG_MODES  HRX_CONTROL_CODE(0x90Bu, HRX_FILE_ANY_ACCESS)  /* 0xB101242C */
/** Analog output options (HRXInitAOutModes()). */
#define IOCTL_HRX_INIT_AOUT_MODES    HRX_CONTROL_CODE(0x90Cu, HRX_FILE_ANY_ACCESS)  /* 0xB1012430 */
/** Block acquisition (HRXReadBlockAin()). */
#define IOCTL_HRX_READ_BLOCK_AIN     HRX_CONTROL_CODE(0x90Du, HRX_FILE_ANY_ACCESS)  /* 0xB1012434 */
/** Auto-calibration (HRXAutoCalAin()). */
#define IOCTL_HRX_AUTOCAL_AIN        HRX_CONTROL_CODE(0x90Eu, HRX_FILE_ANY_ACCESS)  /* 0xB1012438 */
/** Watchdog read block (HRXReadWdt()). */
#define IOCTL_HRX_READ_WDT           HRX_CONTROL_CODE(0x90Fu, HRX_FILE_ANY_ACCESS)  /* 0xB101243C */
/** Watchdog set block (HRXSetWdt()). */
#define IOCTL_HRX_SET_WDT            HRX_CONTROL_CODE(0x910u, HRX_FILE_ANY_ACCESS)  /* 0xB1012440 */
/** Watchdog operation (HRXWatchdog()). */
#define IOCTL_HRX_WATCHDOG           HRX_CONTROL_CODE(0x911u, HRX_FILE_ANY_ACCESS)  /* 0xB1012444 */
/** Enumerate the installed boards (HRXEnumerateBoards()). */
#define IOCTL_HRX_ENUMERATE_BOARDS   HRX_CONTROL_CODE(0x912u, HRX_FILE_ANY_ACCESS)  /* 0xB1012448 */
/** Relay board configuration (HRXInitPCIRelay()). */
#define IOCTL_HRX_INIT_PCI_RELAY     HRX_CONTROL_CODE(0x913u, HRX_FILE_ANY_ACCESS)  /* 0xB101244C */
/* clang-format on */

/** The size of the block acquisition request on this build: 16 bytes, 20 with 64-bit
 * pointers. */
#define HRX_BLOCK_AIN_REQUEST_SIZE ((unsigned)(sizeof(void*) > 4 ? 20 : 16))
/** The size of the pacer block I/O request on this build: 24 bytes, 32 with 64-bit pointers. */
#define HRX_PACER_BLOCKIO_REQUEST_SIZE ((unsigned)(sizeof(void*) > 4 ? 32 : 24))
/** @} */

/** @defgroup ioctl_layouts Layouts of the requests that carry buffer addresses
 * @brief Byte offsets of their fields. Words are 32 bits; an address field holds the low 32
 * bits of the buffer's address, and its high 32 bits follow at the `_HIGH_AT` offset on builds
 * whose pointers are wider (HRX_BLOCK_AIN_REQUEST_SIZE and HRX_PACER_BLOCKIO_REQUEST_SIZE
 * include them there).
 * @{ */
#define HRX_BLOCK_AIN_MODE_AT 0u         /**< byte: 0 paced, 1 paced with auto-select, 2 unpaced */
#define HRX_BLOCK_AIN_CONTROL_AT 1u      /**< byte: the channel control byte with its range */
#define HRX_BLOCK_AIN_CLOCK_FLAG_AT 3u   /**< byte: 0x80 when the sample clock was loaded */
#define HRX_BLOCK_AIN_RANGE_AT 4u        /**< word: the range code */
#define HRX_BLOCK_AIN_BUFFER_AT 8u       /**< word: the HRXBUFFER's address */
#define HRX_BLOCK_AIN_SAMPLES_AT 12u     /**< word: the samples to acquire */
#define HRX_BLOCK_AIN_BUFFER_HIGH_AT 16u /**< word: the address's high half (wide pointers) */

#define HRX_PACER_BLOCKIO_ACTION_AT 0u       /**< word: the action code, zero-extended */
#define HRX_PACER_BLOCKIO_PARAM_AT 4u        /**< word: the action's parameter */
#define HRX_PACER_BLOCKIO_BOARD_INFO_AT 8u   /**< word: the board record's boardInfo */
#define HRX_PACER_BLOCKIO_FIRST_AT 12u       /**< word: the first HRXBUFFER's address */
#define HRX_PACER_BLOCKIO_SECOND_AT 16u      /**< word: the second HRXBUFFER's address, or 0 */
#define HRX_PACER_BLOCKIO_BYTES_AT 20u       /**< word: the bytes one pass over a buffer moves */
#define HRX_PACER_BLOCKIO_FIRST_HIGH_AT 24u  /**< word: the first address's high half */
#define HRX_PACER_BLOCKIO_SECOND_HIGH_AT 28u /**< word: the second address's high half */
/** @} */

#endif
