/* hrxdll32: the C interface through which applications drive the PCI data-acquisition boards
 * (digital and isolated ports, relays, analog inputs and outputs, the 8254 counter/timer as
 * pacer and sample clock, watchdogs). Usable from C99 and C++.
 *
 * Every function returns a signed 32-bit status code: 0 (HRX_OK) is success; the names below
 * are also the texts that HRXErr2Txt gives. Many requests return the board driver's reply word
 * unchanged, which is a code of the same table. The library keeps no global state: all state
 * lives in the three caller-owned records HRXBOARDID, HRXDEVICE and HRXBUFFER.
 *
 * A null record pointer (HRXDEVICE, HRXBOARDID, the caller's buffer variable) returns
 * HRXERR_NULL_POINTER (13) before anything else; a null destination or source pointer returns
 * 13 after the argument checks of the function and before any request is sent. */
#ifndef HRXDLL32_H
#define HRXDLL32_H

#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#define HRXAPI __stdcall
#define HRX_EXPORT
#else
#define HRXAPI
#if defined(__GNUC__)
#define HRX_EXPORT __attribute__((visibility("default")))
#else
#define HRX_EXPORT
#endif
/* The records carry the OS OVERLAPPED block. Outside Windows these are the library's own
 * declarations of the Win32 types, with the Win32 layout. */
#ifndef HRX_WIN32_TYPES_DEFINED
#define HRX_WIN32_TYPES_DEFINED
typedef void* HANDLE;
typedef uint32_t DWORD;
typedef int32_t BOOL;
typedef struct _OVERLAPPED {
    uintptr_t Internal;     /* written by the OS: completion status of the request */
    uintptr_t InternalHigh; /* written by the OS: bytes transferred */
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED;
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes -------------------------------------------------------------------------
 * 0 to 129, 200, 300 to 303 and 401 to 406. The relay configuration request fails with 130,
 * which has no name (HRXErr2Txt gives "Unknown error 130"). */
#define HRX_OK 0
#define HRXERR_BOARD_BUSY 1
#define HRXERR_BOARD_NOT_REQUESTED 2
#define HRXERR_BOARD_ALREADY_REQUESTED 3
#define HRXERR_NO_GLOBAL_MEMORY 4
#define HRXERR_TOO_MANY_BOARDS 5
#define HRXERR_GAINS_NOT_SUPPORTED 6
#define HRXERR_INVALID_GAIN_VALUE 7
#define HRXERR_NO_ANALOG_CHANNELS 8
#define HRXERR_CHANNEL_NOT_ANALOG 9
#define HRXERR_INVALID_RANGE 10
#define HRXERR_NO_ANALOG_INPUTS 11
#define HRXERR_CHANNEL_NOT_ANALOG_INPUT 12
#define HRXERR_NULL_POINTER 13
#define HRXERR_NO_ANALOG_OUTPUTS 14
#define HRXERR_CHAN_NOT_ANALOG_OUTPUT 15
#define HRXERR_VALUE_OUT_OF_RANGE 16
#define HRXERR_ILLEGAL_NUM_CHANS 17
#define HRXERR_NO_IRQ_AVAILABLE 18
#define HRXERR_ILLEGAL_CHANS_IN_ARRAY 19
#define HRXERR_ILLEGAL_NUM_SCANS 20
#define HRXERR_LOST_DATA_IN_ISR 21
#define HRXERR_ILLEGAL_FREQ 22
#define HRXERR_NO_PROG_DIGITAL 23
#define HRXERR_INVALID_CHARS 24
#define HRXERR_INVALID_NUM_CHARS 25
#define HRXERR_PORT_NOT_BIDIRECTIONAL 26
#define HRXERR_NOT_DIGITAL_INPUT 27
#define HRXERR_ILLEGAL_PORT 28
#define HRXERR_PORT_NOT_INPUT 29
#define HRXERR_ILLEGAL_BIT 30
#define HRXERR_NOT_DIGITAL_OUTPUT 31
#define HRXERR_ILLEGAL_DIGOUT_VALUE 32
#define HRXERR_PORT_NOT_OUTPUT 33
#define HRXERR_NO_COUNTERS 34
#define HRXERR_INVALID_COUNTER 35
#define HRXERR_INVALID_REF_FREQ 36
#define HRXERR_INVALID_OUTPUT_FREQ 37
#define HRXERR_NOT_WATCHDOG 38
#define HRXERR_UNRECOGNISED_BOARD 39
#define HRXERR_INVALID_BASEADDR 40
#define HRXERR_INVALID_IRQ 41
#define HRXERR_INVALID_DMACHAN 42
#define HRXERR_NO_DATA 43
#define HRXERR_STILL_ACQUIRING 44
#define HRXERR_NO_DMA_AVAILABLE 45
#define HRXERR_DMA_IN_USE 46
#define HRXERR_BUFFER_TOO_SMALL 47
#define HRXERR_INVALID_MODE_VALUE 48
#define HRXERR_HARDWARE_MISSING 49
#define HRXERR_UNSUPPORTED_OS 50
#define HRXERR_GETSERIALNO_FAILED 51
#define HRXERR_FAILED_RELEASEBOARDID 52
#define HRX_INVALID_SERIALNO 53
#define HRXERR_UNRECOGNISED_DEVICECODE 54
#define HRXERR_UNRECOGNISED_PORTCODE 55
#define HRXERR_UNRECOGNISED_DEVICE 56
#define HRXERR_FAILEDCLOSE 57
#define HRXERR_READPORT_FAILED 58
#define HRXERR_WRITEPORT_FAILED 59
#define HRXERR_INIT8255MODES_FAILED 60
#define HRXERR_NTDRIVER_DEVICESOUTOFORDER 61
#define HRXERR_DEVICECODENOTFOUND 62
#define HRXERR_DEVICEOPEN 63
#define HRXERR_INVALID8255MODE 64
#define HRXERR_INVALIDIODIR 65
#define HRXERR_INVALID_BITNO 66
#define HRXERR_INVALID_BITSET 67
#define HRXERR_WRITEBIT_FAILED 68
#define HRXERR_INVALID_PACERCLOCK 69
#define HRXERR_NOPACERCLOCK 70
#define HRXERR_PACERCLOCKINUSE 71
#define HRXERR_INITPACER_FAILED 72
#define HRXERR_STOPPACER_FAILED 73
#define HRXERR_ENABLEINTERUPT_FAILED 74
#define HRXERR_INITCLOCK_FAILED 75
#define HRXERR_UNEXPECTED_CLOCKNO 76
#define HRXERR_UNSUPPORTED_BOARD 77
#define HRXERR_ADDPACER_FAILED 78
#define HRXERR_PACER_CLOCK_HANDLES_INUSE 79
#define HRXERR_PACER_NOT_INITIALISED 80
#define HRXERR_INVALID_INTERRUPT_INDEX 81
#define HRXERR_FAILED_ENABLE_INTERRUPT 82
#define HRXERR_FAILED_ADD_ACTION 83
#define HRXERR_DISABLEINTERUPT_FAILED 84
#define HRXERR_CANCELLED 85
#define HRXERR_FAILED_PROGRAM_CNTRLCTRL 86
#define HRXERR_INVALID_BYTECOUNT 87
#define HRXERR_FAILED_MAP_BUFFER 88
#define HRXERR_FAILED_LOCK_BUFFER 89
#define HRXERR_FAILED_MAP_BUFFER_SYS 90
#define HRXERR_INTERNAL_DRIVER_ERROR 91
#define HRXERR_FAILED_CREATE_OVERLAP_EVENT 92
#define HRXERR_FAILED_RESET_OVERLAP 93
#define HRX_IO_PENDING 94
#define HRXERR_WAIT_FAILED 95
#define HRXERR_ALLOCATE_FAILED 96
#define HRXERR_RELEASE_FAILED 97
#define HRXERR_INVALID_IO_DIRECTION 98
#define HRXERR_INIT_ISODIG_MODES_FAILED 99
#define HRX_NOTIMPLEMENTED 100
#define HRXERR_INVALID_DEVICE_NUMBER 101
#define HRXERR_HANDLER_ABORTED 102
#define HRXERR_FAILED_CLEAR_HANDLER 103
#define HRXERR_UNSUPPORTED_8255_MODE 104
#define HRXERR_UNSUPPORTED_A_DIRECTION 105
#define HRXERR_UNSUPPORTED_B_DIRECTION 106
#define HRXERR_UNSUPPORTED_C_DIRECTION 107
#define HRXERR_UNSUPPORTED_ISODIG_MODE 108
#define HRXERR_BLOCKIO_NOT_SUPPORTED 109
#define HRXERR_ILLEGAL_COMBINATION 110
#define HRXERR_MISSING_OPTION 111
#define HRXERR_INITAOUTMODES_FAILED 112
#define HRXERR_INVALID_CHANNEL_NUMBER 113
#define HRXERR_INPUT_CONVERSION_TIMEOUT 114
#define HRXERR_FIFO_ERROR 115
#define HRXERR_AUTOSEL_NOT_SUPPORTED 116
#define HRXERR_INVALID_SAMPLE_FREQ 117
#define HRXERR_READBLOCK_FAILED 118
#define HRXERR_PACER_CLOCK_HANDLE_INUSE 119
#define HRXERR_FIFO_OVERFLOW 120
#define HRXERR_AUTOCAL_NOT_SUPPORTED 121
#define HRXERR_AUTOCAL_FAILED 122
#define HRXERR_INVALID_COUNTER_VALUE 123
#define HRXERR_INVALID_COUNTER_INPUT 124
#define HRXERR_SETWDT_FAILED 125
#define HRXERR_READWDT_FAILED 126
#define HRXERR_WDTACCESS_TOOSOON 127
#define HRXERR_ACCESS_WDT_FAILED 128
#define HRXERR_INVALID_WDT_OPERATION 129
#define HRXWARN_OUTPUT_VALUES_CLIPPED 200
#define HRX_RUNNING 300
#define HRX_FINISHED 301
#define HRX_IDLE 302
#define HRX_OVERRUN 303
#define HRXERR_PCI_BIOS_NOT_PRESENT 401
#define HRXERR_PCI_BOARD_NOT_FOUND 402
#define HRXERR_PCI_ISR_NOT_AVAIL 403
#define HRXERR_PCI_ISR_FUNCTION_ACTIVE 404
#define HRXERR_PCI_INVALID_CLKSRC 405
#define HRXERR_PCI_INVALID_CLKTYPE 406

/* ---- Board kinds (HRXGetBoardId) and board types (HRXBOARDID.boardType) ------------------- */
#define HRX_BOARD_PIO 17 /* parallel I/O board, board type 41 */
#define HRX_BOARD_DIO 18 /* digital I/O board, board type 42 */
#define HRX_BOARD_ADC 19 /* analog board, board type 43 */
#define HRX_BOARD_WDT 20 /* watchdog board, board type 44 */
#define HRX_BOARD_RLY 21 /* relay board, board type 45 */

#define HRX_BOARDTYPE_PIO 41
#define HRX_BOARDTYPE_DIO 42
#define HRX_BOARDTYPE_ADC 43
#define HRX_BOARDTYPE_WDT 44
#define HRX_BOARDTYPE_RLY 45

/* ---- Device kinds (HRXOpen) and the device codes stored in HRXDEVICE.deviceCode ---------- */
#define HRX_DEVICE_8255 0     /* port codes 0, 1, 2: ports A, B, C; device code 52 */
#define HRX_DEVICE_COUNTER 1  /* port codes 0, 1, 2: counters 0, 1, 2; device code 51 */
#define HRX_DEVICE_ISOPORT 2  /* port codes 0, 1, 2: ports A, B, C; device code 53 */
#define HRX_DEVICE_AIN 3      /* analog input group, any port code; device code 55 */
#define HRX_DEVICE_AOUT 4     /* port codes 0 to 3: outputs 0 to 3; device code 55 */
#define HRX_DEVICE_WATCHDOG 5 /* any port code; device code 44 */
#define HRX_DEVICE_RELAY 6    /* port codes 0 (group A) and 2 (group C); device code 57 */

#define HRX_DEVCODE_COUNTER 51
#define HRX_DEVCODE_8255 52
#define HRX_DEVCODE_ISOPORT 53
#define HRX_DEVCODE_ANALOG 55
#define HRX_DEVCODE_WATCHDOG 44
#define HRX_DEVCODE_RELAY 57

/* ---- Records ------------------------------------------------------------------------------ */

/* The device handle record. Call HRXInitHandle on a new one (zero-fill it first for defined
 * values in every field); keep it alive and in place while a request on it is outstanding.
 *
 * The replies of requests that may complete after their call has returned (write replies,
 * conversions, calibration, counter commands, watchdog operations and sets, block acquisition,
 * pacer block I/O) land in a 12-byte area that the library owns, never in the caller's memory.
 * A record's area is made by its first such request, found again by the record's completion
 * event (by its device handle while it has no event), and given back by HRXClose once the
 * device is closed, which abandons whatever was still outstanding on it. Records used from
 * different threads never wait for each other to find their areas. A record dropped while open,
 * without HRXClose, keeps its area for good, as it keeps its device and its event. Should no
 * memory be left for a new area, the request is not sent and the operation returns its own
 * failure code. */
typedef struct HRXDEVICE {
    HANDLE hDevice;        /* the opened device; 0 when the record holds none */
    OVERLAPPED overlapped; /* hEvent is the record's manual-reset completion event, or 0 */
    uint32_t deviceCode;   /* device code of the opened device (51 to 57, 44) */
    int32_t boardType;     /* board type (41 to 45) of the board the device belongs to */
    uint16_t portCode;     /* the port code given to HRXOpen, unchanged */
    uint32_t lastError;    /* OS error of the last failed request on the record */
    int32_t wdtNextAccess; /* earliest millisecond-clock time of the next watchdog set or read */
} HRXDEVICE;

/* The board identity record. Zero-fill a new one before its first HRXGetBoardId: the events of
 * the three embedded counter records are created once and reused; no operation closes them.
 * To give a record up for good, stop the pacer, release the acquired counter and call HRXClose
 * on each of counter[0], counter[1] and counter[2], which closes their events. */
typedef struct HRXBOARDID {
    HANDLE hBoard;           /* base device (synchronous requests); 0 when none */
    uint32_t serialNo;       /* 0xFFFFFFFF while no board is identified */
    char path[30];           /* base device path, e.g. "\\.\PCIPIO0_0000"; empty when none */
    char counterPath[3][30]; /* device paths of counters 0, 1 and 2 */
    HRXDEVICE counter[3];    /* counters 0 and 1: the pacer clock; counter 2: the acquired one */
    uint32_t boardInfo;      /* board information word, passed to the driver in block I/O */
    int32_t boardType;       /* 41 to 45 */
} HRXBOARDID;

/* C++ has no flexible array members; GCC and Clang accept them as an extension. */
#if defined(__cplusplus) && defined(__GNUC__)
#define HRX_FLEXIBLE_ARRAY __extension__
#else
#define HRX_FLEXIBLE_ARRAY
#endif
#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wc99-extensions"
#pragma clang diagnostic ignored "-Wflexible-array-extensions"
#endif
/* The data buffer: one heap block of 8 + size bytes from HRXAllocate. Its address travels to
 * the board driver, which fills data and count directly; little-endian, fixed layout. */
typedef struct HRXBUFFER {
    uint32_t size;  /* bytes in the data area */
    uint32_t count; /* 0 from HRXAllocate and before each block operation; then the driver's */
    HRX_FLEXIBLE_ARRAY uint8_t data[]; /* the data area, size bytes, left unset by HRXAllocate */
} HRXBUFFER;
#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic pop
#endif

/* ---- Status text ---------------------------------------------------------------------------- */

/* Writes the name of code (or "Unknown error %d") into text, at most 200 characters with the
 * terminator; returns the characters written without the terminator. A null text: 0. */
HRX_EXPORT int32_t HRXAPI HRXErr2Txt(int32_t code, char* text);

/* ---- Device handles ------------------------------------------------------------------------- */

/* Prepares a new record: no device, no event, watchdog access allowed from now. Returns 0. */
HRX_EXPORT int32_t HRXAPI HRXInitHandle(HRXDEVICE* device);
/* Opens device deviceNo (0 to 9) of kind deviceKind (0 to 6) with portCode on the board, and
 * prepares the record's completion event. 0; 50, 54, 55, 101, 56, 92, 93. */
HRX_EXPORT int32_t HRXAPI HRXOpen(HRXDEVICE* device, HRXBOARDID* board, uint32_t deviceKind,
                                  uint16_t deviceNo, uint16_t portCode);
/* Closes the device and the event; both fields end 0. 0; 57 when a close failed. */
HRX_EXPORT int32_t HRXAPI HRXClose(HRXDEVICE* device);
/* The time-out of HRXWait that waits without limit (INFINITE). */
#define HRX_WAIT_INFINITE 0xFFFFFFFFu
/* Waits for the record's outstanding request. 0 completed; 94 timed out; 95 no event/failed. */
HRX_EXPORT int32_t HRXAPI HRXWait(HRXDEVICE* device, uint32_t milliseconds);
/* Copies the OS error of the record's last failed request. 0; 13 for a null record. */
HRX_EXPORT int32_t HRXAPI HRXGetLastError(HRXDEVICE* device, uint32_t* error);

/* ---- Data buffers --------------------------------------------------------------------------- */

/* Allocates a buffer with a data area of size bytes into *buffer (null on failure). 0; 96. */
HRX_EXPORT int32_t HRXAPI HRXAllocate(HRXBUFFER** buffer, uint32_t size);
/* Frees *buffer and sets it to null. 0; 13 when *buffer is null. */
HRX_EXPORT int32_t HRXAPI HRXRelease(HRXBUFFER** buffer);

/* ---- Board identity ------------------------------------------------------------------------- */

/* Identifies board boardNo of kind boardKind (17 to 21), opens its base device and reads its
 * serial number and board information word. 0; 50, 39, 51. */
HRX_EXPORT int32_t HRXAPI HRXGetBoardId(HRXBOARDID* board, uint32_t boardKind, uint8_t boardNo);
/* Closes the base device. 0; 52 when the close fails (hBoard then stays as it was). */
HRX_EXPORT int32_t HRXAPI HRXReleaseBoardId(HRXBOARDID* board);

/* ---- Discovery ------------------------------------------------------------------------------ */

/* Asks the driver about key. The reply's status word; 50, 53 (no board 0 of any kind), 51. */
HRX_EXPORT int32_t HRXAPI HRXFindBoardNo(uint32_t key, uint32_t* replyA, uint16_t* replyB);
/* As HRXFindBoardNo with the two 16-bit halves of key exchanged. */
HRX_EXPORT int32_t HRXAPI HRXFindSerialNo(uint32_t key, uint32_t* replyA, uint16_t* replyB);
/* Asks the driver for the board at index. The reply's status word; 50, 402. */
HRX_EXPORT int32_t HRXAPI HRXEnumerateBoards(uint16_t index, uint32_t* replyA, uint16_t* replyB,
                                             uint32_t* replyC);

/* ---- Port reads and writes (94: pending, complete it with HRXWait) ------------------------- */

/* Reads 8 bits. 0; 93, 94, 98 (direction), 58. */
HRX_EXPORT int32_t HRXAPI HRXReadPort(HRXDEVICE* device, uint8_t* value);
/* Reads 16 bits. 0; 93, 94, 98, 58. */
HRX_EXPORT int32_t HRXAPI HRXReadPort16(HRXDEVICE* device, uint16_t* value);
/* Writes 8 bits. The driver's reply word; 93, 94, 98, 59. */
HRX_EXPORT int32_t HRXAPI HRXWritePort(HRXDEVICE* device, uint8_t value);
/* Writes 16 bits. The driver's reply word; 93, 94, 98, 59. */
HRX_EXPORT int32_t HRXAPI HRXWritePort16(HRXDEVICE* device, uint16_t value);
/* Sets (value 1) or clears (value 0) bit bitNo. 0; 66, 67, 31, 93, 94, 98, 68. */
HRX_EXPORT int32_t HRXAPI HRXWriteBit(HRXDEVICE* device, uint8_t bitNo, uint8_t value);

/* ---- Configuration requests (synchronous on hBoard; a failed request closes hBoard) -------- */

/* 8255 mode (0) and directions. The reply word; 104 to 107, 60. */
HRX_EXPORT int32_t HRXAPI HRXInit8255Modes(HRXBOARDID* board, uint16_t unit, int32_t mode,
                                           int32_t directionA, int32_t directionB,
                                           int32_t directionC);
/* Isolated port mode (0) and directions (0 to 3). The reply word; 108, 105 to 107, 99. */
HRX_EXPORT int32_t HRXAPI HRXInitIsoDigModes(HRXBOARDID* board, uint16_t unit, int32_t mode,
                                             int32_t directionA, int32_t directionB,
                                             int32_t directionC);
/* HRXInitIsoDigModes(board, unit, 0, 3, 3, 2). The reply word; 99. */
HRX_EXPORT int32_t HRXAPI HRXInitPCIDio(HRXBOARDID* board, uint16_t unit);
/* Analog output options; each word carries exactly one of bits 0 and 1. Reply word; 110, 111,
 * 112. */
HRX_EXPORT int32_t HRXAPI HRXInitAOutModes(HRXBOARDID* board, uint16_t unit, uint16_t options1,
                                           uint16_t options2, uint16_t options3, uint16_t options4);
/* The relay board's configuration. The reply word; 130 when the request fails. */
HRX_EXPORT int32_t HRXAPI HRXInitPCIRelay(HRXBOARDID* board, uint16_t unit);

/* ---- Analog input (these wait for completion themselves) ---------------------------------- */

/* One sample of channel with range code (0 to 3) in mode 0 (16 channels) or 1 (8 channels).
 * The reply's status; 93, 48, 113, 7, 98, 58, 95. */
HRX_EXPORT int32_t HRXAPI HRXReadPortAin(HRXDEVICE* device, uint8_t channel, uint8_t range,
                                         uint8_t mode, int16_t* sample);
/* Calibrates for range; the two calibration values come back divided by 10. The reply's
 * status word; 122, 95. */
HRX_EXPORT int32_t HRXAPI HRXAutoCalAin(HRXDEVICE* device, uint8_t range, int16_t* calValue1,
                                        uint16_t* calValue2);
/* Acquires sampleCount samples into buffer, paced by counter 2 at period (units of 4 counts of
 * its input clock; 0 for none). Needs HRXAcquireAPacer. The reply's status word; 80, 13, 47,
 * 116, 117, 93, 113, 7, 118, 95 or the sample-clock command's failure. */
HRX_EXPORT int32_t HRXAPI HRXReadBlockAin(HRXBOARDID* board, HRXDEVICE* aiDevice, uint8_t channel,
                                          uint8_t range, uint8_t flags, HRXBUFFER* buffer,
                                          uint32_t sampleCount, uint16_t period);

/* ---- Counters and pacer --------------------------------------------------------------------- */

/* Parks the counter opened in device under input selector input (2 or 6). 0; 39, 35, 124, 93,
 * 98, 75, 95 or the driver's reply word. */
HRX_EXPORT int32_t HRXAPI HRXProgramCounter(HRXDEVICE* device, uint8_t input);
/* Opens counters 0 and 1 (the pacer clock). 0; 70, 79, 71, 92, 93. */
HRX_EXPORT int32_t HRXAPI HRXInitPacer(HRXBOARDID* board);
/* Loads the pacer clock for period milliseconds and enables the pacer interrupt. The enable
 * reply word; 70, 80, 69, 74, or a counter command's failure (which closes the clock). */
HRX_EXPORT int32_t HRXAPI HRXStartPacer(HRXBOARDID* board, uint32_t period);
/* Disables the pacer interrupt, parks counters 0 and 1 and closes them. 0; 80, 84, or the
 * failure of a step (the clock is closed whatever happens after 80). */
HRX_EXPORT int32_t HRXAPI HRXStopPacer(HRXBOARDID* board);
/* Opens counter 2, the sample clock of block acquisition. 0; 70, 119, 71, 92, 93. */
HRX_EXPORT int32_t HRXAPI HRXAcquireAPacer(HRXBOARDID* board);
/* Parks counter 2 and closes it. 0; 80, or the parking command's failure. */
HRX_EXPORT int32_t HRXAPI HRXReleaseAPacer(HRXBOARDID* board);
/* Registers pacer function word function with *value; on success *value takes the driver's
 * value. 0; 80, 78, or the reply word. */
HRX_EXPORT int32_t HRXAPI HRXAddPacerFunction(HRXBOARDID* board, uint32_t function,
                                              uint32_t* value);
/* Registers pacer-driven block I/O on device with one or two buffers; does not wait. The reply
 * word; 80, 13, 47, 93, 94, 98, 78. */
HRX_EXPORT int32_t HRXAPI HRXAddPacerBlockIo(HRXDEVICE* device, HRXBOARDID* board,
                                             uint16_t actionCode, HRXBUFFER* first,
                                             HRXBUFFER* second, uint32_t byteCount,
                                             uint32_t actionParam);

/* ---- Watchdog (sets and reads on one record are spaced by 2000 ms) ------------------------ */

/* Watchdog operation 0 to 4 with the byte *value. 0; 93, 129, 94, 128. */
HRX_EXPORT int32_t HRXAPI HRXWatchdog(HRXDEVICE* device, int32_t operation, const uint8_t* value);
/* Sends the 20-byte block. The reply word; 93, 127 (too soon), 94, 125. */
HRX_EXPORT int32_t HRXAPI HRXSetWdt(HRXDEVICE* device, const uint8_t* block);
/* Reads the 14-byte block. 0; 93, 127, 94, 126. */
HRX_EXPORT int32_t HRXAPI HRXReadWdt(HRXDEVICE* device, uint8_t* block);

#ifdef __cplusplus
}
#endif

#endif
