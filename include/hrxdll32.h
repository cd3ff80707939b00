/** @file hrxdll32.h
 * @brief The C interface of hrxdll32: 37 functions through which applications drive the PCI
 * data-acquisition boards.
 *
 * The boards: parallel I/O (PIO) and digital I/O (DIO) boards with 8255 ports and isolated
 * ports, relay boards (RLY), analog boards (ADC) with analog inputs and outputs, and watchdog
 * boards (WDT). Every kind but the watchdog board carries an 8254 counter/timer, which the
 * library programs as the pacer clock and as the sample clock. The header is usable from C99
 * and C++; on Windows the functions use the `__stdcall` convention (#HRXAPI).
 *
 * Every function returns a signed 32-bit status code (@ref status): 0, #HRX_OK, is success.
 * The library keeps no state of its own between calls beyond the reply areas described in
 * @ref completion. All state lives in three records that the caller owns, #HRXBOARDID (a
 * board), #HRXDEVICE (one opened device with its completion event) and #HRXBUFFER (a data
 * buffer that the board driver fills). The library starts no threads; every call runs on the
 * caller's thread.
 *
 * A typical program:
 * @code
 * HRXBOARDID board = {0};            // zero-filled before its first use
 * HRXDEVICE port = {0};
 * uint8_t value;
 * HRXGetBoardId(&board, HRX_BOARD_PIO, 0);       // identify PIO board 0
 * HRXInit8255Modes(&board, 0, 0, 1, 0, 3);       // port A output, B input, C unchanged
 * HRXInitHandle(&port);
 * HRXOpen(&port, &board, HRX_DEVICE_8255, 0, 0); // port A of 8255 0
 * if (HRXWritePort(&port, 0x5A) == HRX_IO_PENDING) HRXWait(&port, HRX_WAIT_INFINITE);
 * if (HRXReadPort(&port, &value) == HRX_IO_PENDING) HRXWait(&port, HRX_WAIT_INFINITE);
 * HRXClose(&port);
 * HRXReleaseBoardId(&board);
 * @endcode
 * (Check every status in a real program; the guides in docs/ do.)
 */
#ifndef HRXDLL32_H
#define HRXDLL32_H

#include <stdint.h>

/** @defgroup completion Requests and their completion
 * @brief How a call reaches the board driver, which calls may come back pending, how to
 * complete them, and the reply areas that the library owns.
 *
 * @par Two ways to the driver
 * Synchronous requests go to a board's base device (`hBoard` of #HRXBOARDID) or to a
 * discovery probe, and return when the driver has answered: the serial number
 * (HRXGetBoardId()), the configuration requests (HRXInit8255Modes() and the rest), the pacer
 * interrupt (HRXStartPacer(), HRXStopPacer()) and pacer functions (HRXAddPacerFunction()).
 * Every other request is an overlapped request on an #HRXDEVICE: the library resets the
 * record's completion event, sends the request with the record's OVERLAPPED block, and the
 * driver either answers at once or leaves the request pending and signals the event when it
 * completes.
 *
 * @par The completion rule
 * - Port I/O (HRXReadPort(), HRXReadPort16(), HRXWritePort(), HRXWritePort16(),
 *   HRXWriteBit()), pacer block I/O (HRXAddPacerBlockIo()) and the watchdog (HRXWatchdog(),
 *   HRXSetWdt(), HRXReadWdt()) return #HRX_IO_PENDING (94) for a request that is still under
 *   way. Complete it with HRXWait() on the same record; HRXWait() returns #HRX_OK once the
 *   request has completed and the driver carried it out. A read's value, or the 14-byte
 *   watchdog block, is in the caller's destination only then, so that destination stays valid
 *   until HRXWait() has returned.
 * - Conversions (HRXReadPortAin()), calibration (HRXAutoCalAin()), block acquisition
 *   (HRXReadBlockAin()) and every call that sends a counter command (HRXProgramCounter(), the
 *   pacer clock, the acquired counter, the sample clock) wait for their own requests, without
 *   a time-out, and never return #HRX_IO_PENDING.
 * - A request the driver accepted may still fail: the driver then completes it with an error,
 *   which the OS keeps in the record's OVERLAPPED block (below). The call that waits for it,
 *   or HRXWait() for the calls that leave the wait to their caller, then fails as for a
 *   request the driver refused at once: with the call's own failure code (#HRXERR_READPORT_FAILED
 *   for a conversion, #HRXERR_READBLOCK_FAILED for a block, #HRXERR_INITCLOCK_FAILED for a
 *   counter command and so on; #HRXERR_INVALID_IO_DIRECTION for OS error 1360 where the call
 *   maps it) and the completion's OS error in `lastError` (1167, ERROR_DEVICE_NOT_CONNECTED,
 *   for a board that went; 995, ERROR_OPERATION_ABORTED, for a device closed under it). Data
 *   the driver wrote before it failed stays: the samples of a block, with the count it gave
 *   them. A request the driver carried out returns as before: a call that waits for its own
 *   request returns the reply's status word after the wait.
 *
 * @par The OVERLAPPED block
 * The OS keeps each request's outcome in the record's `overlapped`, as Windows does: `Internal`
 * holds STATUS_PENDING (0x103) while the request is under way, then the NTSTATUS it completed
 * with (0 for success, an error status such as 0xC000009D, STATUS_DEVICE_NOT_CONNECTED,
 * otherwise), and `InternalHigh` the bytes of its reply. The library reads the outcome there
 * after every wait; a program may too (on Windows with HasOverlappedIoCompleted() and
 * GetOverlappedResult()).
 *
 * @par One request per record
 * A record has one completion event, and every request resets it, so a record carries at most
 * one request at a time: complete a pending one before the next request on that record.
 * Records are independent: devices opened into different records may be used from different
 * threads at once. One record (or one #HRXBOARDID with its three counter records) used from two
 * threads at once is the caller's error. A record, and any #HRXBUFFER a request uses, stays
 * alive and in place while a request on it is outstanding, since the driver writes into them
 * until it completes.
 *
 * @par The reply areas the library owns
 * Replies that may arrive after their call has returned (write replies, conversions,
 * calibration, counter commands, the watchdog's operation and set replies, block acquisition,
 * pacer block I/O) land in a 12-byte area that the library owns, never in the caller's memory
 * or on the caller's stack. A record's area is made by its first such request (or by the
 * first of its requests to go pending, which keeps there the failure code that HRXWait()
 * returns should the driver fail it), found again by the record's completion event (by its
 * device handle while it has none), and given back by HRXClose() once the device is closed,
 * which cancels whatever was still outstanding on it.
 * Records used from different threads never wait for each other to find their areas. A
 * record dropped while open, without HRXClose(), keeps its area for good, as it keeps its
 * device and its event. Should no memory be left for a new area, the request is not sent and
 * the call returns its own failure code (the one it returns for a refused request). The reply
 * of a request that comes back #HRX_IO_PENDING is not reported to the caller: a pending write,
 * for example, tells only that it completed.
 *
 * @par The OS error
 * A request that the driver refuses, that goes pending or that the driver completes with an
 * error leaves the OS error in the record's `lastError` (997, ERROR_IO_PENDING, for a pending
 * one that then completed as asked; 1360, ERROR_GENERIC_NOT_MAPPED, when the port's direction
 * refused it; the completion's error for a failed one); HRXGetLastError() reads it. Nothing
 * clears it; a failed argument test leaves it as it was. The synchronous requests keep no OS
 * error.
 *
 * @par The millisecond clock
 * A signed 32-bit count of milliseconds since the library was loaded, taken from the system
 * time: it follows the wall clock (setting the system clock moves it) and turns negative after
 * 2^31 ms, about 24.8 days. HRXInitHandle() and the watchdog spacing (@ref watchdog) read it.
 * Under the simulated boards' virtual time it follows their clock.
 */

/** @defgroup records Records
 * @brief The three records that the caller owns, and the OS types they carry.
 *
 * #HRXDEVICE, #HRXBOARDID and #HRXBUFFER are laid out exactly as their field lists give them:
 * nothing added, natural alignment, so programs and bindings that declare them from these
 * lists work unchanged. The caller allocates them (on the stack, statically or on the heap,
 * except #HRXBUFFER, which comes from HRXAllocate()), keeps them alive and in place while a
 * request on them is outstanding, and gives up what they hold with the functions that opened
 * it. The library keeps no pointer to a record between calls.
 * @{
 */

#if defined(_WIN32)
#include <windows.h>
#define HRXAPI __stdcall
/** @cond */
#define HRX_EXPORT
/** @endcond */
#else
/** @brief The calling convention of the 37 functions: `__stdcall` on Windows, the platform's
 * default elsewhere. */
#define HRXAPI
/** @cond */
#if defined(__GNUC__)
#define HRX_EXPORT __attribute__((visibility("default")))
#else
#define HRX_EXPORT
#endif
/** @endcond */
/* The records carry the OS OVERLAPPED block. Outside Windows these are the library's own
 * declarations of the Win32 types, with the Win32 layout. */
#ifndef HRX_WIN32_TYPES_DEFINED
/** @brief Defined once HANDLE, DWORD, BOOL and OVERLAPPED are declared (outside Windows);
 * define it before including the header to use declarations of your own with the same
 * layout. */
#define HRX_WIN32_TYPES_DEFINED
/** @brief An OS handle (a device or an event); opaque, never 0 when valid. */
typedef void* HANDLE;
/** @brief An unsigned 32-bit integer, as Win32 declares it. */
typedef uint32_t DWORD;
/** @brief A 32-bit truth value: 1 (TRUE) or 0 (FALSE). */
typedef int32_t BOOL;
/** @brief The OS's block of an overlapped request, with the Win32 layout. The one in each
 * #HRXDEVICE travels with every request on that record. */
typedef struct _OVERLAPPED {
    /** Written by the OS: the request's NTSTATUS, STATUS_PENDING (0x103) while it is under way,
     * then 0 or the error status it completed with (@ref completion). */
    uintptr_t Internal;
    uintptr_t InternalHigh; /**< Written by the OS: the bytes the request transferred. */
    DWORD Offset;           /**< 0: the library clears it when it prepares the event. */
    DWORD OffsetHigh;       /**< 0: the library clears it when it prepares the event. */
    HANDLE hEvent;          /**< The record's completion event (manual reset), or 0. */
} OVERLAPPED;
#endif
#endif

/** @} */

#ifdef __cplusplus
extern "C" {
#endif

/** @defgroup status Status codes
 * @brief The codes every function returns, and HRXErr2Txt(), which names them.
 *
 * A status code is a signed 32-bit integer; 0 (#HRX_OK) is success. The named codes are 0 to
 * 129, 200, 300 to 303 and 401 to 406; each constant's name is also the text that HRXErr2Txt()
 * gives for it. The relay configuration request fails with 130 (HRXInitPCIRelay()), which has
 * no name: HRXErr2Txt() gives "Unknown error 130".
 *
 * The board driver shares the code space: many requests come back with a 32-bit reply word
 * that the driver fills with a code of this table, and the library returns that word unchanged
 * (each function says which). A code whose description below begins "Driver:" is one the
 * library never returns on its own account; it reaches a caller only as such a reply word. The
 * codes the library returns itself are #HRX_OK, #HRX_IO_PENDING and these errors:
 * #HRXERR_INVALID_GAIN_VALUE (7), #HRXERR_NULL_POINTER (13), #HRXERR_NOT_DIGITAL_OUTPUT (31),
 * #HRXERR_INVALID_COUNTER (35), #HRXERR_UNRECOGNISED_BOARD (39), #HRXERR_BUFFER_TOO_SMALL
 * (47), #HRXERR_INVALID_MODE_VALUE (48), #HRXERR_UNSUPPORTED_OS (50) to #HRXERR_WRITEPORT_FAILED
 * (59), #HRXERR_INIT8255MODES_FAILED (60), #HRXERR_INVALID_BITNO (66) to
 * #HRXERR_WRITEBIT_FAILED (68), #HRXERR_INVALID_PACERCLOCK (69) to #HRXERR_PACERCLOCKINUSE
 * (71), #HRXERR_ENABLEINTERUPT_FAILED (74), #HRXERR_INITCLOCK_FAILED (75),
 * #HRXERR_ADDPACER_FAILED (78) to #HRXERR_PACER_NOT_INITIALISED (80),
 * #HRXERR_DISABLEINTERUPT_FAILED (84), #HRXERR_INTERNAL_DRIVER_ERROR (91, from HRXWait()),
 * #HRXERR_FAILED_CREATE_OVERLAP_EVENT (92),
 * #HRXERR_FAILED_RESET_OVERLAP (93), #HRXERR_WAIT_FAILED (95), #HRXERR_ALLOCATE_FAILED (96),
 * #HRXERR_INVALID_IO_DIRECTION (98), #HRXERR_INIT_ISODIG_MODES_FAILED (99),
 * #HRXERR_INVALID_DEVICE_NUMBER (101), #HRXERR_UNSUPPORTED_8255_MODE (104) to
 * #HRXERR_UNSUPPORTED_ISODIG_MODE (108), #HRXERR_ILLEGAL_COMBINATION (110) to
 * #HRXERR_INVALID_CHANNEL_NUMBER (113), #HRXERR_AUTOSEL_NOT_SUPPORTED (116) to
 * #HRXERR_PACER_CLOCK_HANDLE_INUSE (119), #HRXERR_AUTOCAL_FAILED (122),
 * #HRXERR_INVALID_COUNTER_INPUT (124) to #HRXERR_INVALID_WDT_OPERATION (129), 130, and
 * #HRXERR_PCI_BOARD_NOT_FOUND (402).
 *
 * Each function's reference lists its codes in the order it tests: the first failing test
 * decides. A null record pointer is tested first of all and returns #HRXERR_NULL_POINTER
 * before anything else; a null destination or source pointer returns it after the function's
 * argument tests and before any request is sent.
 *
 * The meaning of a driver's code on the simulated boards (Linux, and the simulated-boards
 * DLL) is in docs/simulator.md.
 * @{
 */

/* ---- Status codes ---------------------------------------------------------------------------
 * The constants from here to the board kinds are the status list that the library's name
 * table and its tests are made from (cmake/status_list.cmake): only comments and
 * "#define NAME CODE" lines belong here. */
/** Success. */
#define HRX_OK 0
/** Driver: the board is busy with another operation. */
#define HRXERR_BOARD_BUSY 1
/** Driver: the board was not requested before it was used. */
#define HRXERR_BOARD_NOT_REQUESTED 2
/** Driver: the board has already been requested. */
#define HRXERR_BOARD_ALREADY_REQUESTED 3
/** Driver: it could not get the memory it needed. */
#define HRXERR_NO_GLOBAL_MEMORY 4
/** Driver: more boards are installed than it can serve. */
#define HRXERR_TOO_MANY_BOARDS 5
/** Driver: the board has no programmable gains. */
#define HRXERR_GAINS_NOT_SUPPORTED 6
/** The range code (gain) is above 3: HRXReadPortAin(), HRXReadBlockAin(). */
#define HRXERR_INVALID_GAIN_VALUE 7
/** Driver: the board has no analog channels. */
#define HRXERR_NO_ANALOG_CHANNELS 8
/** Driver: the channel is not an analog channel. */
#define HRXERR_CHANNEL_NOT_ANALOG 9
/** Driver: the range is not one the board has. */
#define HRXERR_INVALID_RANGE 10
/** Driver: the board has no analog inputs. */
#define HRXERR_NO_ANALOG_INPUTS 11
/** Driver: the channel is not an analog input. */
#define HRXERR_CHANNEL_NOT_ANALOG_INPUT 12
/** A record, buffer or destination pointer that the call needs is null; nothing was sent. Each
 * function says which pointers it tests and when. */
#define HRXERR_NULL_POINTER 13
/** Driver: the board has no analog outputs. */
#define HRXERR_NO_ANALOG_OUTPUTS 14
/** Driver: the channel is not an analog output. */
#define HRXERR_CHAN_NOT_ANALOG_OUTPUT 15
/** Driver: a value is outside the range the board accepts (the simulated watchdog's set block,
 * for one). */
#define HRXERR_VALUE_OUT_OF_RANGE 16
/** Driver: the number of channels is not one the board can scan. */
#define HRXERR_ILLEGAL_NUM_CHANS 17
/** Driver: no interrupt line is free for the board. */
#define HRXERR_NO_IRQ_AVAILABLE 18
/** Driver: the channel list holds a channel the board lacks. */
#define HRXERR_ILLEGAL_CHANS_IN_ARRAY 19
/** Driver: the number of scans is not one the board accepts. */
#define HRXERR_ILLEGAL_NUM_SCANS 20
/** Driver: its interrupt handler lost data. */
#define HRXERR_LOST_DATA_IN_ISR 21
/** Driver: the frequency is not one the board can make. */
#define HRXERR_ILLEGAL_FREQ 22
/** Driver: the board has no programmable digital ports. */
#define HRXERR_NO_PROG_DIGITAL 23
/** Driver: the text holds characters that are not allowed. */
#define HRXERR_INVALID_CHARS 24
/** Driver: the text has a length that is not allowed. */
#define HRXERR_INVALID_NUM_CHARS 25
/** Driver: the port cannot be switched between input and output. */
#define HRXERR_PORT_NOT_BIDIRECTIONAL 26
/** Driver: the port is not a digital input. */
#define HRXERR_NOT_DIGITAL_INPUT 27
/** Driver: the board has no port with that number (a pacer function's port, for one). */
#define HRXERR_ILLEGAL_PORT 28
/** Driver: the port is not an input. */
#define HRXERR_PORT_NOT_INPUT 29
/** Driver: the port has no bit with that number (a pacer function's bit, for one). */
#define HRXERR_ILLEGAL_BIT 30
/** HRXWriteBit() on a relay group other than group A (port code 0): group C holds inputs. */
#define HRXERR_NOT_DIGITAL_OUTPUT 31
/** Driver: the value is not one the digital output takes. */
#define HRXERR_ILLEGAL_DIGOUT_VALUE 32
/** Driver: the port is not an output. */
#define HRXERR_PORT_NOT_OUTPUT 33
/** Driver: the board has no counters. */
#define HRXERR_NO_COUNTERS 34
/** HRXProgramCounter() on counter 0 of an analog board, which the library keeps for itself. */
#define HRXERR_INVALID_COUNTER 35
/** Driver: the reference frequency is not one the counter takes. */
#define HRXERR_INVALID_REF_FREQ 36
/** Driver: the output frequency is not one the counter can make. */
#define HRXERR_INVALID_OUTPUT_FREQ 37
/** Driver: the board is not a watchdog board. */
#define HRXERR_NOT_WATCHDOG 38
/** No such board: HRXGetBoardId() with a kind outside 17 to 21 or a board whose base device
 * does not open; HRXProgramCounter() on a record of a watchdog board or of no known board
 * type. */
#define HRXERR_UNRECOGNISED_BOARD 39
/** Driver: the board's base address is not valid. */
#define HRXERR_INVALID_BASEADDR 40
/** Driver: the board's interrupt line is not valid. */
#define HRXERR_INVALID_IRQ 41
/** Driver: the board's DMA channel is not valid. */
#define HRXERR_INVALID_DMACHAN 42
/** Driver: no data is there to read. */
#define HRXERR_NO_DATA 43
/** Driver: the analog inputs are still busy (a block acquisition, conversion or calibration of
 * another record). */
#define HRXERR_STILL_ACQUIRING 44
/** Driver: no DMA channel is free. */
#define HRXERR_NO_DMA_AVAILABLE 45
/** Driver: the DMA channel is in use. */
#define HRXERR_DMA_IN_USE 46
/** The data buffer's size is below what the transfer moves: HRXReadBlockAin(),
 * HRXAddPacerBlockIo(). */
#define HRXERR_BUFFER_TOO_SMALL 47
/** HRXReadPortAin() with an input mode other than 0 and 1; from the driver, a mode, action or
 * reserved value it does not take. */
#define HRXERR_INVALID_MODE_VALUE 48
/** Driver: the hardware the call needs is missing. */
#define HRXERR_HARDWARE_MISSING 49
/** The operating system is not one the library runs on (the first test of HRXGetBoardId(),
 * HRXOpen() and the three discovery functions). */
#define HRXERR_UNSUPPORTED_OS 50
/** The driver refused the serial-number request of HRXGetBoardId(), or the find request of
 * HRXFindBoardNo() and HRXFindSerialNo(). */
#define HRXERR_GETSERIALNO_FAILED 51
/** HRXReleaseBoardId() could not close the base device (also when the record holds none). */
#define HRXERR_FAILED_RELEASEBOARDID 52
/** HRXFindBoardNo() and HRXFindSerialNo() found no probe device: no board numbered 0 of any
 * kind opens. */
#define HRX_INVALID_SERIALNO 53
/** HRXOpen() with a device kind above 6. */
#define HRXERR_UNRECOGNISED_DEVICECODE 54
/** HRXOpen() with a port code that the device kind does not have. */
#define HRXERR_UNRECOGNISED_PORTCODE 55
/** HRXOpen(): the device does not open (the board lacks it, another record or program holds it
 * open, or the board record names no board). */
#define HRXERR_UNRECOGNISED_DEVICE 56
/** HRXClose() could not close the device or the event (both are given up all the same). */
#define HRXERR_FAILEDCLOSE 57
/** The driver refused or failed a port read (HRXReadPort(), HRXReadPort16(), from HRXWait()
 * for a pending one) or a conversion (HRXReadPortAin()); the record's lastError says why. */
#define HRXERR_READPORT_FAILED 58
/** The driver refused or failed a port write (HRXWritePort(), HRXWritePort16()); the record's
 * lastError says why. */
#define HRXERR_WRITEPORT_FAILED 59
/** The driver refused the request of HRXInit8255Modes(); the base device is closed. */
#define HRXERR_INIT8255MODES_FAILED 60
/** Driver: its devices are out of order. */
#define HRXERR_NTDRIVER_DEVICESOUTOFORDER 61
/** Driver: the device code was not found. */
#define HRXERR_DEVICECODENOTFOUND 62
/** Driver: the device is already open. */
#define HRXERR_DEVICEOPEN 63
/** Driver: the 8255 mode is not valid. */
#define HRXERR_INVALID8255MODE 64
/** Driver: the port direction is not valid. */
#define HRXERR_INVALIDIODIR 65
/** HRXWriteBit() with a bit number beyond the port: above 15, or above 7 on relay group A and
 * isolated ports A and B. */
#define HRXERR_INVALID_BITNO 66
/** HRXWriteBit() with a bit value above 1. */
#define HRXERR_INVALID_BITSET 67
/** The driver refused or failed a bit write (HRXWriteBit()); the record's lastError says why. */
#define HRXERR_WRITEBIT_FAILED 68
/** HRXStartPacer() with a period of 1048576 ms or more; from the driver, counters that make no
 * pacer clock it can run. */
#define HRXERR_INVALID_PACERCLOCK 69
/** The board has no pacer clock: HRXStartPacer() on a watchdog board (or a record of no known
 * board type); HRXInitPacer() and HRXAcquireAPacer() on a record with no counter paths. */
#define HRXERR_NOPACERCLOCK 70
/** HRXInitPacer() or HRXAcquireAPacer(): a counter device does not open (another record or
 * program holds it, or the board has none). */
#define HRXERR_PACERCLOCKINUSE 71
/** Driver: the pacer clock could not be set up. */
#define HRXERR_INITPACER_FAILED 72
/** Driver: the pacer clock could not be stopped. */
#define HRXERR_STOPPACER_FAILED 73
/** HRXStartPacer(): the driver refused the pacer interrupt's enable request. */
#define HRXERR_ENABLEINTERUPT_FAILED 74
/** The driver refused or failed a counter command (HRXProgramCounter(), the pacer clock, the
 * acquired counter, the sample clock of HRXReadBlockAin()); the counter record's lastError
 * says why. */
#define HRXERR_INITCLOCK_FAILED 75
/** Driver: the clock number is not one the board has. */
#define HRXERR_UNEXPECTED_CLOCKNO 76
/** Driver: the board does not support the operation. */
#define HRXERR_UNSUPPORTED_BOARD 77
/** The driver refused the request of HRXAddPacerFunction(), or refused or failed that of
 * HRXAddPacerBlockIo(). */
#define HRXERR_ADDPACER_FAILED 78
/** HRXInitPacer() on a board record whose pacer clock is initialised already. */
#define HRXERR_PACER_CLOCK_HANDLES_INUSE 79
/** The pacer clock (counters 0 and 1) or the acquired counter (counter 2) that the call needs
 * is not open. */
#define HRXERR_PACER_NOT_INITIALISED 80
/** Driver: the interrupt source is not one the board has. */
#define HRXERR_INVALID_INTERRUPT_INDEX 81
/** Driver: the interrupt could not be enabled. */
#define HRXERR_FAILED_ENABLE_INTERRUPT 82
/** Driver: the pacer function was not added (an unknown function word, or no room for more). */
#define HRXERR_FAILED_ADD_ACTION 83
/** HRXStopPacer(): the driver refused the pacer interrupt's disable request. */
#define HRXERR_DISABLEINTERUPT_FAILED 84
/** Driver: the transfer was cancelled (a pacer block transfer that the pacer's stop ended). */
#define HRXERR_CANCELLED 85
/** Driver: the counter's control byte is not one it takes. */
#define HRXERR_FAILED_PROGRAM_CNTRLCTRL 86
/** Driver: the byte count is 0 or not a multiple of the port's width. */
#define HRXERR_INVALID_BYTECOUNT 87
/** Driver: it could not map the buffer. */
#define HRXERR_FAILED_MAP_BUFFER 88
/** Driver: it could not lock the buffer in memory. */
#define HRXERR_FAILED_LOCK_BUFFER 89
/** Driver: it could not map the buffer into system space. */
#define HRXERR_FAILED_MAP_BUFFER_SYS 90
/** Driver: it met an internal error. From HRXWait(): the driver failed a request of the record
 * that no call of the library sent; the record's lastError says why. */
#define HRXERR_INTERNAL_DRIVER_ERROR 91
/** A record's completion event could not be created (HRXOpen(), HRXInitPacer(),
 * HRXAcquireAPacer()); the device stays open in the record. */
#define HRXERR_FAILED_CREATE_OVERLAP_EVENT 92
/** A record's completion event could not be reset: the record has no event (it was never
 * opened, or is closed); nothing was sent. */
#define HRXERR_FAILED_RESET_OVERLAP 93
/** The request is under way: complete it with HRXWait() on the same record. From HRXWait(), its
 * time-out passed first. */
#define HRX_IO_PENDING 94
/** HRXWait() found no event in the record or the wait failed; from a call that waits for its
 * own request, that wait failed. */
#define HRXERR_WAIT_FAILED 95
/** HRXAllocate() could not have the memory. */
#define HRXERR_ALLOCATE_FAILED 96
/** Driver: the data buffer could not be released. */
#define HRXERR_RELEASE_FAILED 97
/** The driver refused the request for the port's direction (OS error 1360,
 * ERROR_GENERIC_NOT_MAPPED): a write to an input port or input bit. */
#define HRXERR_INVALID_IO_DIRECTION 98
/** The driver refused the request of HRXInitIsoDigModes() or HRXInitPCIDio(); the base device
 * is closed. */
#define HRXERR_INIT_ISODIG_MODES_FAILED 99
/** Driver: the operation is not implemented. */
#define HRX_NOTIMPLEMENTED 100
/** HRXOpen() with a device number above 9; from the driver, a unit the board lacks. */
#define HRXERR_INVALID_DEVICE_NUMBER 101
/** Driver: its handler was aborted. */
#define HRXERR_HANDLER_ABORTED 102
/** Driver: its handler could not be cleared. */
#define HRXERR_FAILED_CLEAR_HANDLER 103
/** HRXInit8255Modes() with a mode other than 0. */
#define HRXERR_UNSUPPORTED_8255_MODE 104
/** HRXInit8255Modes() or HRXInitIsoDigModes() with a direction of port A that the port does not
 * take. */
#define HRXERR_UNSUPPORTED_A_DIRECTION 105
/** HRXInit8255Modes() or HRXInitIsoDigModes() with a direction of port B that the port does not
 * take. */
#define HRXERR_UNSUPPORTED_B_DIRECTION 106
/** HRXInit8255Modes() or HRXInitIsoDigModes() with a direction of port C that the port does not
 * take. */
#define HRXERR_UNSUPPORTED_C_DIRECTION 107
/** HRXInitIsoDigModes() with a mode other than 0. */
#define HRXERR_UNSUPPORTED_ISODIG_MODE 108
/** Driver: the device does not support block I/O. */
#define HRXERR_BLOCKIO_NOT_SUPPORTED 109
/** HRXInitAOutModes(): an option word has both bit 0 and bit 1 set. */
#define HRXERR_ILLEGAL_COMBINATION 110
/** HRXInitAOutModes(): an option word has neither bit 0 nor bit 1 set. */
#define HRXERR_MISSING_OPTION 111
/** The driver refused the request of HRXInitAOutModes(); the base device is closed. */
#define HRXERR_INITAOUTMODES_FAILED 112
/** HRXReadPortAin() or HRXReadBlockAin() with a channel beyond the input mode: above 15, or
 * above 7 in 8-channel mode. */
#define HRXERR_INVALID_CHANNEL_NUMBER 113
/** Driver: the conversion did not finish in time. */
#define HRXERR_INPUT_CONVERSION_TIMEOUT 114
/** Driver: the board's sample FIFO reported an error. */
#define HRXERR_FIFO_ERROR 115
/** HRXReadBlockAin() with the auto-select flag and no sample period. */
#define HRXERR_AUTOSEL_NOT_SUPPORTED 116
/** HRXReadBlockAin() with a sample period outside 5 to 16384 or below the range code's
 * shortest. */
#define HRXERR_INVALID_SAMPLE_FREQ 117
/** The driver refused or failed the request of HRXReadBlockAin(); the analog record's
 * lastError says why. */
#define HRXERR_READBLOCK_FAILED 118
/** HRXAcquireAPacer() on a board record whose counter 2 is acquired already. */
#define HRXERR_PACER_CLOCK_HANDLE_INUSE 119
/** Driver: the board's sample FIFO overflowed; samples were lost. */
#define HRXERR_FIFO_OVERFLOW 120
/** Driver: the board does not support auto-calibration. */
#define HRXERR_AUTOCAL_NOT_SUPPORTED 121
/** The driver refused or failed the request of HRXAutoCalAin(); the record's lastError says
 * why. */
#define HRXERR_AUTOCAL_FAILED 122
/** Driver: the count is not one the counter takes in its mode. */
#define HRXERR_INVALID_COUNTER_VALUE 123
/** HRXProgramCounter() with an input selector other than 2 and 6; from the driver, a selector
 * the counter does not take. */
#define HRXERR_INVALID_COUNTER_INPUT 124
/** The driver refused or failed the request of HRXSetWdt(); the record's lastError says why. */
#define HRXERR_SETWDT_FAILED 125
/** The driver refused or failed the request of HRXReadWdt(); the record's lastError says why. */
#define HRXERR_READWDT_FAILED 126
/** HRXSetWdt() or HRXReadWdt() less than 2000 ms after the record's last accepted set or read. */
#define HRXERR_WDTACCESS_TOOSOON 127
/** The driver refused or failed the request of HRXWatchdog(); the record's lastError says
 * why. */
#define HRXERR_ACCESS_WDT_FAILED 128
/** HRXWatchdog() with an operation outside 0 to 4. */
#define HRXERR_INVALID_WDT_OPERATION 129
/** Driver (a warning): output values were clipped to the output's range. */
#define HRXWARN_OUTPUT_VALUES_CLIPPED 200
/** Driver (a state): the acquisition is running. */
#define HRX_RUNNING 300
/** Driver (a state): the acquisition has finished. */
#define HRX_FINISHED 301
/** Driver (a state): no acquisition is running. */
#define HRX_IDLE 302
/** Driver (a state): the acquisition overran its buffer; samples were lost. */
#define HRX_OVERRUN 303
/** Driver: no PCI BIOS is present. */
#define HRXERR_PCI_BIOS_NOT_PRESENT 401
/** HRXEnumerateBoards() found no probe device or the driver refused its request; from the
 * driver, no board matches the key or index. */
#define HRXERR_PCI_BOARD_NOT_FOUND 402
/** Driver: the board's interrupt service is not available. */
#define HRXERR_PCI_ISR_NOT_AVAIL 403
/** Driver: a pacer block transfer is already running on the device. */
#define HRXERR_PCI_ISR_FUNCTION_ACTIVE 404
/** Driver: the clock source is not valid. */
#define HRXERR_PCI_INVALID_CLKSRC 405
/** Driver: the clock type is not valid. */
#define HRXERR_PCI_INVALID_CLKTYPE 406

/** @} */

/* ---- Board kinds (HRXGetBoardId) and board types (HRXBOARDID.boardType) ------------------- */

/** @addtogroup identity
 * @{ */
#define HRX_BOARD_PIO 17 /**< Board kind of the parallel I/O board (board type 41). */
#define HRX_BOARD_DIO 18 /**< Board kind of the digital I/O board (board type 42). */
#define HRX_BOARD_ADC 19 /**< Board kind of the analog board (board type 43). */
#define HRX_BOARD_WDT 20 /**< Board kind of the watchdog board (board type 44). */
#define HRX_BOARD_RLY 21 /**< Board kind of the relay board (board type 45). */

#define HRX_BOARDTYPE_PIO 41 /**< Board type of a parallel I/O board. */
#define HRX_BOARDTYPE_DIO 42 /**< Board type of a digital I/O board. */
#define HRX_BOARDTYPE_ADC 43 /**< Board type of an analog board. */
#define HRX_BOARDTYPE_WDT 44 /**< Board type of a watchdog board. */
#define HRX_BOARDTYPE_RLY 45 /**< Board type of a relay board. */
/** @} */

/* ---- Device kinds (HRXOpen) and the device codes stored in HRXDEVICE.deviceCode ---------- */

/** @addtogroup handles
 * @{ */
#define HRX_DEVICE_8255 0     /**< 8255 port: port codes 0, 1, 2 (A, B, C); device code 52. */
#define HRX_DEVICE_COUNTER 1  /**< Counter: port codes 0, 1, 2 (counters 0 to 2); code 51. */
#define HRX_DEVICE_ISOPORT 2  /**< Isolated port: port codes 0, 1, 2 (A, B, C); code 53. */
#define HRX_DEVICE_AIN 3      /**< Analog input group: any port code; device code 55. */
#define HRX_DEVICE_AOUT 4     /**< Analog output: port codes 0 to 3 (outputs 0 to 3); code 55. */
#define HRX_DEVICE_WATCHDOG 5 /**< Watchdog: any port code; device code 44. */
#define HRX_DEVICE_RELAY 6    /**< Relay group: port codes 0 (group A) and 2 (group C); code 57. */

#define HRX_DEVCODE_COUNTER 51  /**< Device code of a counter. */
#define HRX_DEVCODE_8255 52     /**< Device code of an 8255 port. */
#define HRX_DEVCODE_ISOPORT 53  /**< Device code of an isolated port. */
#define HRX_DEVCODE_ANALOG 55   /**< Device code of the analog input group and analog outputs. */
#define HRX_DEVCODE_WATCHDOG 44 /**< Device code of the watchdog. */
#define HRX_DEVCODE_RELAY 57    /**< Device code of a relay group. */
/** @} */

/* ---- Records ------------------------------------------------------------------------------ */

/** @addtogroup records
 * @{ */

/** @brief The device handle record: one opened device of a board, its completion event and
 * the OS error of its last failed request.
 *
 * Call HRXInitHandle() on a new record (zero-fill it first for defined values in every field:
 * no function clears `lastError`, `deviceCode`, `boardType` or `portCode`). HRXOpen() opens a
 * device into it; the requests of the port, analog, counter and watchdog families go through
 * it; HRXClose() closes the device and the event. See @ref completion for the rules that keep
 * a record usable: one request at a time, and the record alive and in place while a request
 * on it is outstanding.
 *
 * The three records embedded in an #HRXBOARDID (its counters) use only `hDevice`,
 * `overlapped` and `lastError`.
 */
typedef struct HRXDEVICE {
    /** The opened device (opened for overlapped requests); 0 when the record holds none.
     * HRXOpen() sets it, HRXClose() and HRXInitHandle() clear it. */
    HANDLE hDevice;
    /** The OS block of the record's requests. Its `hEvent` is the record's completion event,
     * an unnamed manual-reset event made by the first HRXOpen() and reused by every later one
     * until HRXClose() closes it; 0 when the record has none. The OS writes `Internal` and
     * `InternalHigh` as a request starts and completes (@ref completion). */
    OVERLAPPED overlapped;
    /** The device code of the opened device (51 to 57, 44: #HRX_DEVCODE_8255 and the rest),
     * as HRXOpen() stored it. */
    uint32_t deviceCode;
    /** The board type (41 to 45, #HRX_BOARDTYPE_PIO and the rest) of the board the device
     * belongs to, copied by HRXOpen() from the #HRXBOARDID. */
    int32_t boardType;
    /** The port code given to HRXOpen(), stored unchanged (also for the kinds that take any). */
    uint16_t portCode;
    /** The OS error of the last failed or pending request on the record, as the OS reported
     * it (997 after a request that went pending and then completed as asked; the completion's
     * error after one the driver failed). Read with HRXGetLastError(). */
    uint32_t lastError;
    /** The earliest millisecond-clock time of the next watchdog set or read on the record
     * (@ref watchdog). HRXInitHandle() sets it to now; HRXOpen() and HRXClose() keep it. */
    int32_t wdtNextAccess;
} HRXDEVICE;

/** @brief The board identity record: one identified board, its open base device, its device
 * paths and its three counter records.
 *
 * Zero-fill a new record before its first HRXGetBoardId(): the events of the three embedded
 * counter records are made by the first pacer operation that needs them and reused from then
 * on, and a nonzero value left in one is taken for an event. HRXGetBoardId() fills the record;
 * HRXOpen() reads its `path` and `boardType` to name and open the board's devices; the
 * configuration requests, the pacer interrupt and pacer functions go through `hBoard`; the
 * pacer clock (@ref pacer) and the acquired counter (@ref acquired) live in `counter`.
 *
 * No function closes the counter records' events. To give a record up for good: stop the
 * pacer (HRXStopPacer()), release the acquired counter (HRXReleaseAPacer()), call
 * HRXReleaseBoardId(), and call HRXClose() on each of `counter[0]`, `counter[1]` and
 * `counter[2]`, which closes their events.
 */
typedef struct HRXBOARDID {
    /** The board's base device, opened for synchronous requests; 0 when the record holds none
     * (before HRXGetBoardId(), after HRXReleaseBoardId(), after a configuration request that
     * failed). */
    HANDLE hBoard;
    /** The board's serial number from the driver; 0xFFFFFFFF while no board is identified. */
    uint32_t serialNo;
    /** The base device path, e.g. `\\.\PCIPIO0_0000`; empty while no board is identified. */
    char path[30];
    /** The device paths of counters 0, 1 and 2 (ending in 5400, 5401 and 5402; on a watchdog
     * board, which has no counters, the base path). */
    char counterPath[3][30];
    /** Counter records: counters 0 and 1 make the pacer clock (@ref pacer), counter 2 is the
     * acquired counter, the sample clock of block acquisition (@ref acquired). */
    HRXDEVICE counter[3];
    /** The board information word from the driver, passed back to it in pacer block I/O; the
     * library does not interpret it. */
    uint32_t boardInfo;
    /** The board type, 41 to 45 (#HRX_BOARDTYPE_PIO and the rest). */
    int32_t boardType;
} HRXBOARDID;

/** @cond */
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
/** @endcond */
/** @brief The data buffer of block transfers: one heap block of 8 + `size` bytes from
 * HRXAllocate(), released with HRXRelease().
 *
 * Its address travels to the board driver inside the block request, and the driver fills
 * `data` and `count` directly, so the layout is fixed (little-endian). Block acquisition
 * (HRXReadBlockAin()) puts 16-bit samples into it, two bytes each, low byte first; pacer block
 * I/O (HRXAddPacerBlockIo()) moves port values between it and a port. Keep a buffer allocated
 * while a request that uses it may be outstanding: the driver writes into it until the request
 * completes.
 */
typedef struct HRXBUFFER {
    uint32_t size; /**< The bytes in the data area, as given to HRXAllocate(). */
    /** 0 from HRXAllocate() and again from each block call before it hands the buffer over;
     * afterwards the driver's count of what it moved (samples of a block acquisition, bytes of
     * a pacer block transfer; docs/simulator.md). The library never reads it. */
    uint32_t count;
    /** The data area, `size` bytes, left unset by HRXAllocate(). */
    HRX_FLEXIBLE_ARRAY uint8_t data[];
} HRXBUFFER;
/** @cond */
#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic pop
#endif
/** @endcond */

/** @} */

/* ---- Status text ---------------------------------------------------------------------------- */

/** @addtogroup status
 * @{ */

/** @brief Writes the name of a status code into a caller's buffer.
 *
 * The text is the code's constant name (`HRX_OK` for 0, `HRXERR_INVALID_IO_DIRECTION` for 98),
 * or "Unknown error %d" filled with the code in signed decimal for a code without a name (130,
 * 131 to 199, 201 to 299, 304 to 400, above 406, negative codes). The longest text has 34
 * characters, so a 200-character buffer always holds it. The call touches no device.
 *
 * @param code Any status code.
 * @param text A buffer of at least 200 characters, which receives the terminated text; may be
 *   null, and then nothing is written.
 * @return The number of characters written, without the terminator; 0 when `text` is null.
 *   (Not a status code: this call cannot fail.)
 *
 * @par Example
 * @code
 * char name[200];
 * HRXErr2Txt(status, name);
 * fprintf(stderr, "HRXOpen: %s (%d)\n", name, (int)status);
 * @endcode
 */
HRX_EXPORT int32_t HRXAPI HRXErr2Txt(int32_t code, char* text);

/** @} */

/* ---- Device handles ------------------------------------------------------------------------- */

/** @defgroup handles Device handles
 * @brief Prepare a device record, open a device of a board into it, wait for its pending
 * request, read its OS error, close it.
 *
 * A device is named by the board's base path (#HRXBOARDID `path`) with its last four
 * characters replaced: the device kind's two characters, the device number, and a character
 * chosen by the port code.
 *
 * | Device kind | Device | Characters | Port codes | Device code |
 * |---|---|---|---|---|
 * | 0 #HRX_DEVICE_8255 | 8255 port | 55 | 0 A, 1 B, 2 C | 52 |
 * | 1 #HRX_DEVICE_COUNTER | counter | 54 | 0, 1, 2: counters 0 to 2 | 51 |
 * | 2 #HRX_DEVICE_ISOPORT | isolated port | IS | 0 A, 1 B, 2 C | 53 |
 * | 3 #HRX_DEVICE_AIN | analog input group | AI | any; named "0" | 55 |
 * | 4 #HRX_DEVICE_AOUT | analog output | AO | 0 to 3: outputs 0 to 3 | 55 |
 * | 5 #HRX_DEVICE_WATCHDOG | watchdog | WD | any; named "0" | 44 |
 * | 6 #HRX_DEVICE_RELAY | relay group | RL | 0 group A, 2 group C | 57 |
 *
 * So port A of 8255 0 of PIO board 0 is `\\.\PCIPIO0_550A`. Which devices a board has is the
 * board's: a device it lacks does not open (#HRXERR_UNRECOGNISED_DEVICE). Every device opens
 * for one user at a time (share mode 0): a second open of the same device, by another record
 * or another program, fails until the first is closed.
 *
 * The life of a record: HRXInitHandle() once; then, as often as needed, HRXOpen(), requests
 * (each followed by HRXWait() when it returned #HRX_IO_PENDING) and HRXClose().
 * HRXGetLastError() may be called at any time.
 * @{
 */

/** @brief Prepares a new device record: no device, no event, watchdog access allowed from now.
 *
 * Sets `hDevice` and the event handle in `overlapped` to 0 and `wdtNextAccess` to the
 * millisecond clock's present time, so the first watchdog set or read on the record is
 * accepted at once. It closes nothing: a device or event the record held is forgotten, so
 * call HRXClose() first on a record in use. Other fields keep their values (zero-fill a new
 * record first).
 *
 * @param device The record to prepare.
 * @return #HRX_OK.
 * @retval HRXERR_NULL_POINTER `device` is null.
 */
HRX_EXPORT int32_t HRXAPI HRXInitHandle(HRXDEVICE* device);

/** @brief Opens one device of a board into a device record and prepares its completion event.
 *
 * Builds the device's name from the board record's `path` (see @ref handles), opens it for
 * overlapped requests, stores the handle, the kind's device code, the board's type and
 * `portCode` in the record, and creates the record's completion event (or resets the one it
 * holds already). The board record's base device may be open or released: only its `path` and
 * `boardType` are read. Whether the board has a device of that kind shows only in whether the
 * device opens.
 *
 * @param device The record, prepared by HRXInitHandle() (or closed by HRXClose()).
 * @param board The board, identified by HRXGetBoardId().
 * @param deviceKind 0 to 6 (#HRX_DEVICE_8255 to #HRX_DEVICE_RELAY).
 * @param deviceNo The device number on the board, 0 to 9: the 8255 (0 or 1 on a PIO board) or
 *   the group of isolated ports, counters, analog devices, watchdog or relays (0).
 * @param portCode The port, counter or output within the device, by kind (table in
 *   @ref handles); kinds 3 and 5 take any value. Stored in the record unchanged.
 * @return #HRX_OK: the device is open in `hDevice` and the event is ready.
 * @retval HRXERR_NULL_POINTER `device` or `board` is null; nothing is written.
 * @retval HRXERR_UNSUPPORTED_OS the operating system is not supported.
 * @retval HRXERR_UNRECOGNISED_DEVICECODE `deviceKind` is above 6.
 * @retval HRXERR_UNRECOGNISED_PORTCODE the kind does not have `portCode` (tested before
 *   `deviceNo`, so a bad port code and a bad device number give this code).
 * @retval HRXERR_INVALID_DEVICE_NUMBER `deviceNo` is above 9.
 * @retval HRXERR_UNRECOGNISED_DEVICE the device does not open: the board lacks it, another
 *   record or program has it open, or the board record names no board (empty `path`).
 * @retval HRXERR_FAILED_CREATE_OVERLAP_EVENT the event could not be created: the device is
 *   open and its codes are stored, the event handle is 0.
 * @retval HRXERR_FAILED_RESET_OVERLAP the record's existing event could not be reset: the
 *   device is open and its codes are stored, the event is as it was.
 *
 * @par On failure
 * Every failure after the null test leaves `hDevice` 0, except the last two, which leave the
 * device open: call HRXClose() then. HRXOpen() does not close a device that the record held
 * before (it is forgotten, and stays open): close the record first.
 *
 * @par Example
 * @code
 * HRXDEVICE relays = {0};
 * HRXInitHandle(&relays);
 * int32_t status = HRXOpen(&relays, &board, HRX_DEVICE_RELAY, 0, 0); // relay group A
 * if (status != HRX_OK) { HRXClose(&relays); return status; }
 * @endcode
 */
HRX_EXPORT int32_t HRXAPI HRXOpen(HRXDEVICE* device, HRXBOARDID* board, uint32_t deviceKind,
                                  uint16_t deviceNo, uint16_t portCode);

/** @brief Closes the record's device and its completion event.
 *
 * Closes `hDevice` and then the event, each when the record holds one, and sets both to 0
 * whatever each close gave. A request still outstanding on the device is cancelled: the OS
 * completes it with OS error 995 (ERROR_OPERATION_ABORTED, STATUS_CANCELLED in the OVERLAPPED
 * block) and no reply, the driver stops its work (a block gives the converter back), and the
 * record's reply area (@ref completion) is given back.
 * Nothing else changes: `lastError` and `wdtNextAccess` carry over to the next HRXOpen(). A
 * prepared or closed record gives 0 without any OS call.
 *
 * @param device The record.
 * @return #HRX_OK.
 * @retval HRXERR_NULL_POINTER `device` is null.
 * @retval HRXERR_FAILEDCLOSE a close failed; both fields are 0 all the same, and the record no
 *   longer holds the handle whose close failed.
 */
HRX_EXPORT int32_t HRXAPI HRXClose(HRXDEVICE* device);

/** The time-out of HRXWait() that waits without limit (INFINITE, 0xFFFFFFFF). */
#define HRX_WAIT_INFINITE 0xFFFFFFFFu

/** @brief Waits for the record's outstanding request to complete.
 *
 * Waits on the record's completion event for at most `milliseconds`, then reads the request's
 * outcome in the record's OVERLAPPED block (@ref completion). The event is signalled when the
 * request completes and stays signalled until the next request on the record resets it, so
 * after a completion every HRXWait() returns the same at once. HRXWait() does not reset the
 * event; it writes `lastError` only for a request the driver failed.
 *
 * A request the driver completed with an error returns the failure code of the call that sent
 * it, the one that call returns when the driver refuses its request at once, and stores the
 * completion's OS error in `lastError` (1167, ERROR_DEVICE_NOT_CONNECTED, for a board that
 * went or a simulator service that stopped): #HRXERR_READPORT_FAILED after HRXReadPort() or
 * HRXReadPort16(), #HRXERR_WRITEPORT_FAILED after HRXWritePort() or HRXWritePort16(),
 * #HRXERR_WRITEBIT_FAILED after HRXWriteBit(), #HRXERR_ADDPACER_FAILED after
 * HRXAddPacerBlockIo(), #HRXERR_ACCESS_WDT_FAILED after HRXWatchdog(), #HRXERR_SETWDT_FAILED
 * after HRXSetWdt(), #HRXERR_READWDT_FAILED after HRXReadWdt(), and #HRXERR_INVALID_IO_DIRECTION
 * for OS error 1360 after the calls that map it (port I/O and pacer block I/O). The call's
 * destination holds nothing of the failed request.
 *
 * @param device The record whose request came back #HRX_IO_PENDING.
 * @param milliseconds The time-out: 0 polls, #HRX_WAIT_INFINITE waits without limit.
 * @return #HRX_OK: the request has completed and the driver carried it out; a read's value is
 *   in its destination.
 * @retval HRX_IO_PENDING the time-out passed first: the request is still outstanding, and the
 *   record must carry no other request; wait again.
 * @retval HRXERR_NULL_POINTER `device` is null.
 * @retval HRXERR_WAIT_FAILED the record has no event (never opened, or closed) or the wait
 *   failed; the record is unchanged.
 * @retval HRXERR_INTERNAL_DRIVER_ERROR the driver failed a request that no call of the library
 *   sent (one sent on the record's OVERLAPPED block by the program itself); `lastError` says
 *   why.
 * @retval other the failure code of the call whose request the driver failed, as above.
 *
 * @par Example
 * @code
 * int32_t status = HRXReadPort(&port, &value);
 * if (status == HRX_IO_PENDING) status = HRXWait(&port, 100); // at most 100 ms
 * if (status == HRX_IO_PENDING) { ... }   // still under way: value not yet written
 * @endcode
 */
HRX_EXPORT int32_t HRXAPI HRXWait(HRXDEVICE* device, uint32_t milliseconds);

/** @brief Reads the OS error of the record's last failed or pending request.
 *
 * Copies `lastError`: the OS error that the last refused request on the record left (for
 * example 1360, ERROR_GENERIC_NOT_MAPPED, when the port's direction refused it, or 1167,
 * ERROR_DEVICE_NOT_CONNECTED, when the board went away), or 997, ERROR_IO_PENDING, after a
 * request that went pending. No function clears it.
 *
 * @param device The record.
 * @param error Receives the OS error.
 * @return #HRX_OK.
 * @retval HRXERR_NULL_POINTER `device` or `error` is null; nothing is written.
 */
HRX_EXPORT int32_t HRXAPI HRXGetLastError(HRXDEVICE* device, uint32_t* error);

/** @} */

/* ---- Data buffers --------------------------------------------------------------------------- */

/** @defgroup buffers Data buffers
 * @brief The buffers that block acquisition and pacer block I/O fill (#HRXBUFFER).
 * @{
 */

/** @brief Allocates a data buffer with a data area of `size` bytes.
 *
 * Takes one heap block of 8 + `size` bytes, stores its address in `*buffer`, and sets `size`
 * and `count` (0); the data area is left unset. `*buffer` is overwritten without being looked
 * at: release a buffer it held first.
 *
 * @param buffer The caller's pointer variable, which receives the buffer (null on failure).
 * @param size The bytes of the data area, 0 to 0xFFFFFFF7 (2 per sample for block acquisition).
 * @return #HRX_OK.
 * @retval HRXERR_NULL_POINTER `buffer` is null.
 * @retval HRXERR_ALLOCATE_FAILED the memory could not be had, or `size` is above 0xFFFFFFF7;
 *   `*buffer` is null.
 */
HRX_EXPORT int32_t HRXAPI HRXAllocate(HRXBUFFER** buffer, uint32_t size);

/** @brief Releases a data buffer and sets the caller's variable to null.
 *
 * Not while a request that uses the buffer may be outstanding: the driver writes into it until
 * the request completes (or until HRXClose() of the request's record cancels it).
 *
 * @param buffer The caller's pointer variable, holding a buffer from HRXAllocate().
 * @return #HRX_OK; `*buffer` is null.
 * @retval HRXERR_NULL_POINTER `buffer` or `*buffer` is null (so a second release of the same
 *   variable gives this code and frees nothing).
 */
HRX_EXPORT int32_t HRXAPI HRXRelease(HRXBUFFER** buffer);

/** @} */

/* ---- Board identity ------------------------------------------------------------------------- */

/** @defgroup identity Board identity
 * @brief Identify a board by kind and number, keep its base device open, release it.
 *
 * A board is named by its kind (#HRX_BOARD_PIO to #HRX_BOARD_RLY, 17 to 21) and its number
 * among the boards of that kind. Its devices are named on the template `\\.\PCIxxx0_0000`: the
 * kind's three letters (PIO, DIO, ADC, WDT, RLY), the board number's digit, and four device
 * characters, 0000 for the base device (@ref handles for the others).
 * @{
 */

/** @brief Identifies a board, opens its base device and fills the board record.
 *
 * Opens the board's base device for synchronous requests, asks the driver for the serial
 * number and the board information word, and fills the record: `hBoard`, `serialNo`,
 * `boardInfo`, `path`, `boardType`, the three `counterPath`s (ending in 5400, 5401 and 5402;
 * on a watchdog board, which has no counters, equal to `path`), and `hDevice` 0 in each of the
 * three counter records. The counter records' events are not touched.
 *
 * @param board The record; zero-filled before its first use (#HRXBOARDID).
 * @param boardKind 17 to 21 (#HRX_BOARD_PIO, #HRX_BOARD_DIO, #HRX_BOARD_ADC, #HRX_BOARD_WDT,
 *   #HRX_BOARD_RLY).
 * @param boardNo The board number, 0 to 9 (a larger number names a device that no board has).
 * @return #HRX_OK: the record holds the open base device.
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval HRXERR_UNSUPPORTED_OS the operating system is not supported.
 * @retval HRXERR_UNRECOGNISED_BOARD `boardKind` is not 17 to 21, or the base device does not
 *   open: no such board is installed, or another record or program has it open.
 * @retval HRXERR_GETSERIALNO_FAILED the driver refused the serial-number request; the base
 *   device is closed again.
 *
 * @par On failure
 * Before any test but the null test, the record is set to show no board (`hBoard` 0,
 * `serialNo` 0xFFFFFFFF, `path` empty), and every failure leaves it so. HRXGetBoardId() does
 * not close a base device the record held, and it clears the counter handles without closing
 * them: release the board and stop or release its counters before identifying another board
 * into the same record.
 *
 * @par Example
 * @code
 * HRXBOARDID board = {0};
 * int32_t status = HRXGetBoardId(&board, HRX_BOARD_ADC, 0);
 * if (status == HRX_OK) printf("ADC0: serial number %u\n", (unsigned)board.serialNo);
 * @endcode
 */
HRX_EXPORT int32_t HRXAPI HRXGetBoardId(HRXBOARDID* board, uint32_t boardKind, uint8_t boardNo);

/** @brief Closes the board's base device.
 *
 * Only `hBoard` changes: the paths, the serial number and the counter records stay, devices
 * opened from the record stay open, and HRXOpen() can still open the board's devices from it.
 * The requests that go through `hBoard` (configuration, pacer interrupt, pacer functions) need
 * the board identified again.
 *
 * @param board The record.
 * @return #HRX_OK; `hBoard` is 0.
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval HRXERR_FAILED_RELEASEBOARDID the close failed, also when the record holds no base
 *   device (a second release); `hBoard` stays as it was.
 */
HRX_EXPORT int32_t HRXAPI HRXReleaseBoardId(HRXBOARDID* board);

/** @} */

/* ---- Discovery ------------------------------------------------------------------------------ */

/** @defgroup discovery Discovery
 * @brief Questions about the installed boards, without identifying one first.
 *
 * Each call opens a probe device, sends one synchronous request on it, closes it again and
 * hands the reply's words to the caller. The probe is the base device of board 0 of the first
 * kind whose device opens, in the order PIO, DIO, ADC, WDT, RLY; since a base device opens for
 * one user at a time, a board 0 whose base device is held (by an #HRXBOARDID of this or another
 * program) is passed over for the next kind. With no board 0 of any kind no probe opens. What
 * the key and the index select and what the reply words mean is the driver's; the simulated
 * boards' answers are in docs/simulator.md (a key below 65536 names kind x 256 + number, any
 * other key a serial number). A nonzero status word in the reply is returned unchanged, with
 * the destinations written all the same.
 * @{
 */

/** @brief Asks the driver about a key (a board's kind and number, or its serial number).
 *
 * @param key The 32-bit key, sent unchanged.
 * @param replyA Receives the reply's first value (the simulated boards: the serial number).
 * @param replyB Receives the reply's 16-bit value (the simulated boards: kind x 256 + number).
 * @return The reply's status word (0 when the driver found a board, else its code, e.g.
 *   #HRXERR_PCI_BOARD_NOT_FOUND); `replyA` and `replyB` are written whatever it says.
 * @retval HRXERR_UNSUPPORTED_OS the operating system is not supported.
 * @retval HRXERR_NULL_POINTER `replyA` or `replyB` is null.
 * @retval HRX_INVALID_SERIALNO no probe device opens (no board numbered 0 of any kind).
 * @retval HRXERR_GETSERIALNO_FAILED the driver refused the request.
 *
 * The destinations are written only when the request completed; no device stays open.
 */
HRX_EXPORT int32_t HRXAPI HRXFindBoardNo(uint32_t key, uint32_t* replyA, uint16_t* replyB);

/** @brief HRXFindBoardNo() with the two 16-bit halves of the key exchanged.
 *
 * Sends `key` rotated by 16 bits, so a serial number given here reaches the driver in the form
 * it looks serial numbers up by. Results and destinations as HRXFindBoardNo().
 *
 * @param key The 32-bit key, typically a serial number.
 * @param replyA Receives the reply's first value.
 * @param replyB Receives the reply's 16-bit value.
 * @return As HRXFindBoardNo(): the reply's status word.
 * @retval HRXERR_UNSUPPORTED_OS the operating system is not supported.
 * @retval HRXERR_NULL_POINTER `replyA` or `replyB` is null.
 * @retval HRX_INVALID_SERIALNO no probe device opens.
 * @retval HRXERR_GETSERIALNO_FAILED the driver refused the request.
 */
HRX_EXPORT int32_t HRXAPI HRXFindSerialNo(uint32_t key, uint32_t* replyA, uint16_t* replyB);

/** @brief Asks the driver for the board at an index of its list of installed boards.
 *
 * @param index 0 to 65535 (the simulated boards list PIO, DIO, ADC, WDT, RLY, then by number).
 * @param replyA Receives the reply's first value (the simulated boards: the serial number).
 * @param replyB Receives the reply's 16-bit value (kind x 256 + number).
 * @param replyC Receives the reply's third value (the board information word).
 * @return The reply's status word (0 for a board; the simulated boards answer
 *   #HRXERR_PCI_BOARD_NOT_FOUND past the last one); the destinations are written whatever it
 *   says.
 * @retval HRXERR_UNSUPPORTED_OS the operating system is not supported.
 * @retval HRXERR_NULL_POINTER a destination is null.
 * @retval HRXERR_PCI_BOARD_NOT_FOUND no probe device opens, or the driver refused the request;
 *   the destinations are not written.
 *
 * @par Example
 * @code
 * uint32_t serial, info;
 * uint16_t kindAndNumber;
 * for (uint16_t i = 0; HRXEnumerateBoards(i, &serial, &kindAndNumber, &info) == HRX_OK; ++i)
 *     printf("kind %u board %u: serial %u\n", kindAndNumber >> 8, kindAndNumber & 0xFF,
 *            (unsigned)serial);
 * @endcode
 */
HRX_EXPORT int32_t HRXAPI HRXEnumerateBoards(uint16_t index, uint32_t* replyA, uint16_t* replyB,
                                             uint32_t* replyC);

/** @} */

/* ---- Port reads and writes (94: pending, complete it with HRXWait) ------------------------- */

/** @defgroup ports Port I/O
 * @brief Read and write 8-bit and 16-bit ports and single bits.
 *
 * Each call is one overlapped request on a record that HRXOpen() opened on a port: an 8255 port,
 * an isolated port, a relay group or an analog output. None waits: each returns the outcome of a
 * request that completed at once, or #HRX_IO_PENDING (94), after which HRXWait() on the same
 * record completes it (@ref completion). Whether a port may be read or written in its present
 * direction is the driver's decision: it refuses with OS error 1360, which these calls report as
 * #HRXERR_INVALID_IO_DIRECTION. A request the driver accepts and then fails ends in HRXWait(),
 * which returns the call's failure code below, as for a refusal (@ref completion). The width
 * is the caller's choice: the simulated boards take 16 bits on isolated port C, relay group C
 * and the analog outputs, 8 bits elsewhere. No failure closes the device.
 *
 * @code
 * // Completing a port request, pending or not:
 * static int32_t complete(HRXDEVICE* device, int32_t status) {
 *     return status == HRX_IO_PENDING ? HRXWait(device, HRX_WAIT_INFINITE) : status;
 * }
 * uint8_t value;
 * int32_t status = complete(&port, HRXReadPort(&port, &value));
 * @endcode
 * @{
 */

/** @brief Reads an 8-bit port.
 *
 * @param device The record of an open port.
 * @param value Receives the port's value. The driver writes it when the request completes: at
 *   once, or for a pending read when HRXWait() returns 0, so it stays valid until then.
 * @return #HRX_OK: the value is in `*value`.
 * @retval HRXERR_NULL_POINTER `device` or `value` is null.
 * @retval HRXERR_FAILED_RESET_OVERLAP the record has no event (never opened, or closed);
 *   nothing is sent.
 * @retval HRX_IO_PENDING the read is under way: complete it with HRXWait().
 * @retval HRXERR_INVALID_IO_DIRECTION the driver refused the read for the port's direction.
 * @retval HRXERR_READPORT_FAILED the driver refused the read; `lastError` says why.
 */
HRX_EXPORT int32_t HRXAPI HRXReadPort(HRXDEVICE* device, uint8_t* value);

/** @brief Reads a 16-bit port (isolated port C, relay group C, an analog output's code).
 *
 * @param device The record of an open port.
 * @param value Receives the port's value, as for HRXReadPort().
 * @return #HRX_OK: the value is in `*value`.
 * @retval HRXERR_NULL_POINTER `device` or `value` is null.
 * @retval HRXERR_FAILED_RESET_OVERLAP the record has no event; nothing is sent.
 * @retval HRX_IO_PENDING the read is under way: complete it with HRXWait().
 * @retval HRXERR_INVALID_IO_DIRECTION the driver refused the read for the port's direction.
 * @retval HRXERR_READPORT_FAILED the driver refused the read; `lastError` says why.
 */
HRX_EXPORT int32_t HRXAPI HRXReadPort16(HRXDEVICE* device, uint16_t* value);

/** @brief Writes an 8-bit port.
 *
 * @param device The record of an open port.
 * @param value The value to write.
 * @return The driver's reply word when the write completed at once: #HRX_OK when the port took
 *   it, else the driver's code, returned unchanged.
 * @retval HRXERR_NULL_POINTER `device` is null.
 * @retval HRXERR_FAILED_RESET_OVERLAP the record has no event; nothing is sent, and (in this
 *   call alone) the reset's OS error is stored in `lastError`.
 * @retval HRX_IO_PENDING the write is under way: complete it with HRXWait(). Its reply word
 *   lands in the library's reply area and is not reported.
 * @retval HRXERR_INVALID_IO_DIRECTION the driver refused the write for the port's direction (an
 *   input port: configure it as an output first).
 * @retval HRXERR_WRITEPORT_FAILED the driver refused the write (`lastError` says why), or no
 *   memory was left for the record's reply area (nothing sent).
 */
HRX_EXPORT int32_t HRXAPI HRXWritePort(HRXDEVICE* device, uint8_t value);

/** @brief Writes a 16-bit port (isolated port C, an analog output's code).
 *
 * As HRXWritePort(), with 16 bits; a failed event reset leaves `lastError` as it was.
 *
 * @param device The record of an open port.
 * @param value The value to write.
 * @return The driver's reply word when the write completed at once (#HRX_OK when taken).
 * @retval HRXERR_NULL_POINTER `device` is null.
 * @retval HRXERR_FAILED_RESET_OVERLAP the record has no event; nothing is sent.
 * @retval HRX_IO_PENDING the write is under way: complete it with HRXWait().
 * @retval HRXERR_INVALID_IO_DIRECTION the driver refused the write for the port's direction.
 * @retval HRXERR_WRITEPORT_FAILED the driver refused the write, or no memory was left for the
 *   record's reply area.
 */
HRX_EXPORT int32_t HRXAPI HRXWritePort16(HRXDEVICE* device, uint16_t value);

/** @brief Sets or clears one bit of a port.
 *
 * The bit bounds depend on the device the record holds: relay group A and isolated ports A and
 * B have bits 0 to 7, relay group C takes no bit writes, every other port bits 0 to 15 (the
 * driver refuses bits the port lacks). The argument tests send nothing and touch neither the
 * event nor `lastError`.
 *
 * @param device The record of an open port.
 * @param bitNo The bit, 0 to 15 (0 to 7 on relay group A and isolated ports A and B).
 * @param value 1 sets the bit, 0 clears it.
 * @return #HRX_OK: the bit is written.
 * @retval HRXERR_NULL_POINTER `device` is null.
 * @retval HRXERR_INVALID_BITNO `bitNo` is above 15, or above 7 on relay group A or isolated
 *   ports A and B.
 * @retval HRXERR_INVALID_BITSET `value` is above 1.
 * @retval HRXERR_NOT_DIGITAL_OUTPUT the record holds relay group C (port code 2): its bits
 *   are inputs (tested after `value`, before the relay's bit bound).
 * @retval HRXERR_FAILED_RESET_OVERLAP the record has no event; nothing is sent.
 * @retval HRX_IO_PENDING the bit write is under way: complete it with HRXWait().
 * @retval HRXERR_INVALID_IO_DIRECTION the driver refused it for the direction (an input bit).
 * @retval HRXERR_WRITEBIT_FAILED the driver refused the bit write; `lastError` says why.
 *
 * @par Example
 * @code
 * status = HRXWriteBit(&relays, 3, 1);   // energise relay 3 of group A
 * if (status == HRX_IO_PENDING) status = HRXWait(&relays, HRX_WAIT_INFINITE);
 * @endcode
 */
HRX_EXPORT int32_t HRXAPI HRXWriteBit(HRXDEVICE* device, uint8_t bitNo, uint8_t value);

/** @} */

/* ---- Configuration requests (synchronous on hBoard; a failed request closes hBoard) -------- */

/** @defgroup configuration Configuration
 * @brief Port directions, analog output options and the relay board, through the board's
 * base device.
 *
 * Each call tests its arguments, packs them into five 32-bit words (the unit, then four words)
 * and sends them as one synchronous request on `hBoard` of an identified #HRXBOARDID; it
 * returns when the driver has answered. The result is the first failed test, the driver's
 * reply word unchanged (#HRX_OK when it took the configuration; a reply it leaves empty reads
 * as 0), or the call's failure code when the driver refused the request (or failed it after
 * accepting it). A failed request closes the base device: `hBoard` is 0 afterwards, and every
 * later request through it (configuration, pacer interrupt, pacer functions) fails until
 * HRXGetBoardId() fills the record again. What the unit, mode and direction codes select is
 * the driver's; the library only checks the ranges below. On the simulated boards
 * (docs/simulator.md) an 8255 direction is 0 input, 1 output, 3 unchanged (port C: 3
 * unchanged, 4 + 1 for its low half as output + 2 for its high half); an isolated port's code
 * is bit 0 output, bit 1 positive logic.
 * @{
 */

/** @brief Sets the mode and the port directions of one 8255.
 *
 * @param board The identified board.
 * @param unit The 8255, sent zero-extended and not tested (0 or 1 on a PIO board, 0 on DIO and
 *   ADC boards).
 * @param mode 0 (basic I/O).
 * @param directionA 0, 1 or 3.
 * @param directionB 0, 1 or 3.
 * @param directionC 3 to 7.
 * @return The driver's reply word: #HRX_OK when the 8255 is configured.
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval HRXERR_UNSUPPORTED_8255_MODE `mode` is not 0.
 * @retval HRXERR_UNSUPPORTED_A_DIRECTION `directionA` is not 0, 1 or 3.
 * @retval HRXERR_UNSUPPORTED_B_DIRECTION `directionB` is not 0, 1 or 3.
 * @retval HRXERR_UNSUPPORTED_C_DIRECTION `directionC` is below 3 or above 7.
 * @retval HRXERR_INIT8255MODES_FAILED the driver refused the request (or `hBoard` is 0); the
 *   base device is closed and `hBoard` is 0.
 *
 * @par Example
 * @code
 * HRXInit8255Modes(&board, 0, 0, 1, 0, 3);   // 8255 0: A output, B input, C unchanged
 * @endcode
 */
HRX_EXPORT int32_t HRXAPI HRXInit8255Modes(HRXBOARDID* board, uint16_t unit, int32_t mode,
                                           int32_t directionA, int32_t directionB,
                                           int32_t directionC);

/** @brief Sets the mode and the directions of the isolated ports.
 *
 * @param board The identified board (a DIO board).
 * @param unit Sent zero-extended and not tested (0).
 * @param mode 0.
 * @param directionA 0 to 3.
 * @param directionB 0 to 3.
 * @param directionC 0 to 3.
 * @return The driver's reply word: #HRX_OK when the ports are configured.
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval HRXERR_UNSUPPORTED_ISODIG_MODE `mode` is not 0.
 * @retval HRXERR_UNSUPPORTED_A_DIRECTION `directionA` is outside 0 to 3.
 * @retval HRXERR_UNSUPPORTED_B_DIRECTION `directionB` is outside 0 to 3.
 * @retval HRXERR_UNSUPPORTED_C_DIRECTION `directionC` is outside 0 to 3.
 * @retval HRXERR_INIT_ISODIG_MODES_FAILED the driver refused the request; the base device is
 *   closed and `hBoard` is 0.
 */
HRX_EXPORT int32_t HRXAPI HRXInitIsoDigModes(HRXBOARDID* board, uint16_t unit, int32_t mode,
                                             int32_t directionA, int32_t directionB,
                                             int32_t directionC);

/** @brief Configures the isolated ports of a DIO board with fixed values:
 * HRXInitIsoDigModes(board, unit, 0, 3, 3, 2).
 *
 * On the simulated boards this makes ports A and B outputs and port C an input.
 *
 * @param board The identified board.
 * @param unit Sent zero-extended and not tested.
 * @return The driver's reply word: #HRX_OK when the ports are configured.
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval HRXERR_INIT_ISODIG_MODES_FAILED the driver refused the request; the base device is
 *   closed and `hBoard` is 0.
 */
HRX_EXPORT int32_t HRXAPI HRXInitPCIDio(HRXBOARDID* board, uint16_t unit);

/** @brief Sets the options of the four analog outputs.
 *
 * Each option word carries exactly one of bit 0 (bipolar) and bit 1 (unipolar); bits 2 to 15
 * travel unchanged. All four words are tested for both bits before any is tested for neither,
 * so a word with both bits is reported even when an earlier word has none.
 *
 * @param board The identified board (an ADC board).
 * @param unit Sent zero-extended and not tested.
 * @param options1 The option word of output 0.
 * @param options2 The option word of output 1.
 * @param options3 The option word of output 2.
 * @param options4 The option word of output 3.
 * @return The driver's reply word: #HRX_OK when the outputs are configured.
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval HRXERR_ILLEGAL_COMBINATION an option word has both bit 0 and bit 1 set.
 * @retval HRXERR_MISSING_OPTION an option word has neither.
 * @retval HRXERR_INITAOUTMODES_FAILED the driver refused the request; the base device is
 *   closed and `hBoard` is 0.
 */
HRX_EXPORT int32_t HRXAPI HRXInitAOutModes(HRXBOARDID* board, uint16_t unit, uint16_t options1,
                                           uint16_t options2, uint16_t options3, uint16_t options4);

/** @brief Sends the relay board's configuration, with fixed values (0, 1, 3, 0).
 *
 * On the simulated boards it releases every relay; the relays work without it.
 *
 * @param board The identified board (an RLY board).
 * @param unit Sent zero-extended and not tested (0).
 * @return The driver's reply word: #HRX_OK when the board is configured.
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval 130 the driver refused the request (a code without a name: HRXErr2Txt() gives
 *   "Unknown error 130"); the base device is closed and `hBoard` is 0.
 */
HRX_EXPORT int32_t HRXAPI HRXInitPCIRelay(HRXBOARDID* board, uint16_t unit);

/** @} */

/* ---- Analog input (these wait for completion themselves) ---------------------------------- */

/** @defgroup analog Analog input
 * @brief Single conversions, calibration and blocks of samples from an analog board's inputs.
 *
 * The inputs are reached through the analog input group, opened with HRXOpen() (device kind
 * #HRX_DEVICE_AIN). Each call waits for its own request, without a time-out, and never returns
 * #HRX_IO_PENDING. A conversion names its channel, range code and input mode in one control
 * byte: channel x 16 + range code x 4, plus 1 in 8-channel mode.
 *
 * - Input modes: 16-channel mode (channels 0 to 15) or 8-channel mode (channels 0 to 7; on the
 *   simulated boards channel c read against channel c + 8).
 * - Range codes 0 to 3 are the gain settings (the simulated boards: gains 1, 10, 100 and 1000,
 *   full scale +-10 V / gain); a sample is a signed 16-bit code whose scaling is the board's.
 * - When the wait itself fails (#HRXERR_WAIT_FAILED) the request may still be outstanding; its
 *   reply goes to the library's reply area, and a block acquisition's driver may go on
 *   filling the buffer: keep the buffer allocated until HRXClose() of the analog record.
 * @{
 */

/** @brief Takes one sample of one channel.
 *
 * The event is reset before the arguments are tested, so the record must hold an event even
 * for a call that fails a test.
 *
 * @param device The record of the analog input group.
 * @param channel 0 to 15 in 16-channel mode, 0 to 7 in 8-channel mode.
 * @param range The range code, 0 to 3.
 * @param mode The input mode: 0 for 16 channels, 1 for 8 channels.
 * @param sample Receives the sample (written whatever the driver's status says, when the
 *   conversion completed).
 * @return The driver's status for the conversion: #HRX_OK, or its code unchanged (the simulated
 *   boards answer #HRXERR_STILL_ACQUIRING while a block acquisition runs).
 * @retval HRXERR_NULL_POINTER `device` is null (nothing else is done), or `sample` is null
 *   (after the argument tests).
 * @retval HRXERR_FAILED_RESET_OVERLAP the record has no event.
 * @retval HRXERR_INVALID_MODE_VALUE `mode` is not 0 or 1.
 * @retval HRXERR_INVALID_CHANNEL_NUMBER `channel` is beyond the mode's channels.
 * @retval HRXERR_INVALID_GAIN_VALUE `range` is above 3.
 * @retval HRXERR_INVALID_IO_DIRECTION the driver refused or failed the request with OS error 1360.
 * @retval HRXERR_READPORT_FAILED the driver refused the request, or failed it after accepting it
 *   (`lastError` says why: 1167 for a board that went; `*sample` is not written), or no
 *   memory was left for the record's reply area.
 * @retval HRXERR_WAIT_FAILED the wait for the pending conversion failed; `lastError` holds the
 *   wait's OS error and `*sample` is not written.
 *
 * @par Example
 * @code
 * int16_t code;
 * int32_t status = HRXReadPortAin(&inputs, 3, 0, 0, &code);   // channel 3, range 0
 * if (status == HRX_OK) printf("%+.4f V\n", code * 10.0 / 32768);  // +-10 V full scale
 * @endcode
 */
HRX_EXPORT int32_t HRXAPI HRXReadPortAin(HRXDEVICE* device, uint8_t channel, uint8_t range,
                                         uint8_t mode, int16_t* sample);

/** @brief Calibrates the analog inputs for one range code and hands back two calibration values.
 *
 * The range code is not tested and travels as (`range` x 4) mod 256, so 64 reaches the driver
 * as 0. The call resets no event of its own (the OS clears the event when the request starts),
 * so it never returns #HRXERR_FAILED_RESET_OVERLAP. Both values come back divided by 10: the
 * first a signed division that truncates toward zero, the second an unsigned one of which the
 * low 16 bits are kept. What they mean is the board's (the simulated boards: the offset in
 * tenths of a count, and 327680 times the gain).
 *
 * @param device The record of the analog input group.
 * @param range The range code (0 to 3 on the boards).
 * @param calValue1 Receives the first calibration value / 10.
 * @param calValue2 Receives the second calibration value / 10.
 * @return The driver's status word: #HRX_OK, or its code unchanged; both values are written
 *   whatever it says, when the calibration completed.
 * @retval HRXERR_NULL_POINTER a pointer is null; nothing is sent.
 * @retval HRXERR_AUTOCAL_FAILED the driver refused or failed the request (1360 included;
 *   `lastError` says why; nothing is written), or no memory was left for the record's reply
 *   area.
 * @retval HRXERR_WAIT_FAILED the wait for the pending calibration failed; `lastError` holds the
 *   wait's OS error and nothing is written.
 */
HRX_EXPORT int32_t HRXAPI HRXAutoCalAin(HRXDEVICE* device, uint8_t range, int16_t* calValue1,
                                        uint16_t* calValue2);

/** @brief Acquires a block of samples of one channel (or a channel scan) into a data buffer,
 * paced by the acquired counter as sample clock.
 *
 * Needs the acquired counter, `counter[2]` of the board record (HRXAcquireAPacer()), in every
 * mode, also unpaced (@ref acquired). With a nonzero `period` it loads counter 2 as a rate
 * generator dividing its input clock by `period` x 4 (the sample clock), then sends the block
 * request on `aiDevice` and waits until the block is complete. Counter 2 stays loaded
 * afterwards; the next paced call loads it again and HRXReleaseAPacer() parks it. Counter 2 is
 * touched only once every test has passed.
 *
 * @param board The board record with counter 2 acquired.
 * @param aiDevice The record of the board's analog input group.
 * @param channel 0 to 15, or 0 to 7 in 8-channel mode (the first channel of a scan).
 * @param range The range code, 0 to 3.
 * @param flags Bit 0: 8-channel mode. Bit 7: auto-select (the simulated boards scan the
 *   channels from `channel` on), which needs a period. Bits 1 to 6 are ignored.
 * @param buffer The buffer, at least 2 x `sampleCount` bytes; its `count` is set to 0 and then
 *   grows as the driver writes samples (two bytes each, low byte first).
 * @param sampleCount The number of samples (0 is allowed).
 * @param period The sample period in units of 4 counts of counter 2's input clock (1 us at the
 *   boards' 4 MHz): 0 for none (the driver converts as fast as it can), else 5 to 16384 and at
 *   least 23, 24, 100 or 1000 for range codes 0, 1, 2 and 3.
 * @return The driver's status word for the block: #HRX_OK when every sample is in the buffer.
 * @retval HRXERR_NULL_POINTER `board` or `aiDevice` is null (tested first), or `buffer` is
 *   null (tested after the acquired counter).
 * @retval HRXERR_PACER_NOT_INITIALISED counter 2 is not acquired.
 * @retval HRXERR_BUFFER_TOO_SMALL `size` is below 2 x `sampleCount`; `count` is unchanged.
 * @retval HRXERR_AUTOSEL_NOT_SUPPORTED bit 7 of `flags` with `period` 0.
 * @retval HRXERR_INVALID_SAMPLE_FREQ `period` is outside 5 to 16384 or below the range
 *   code's shortest.
 * @retval HRXERR_FAILED_RESET_OVERLAP `aiDevice` has no event.
 * @retval HRXERR_INVALID_CHANNEL_NUMBER `channel` is beyond the mode's channels.
 * @retval HRXERR_INVALID_GAIN_VALUE `range` is above 3.
 * @retval HRXERR_INITCLOCK_FAILED the driver refused or failed the sample clock's counter
 *   command (also #HRXERR_FAILED_RESET_OVERLAP, #HRXERR_INVALID_IO_DIRECTION,
 *   #HRXERR_WAIT_FAILED or the command's nonzero reply word); no block is requested, and the
 *   OS error is in `counter[2]`'s `lastError`.
 * @retval HRXERR_READBLOCK_FAILED the driver refused the block request, or failed it after
 *   accepting it (1360 included; `aiDevice`'s `lastError` says why: 1167 for a board or a
 *   simulator service that went, 995 for the record closed under it; the samples written
 *   before stay, `count` says how many), or no memory was left for its reply area.
 * @retval HRXERR_WAIT_FAILED the wait for the block failed; `aiDevice`'s `lastError` holds the
 *   wait's OS error.
 *
 * @par On failure
 * From the buffer test on, `count` is 0 after every failure but a block that the driver had
 * accepted (it completed with a nonzero status, or the driver failed it): then it says how
 * many samples the driver wrote.
 *
 * @par Example
 * @code
 * HRXAcquireAPacer(&board);                       // counter 2: the sample clock
 * HRXAllocate(&buffer, 2 * 1000);
 * status = HRXReadBlockAin(&board, &inputs, 0, 0, 0, buffer, 1000, 100); // 1000 x 100 us
 * for (uint32_t i = 0; status == HRX_OK && i < buffer->count; ++i) {
 *     int16_t code = (int16_t)(buffer->data[2 * i] | buffer->data[2 * i + 1] << 8);
 *     ...
 * }
 * HRXRelease(&buffer);
 * HRXReleaseAPacer(&board);
 * @endcode
 */
HRX_EXPORT int32_t HRXAPI HRXReadBlockAin(HRXBOARDID* board, HRXDEVICE* aiDevice, uint8_t channel,
                                          uint8_t range, uint8_t flags, HRXBUFFER* buffer,
                                          uint32_t sampleCount, uint16_t period);

/** @} */

/* ---- Counters and pacer --------------------------------------------------------------------- */

/** @defgroup counters Counter commands
 * @brief The 8254 counters of PIO, DIO, ADC and RLY boards, and the command that parks one.
 *
 * Each board but the watchdog board has an 8254 with three counters; the driver publishes each
 * as a device (paths ending in 5400, 5401, 5402). The library programs a counter with one
 * 4-byte counter command (an 8254 control byte, the 16-bit count low byte first, an input
 * selector) on a record that has the counter open. It sends two control bytes: 0x30 (mode 0,
 * the parking command, count 0xFFFF), and 0x34 (mode 2, a rate generator dividing its input by
 * the count; 0 divides by 65536).
 *
 * @par The completion rule of counter commands
 * Every call that sends a counter command waits for it: a command that goes pending is waited
 * for without a time-out, and then counts as done when the driver carried it out (its reply
 * word is not read; a failed wait gives #HRXERR_WAIT_FAILED and leaves 997 in `lastError`).
 * A command that completes at once gives its reply word. So no call returns #HRX_IO_PENDING
 * for a counter command, and a failed command ends the call with its code:
 * #HRXERR_FAILED_RESET_OVERLAP (the record has no event), #HRXERR_INVALID_IO_DIRECTION
 * (refused or failed with 1360), #HRXERR_INITCLOCK_FAILED (refused, or failed after the driver
 * accepted it; `lastError` says why), #HRXERR_WAIT_FAILED, or the driver's nonzero reply
 * word.
 * @{
 */

/** @brief Parks a counter under an input selector of the caller's choice.
 *
 * Sends the parking command (0x30, count 0xFFFF, `input`) on the record and waits for it. The
 * record is one that HRXOpen() opened on a counter (#HRX_DEVICE_COUNTER); its device code is
 * not tested, only its board type and port code.
 *
 * @param device The record of an open counter.
 * @param input The input selector, 2 or 6 (the simulated boards: 2 the external clock input, 6
 *   no clock).
 * @return #HRX_OK, or the command's nonzero reply word unchanged.
 * @retval HRXERR_NULL_POINTER `device` is null.
 * @retval HRXERR_UNRECOGNISED_BOARD the record's board type is 44 (a watchdog board has no
 *   counters) or not one of 41 to 45.
 * @retval HRXERR_INVALID_COUNTER counter 0 of an analog board (board type 43, port code 0):
 *   the library keeps it for itself. Tested before `input`.
 * @retval HRXERR_INVALID_COUNTER_INPUT `input` is not 2 or 6; nothing is sent.
 * @retval HRXERR_FAILED_RESET_OVERLAP the record has no event; nothing is sent.
 * @retval HRXERR_INVALID_IO_DIRECTION the driver refused or failed the command with OS error
 *   1360.
 * @retval HRXERR_INITCLOCK_FAILED the driver refused or failed the command (`lastError` says
 *   why), or no
 *   memory was left for the record's reply area.
 * @retval HRXERR_WAIT_FAILED the wait for the pending command failed.
 */
HRX_EXPORT int32_t HRXAPI HRXProgramCounter(HRXDEVICE* device, uint8_t input);

/** @} */

/** @defgroup pacer Pacer clock
 * @brief Counters 0 and 1 of a board as a periodic clock, with the pacer interrupt.
 *
 * The pacer clock lives in `counter[0]` and `counter[1]` of the #HRXBOARDID: HRXInitPacer()
 * opens both counters, HRXStartPacer() loads them for a period in milliseconds and has the
 * driver enable the pacer interrupt (whose ticks drive the pacer functions and pacer block I/O
 * of @ref acquired), HRXStopPacer() disables the interrupt, parks both counters and closes
 * them. The clock is initialised while both counter handles are open; the library keeps no
 * other pacer state (it cannot tell a running clock from a stopped one).
 *
 * The counters count a 4 MHz input clock, 4000 counts a millisecond. A period below 16 ms is
 * one stage: counter 1 divides by `period` x 4000. Longer periods are two stages: counter 1
 * (input selector 4, the output of counter 0) and counter 0 each divide by N, the largest
 * integer whose square does not exceed `period` x 4000, so the clock's period is N x N counts,
 * at most the period asked for (16 ms gives 252 x 252 counts, 15.876 ms; 1000 ms gives exactly
 * 2000 x 2000). The counter records' events are made by the first HRXInitPacer() of the board
 * record and reused from then on.
 *
 * @code
 * HRXInitPacer(&board);
 * HRXStartPacer(&board, 10);              // a tick every 10 ms
 * ...                                     // pacer functions, pacer block I/O
 * HRXStopPacer(&board);
 * @endcode
 * @{
 */

/** @brief Opens counters 0 and 1 of the board, the pacer clock, and prepares their events.
 *
 * The board type is not tested: on a watchdog board the counter paths name the base device, so
 * the open fails while the board record holds it, and HRXStartPacer() refuses the board.
 *
 * @param board The identified board.
 * @return #HRX_OK: the pacer clock is initialised.
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval HRXERR_NOPACERCLOCK the record has no counter paths (no board identified into it).
 * @retval HRXERR_PACER_CLOCK_HANDLES_INUSE counter 0 or 1 is open already (the clock is
 *   initialised: stop it first).
 * @retval HRXERR_PACERCLOCKINUSE counter 0 or counter 1 does not open (another record or
 *   program holds it, or the board has none); nothing stays open.
 * @retval HRXERR_FAILED_CREATE_OVERLAP_EVENT a counter's event could not be created; both
 *   counters stay open (the clock is initialised): HRXStopPacer() closes them.
 * @retval HRXERR_FAILED_RESET_OVERLAP a counter's event could not be reset; as above.
 */
HRX_EXPORT int32_t HRXAPI HRXInitPacer(HRXBOARDID* board);

/** @brief Loads the pacer clock for a period and enables the pacer interrupt.
 *
 * May be called again while the clock is initialised, to load another period and send the
 * enable request again. Each counter command is waited for (@ref counters).
 *
 * @param board The board with its pacer clock initialised.
 * @param period The period in milliseconds, 0 to 1048575 (0 loads counter 1 with count 0,
 *   65536 counts, 16.384 ms).
 * @return The enable request's reply word: #HRX_OK when the interrupt is enabled, else the
 *   driver's code unchanged (the counters stay open).
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval HRXERR_NOPACERCLOCK a watchdog board, or a board type outside 41 to 45 (tested
 *   before everything else).
 * @retval HRXERR_PACER_NOT_INITIALISED counter 0 or 1 is not open.
 * @retval HRXERR_INVALID_PACERCLOCK `period` is 1048576 or more; nothing is sent.
 * @retval HRXERR_INITCLOCK_FAILED a counter command failed (or its other codes, @ref counters):
 *   both counters are closed and the clock is no longer initialised.
 * @retval HRXERR_ENABLEINTERUPT_FAILED the driver refused the enable request (or `hBoard` is
 *   0); the counters stay open.
 */
HRX_EXPORT int32_t HRXAPI HRXStartPacer(HRXBOARDID* board, uint32_t period);

/** @brief Disables the pacer interrupt, parks counters 0 and 1 and closes them.
 *
 * Every exit after the first test closes both counters, whatever happened: afterwards the clock
 * is closed and HRXInitPacer() may be called again (it reuses the two events). On the simulated
 * boards disabling the interrupt also ends pacer block transfers and drops pacer functions.
 *
 * @param board The board with its pacer clock initialised.
 * @return #HRX_OK: the interrupt is disabled, both counters parked and closed.
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval HRXERR_PACER_NOT_INITIALISED counter 0 or 1 is not open; nothing changes.
 * @retval HRXERR_DISABLEINTERUPT_FAILED the driver refused the disable request (or `hBoard` is
 *   0); the counters are closed without being parked. A nonzero reply word is returned the
 *   same way.
 * @retval HRXERR_INITCLOCK_FAILED a parking command failed (or its other codes, @ref counters);
 *   the counters are closed.
 */
HRX_EXPORT int32_t HRXAPI HRXStopPacer(HRXBOARDID* board);

/** @} */

/** @defgroup acquired Acquired counter and pacer actions
 * @brief Counter 2 as the sample clock of block acquisition; work the pacer clock does on each
 * tick.
 *
 * @par The acquired counter and the sample clock
 * Counter 2 of a board, held in `counter[2]` of its #HRXBOARDID, is the acquired counter:
 * HRXAcquireAPacer() opens it and HRXReleaseAPacer() parks and closes it. Block acquisition
 * (HRXReadBlockAin()) requires it acquired, in every mode, and loads it itself as the sample
 * clock: a rate generator dividing its input clock (4 MHz on the boards) by `period` x 4, so one
 * unit of `period` is 1 us. It stays loaded between acquisitions and is parked only by
 * HRXReleaseAPacer(). The acquired counter is independent of the pacer clock (@ref pacer):
 * either may be open without the other. Its event is made by the first HRXAcquireAPacer() of
 * the board record and reused by every later one.
 *
 * @par Pacer actions
 * HRXAddPacerFunction() and HRXAddPacerBlockIo() register work with the driver for the pacer
 * clock's ticks; both need the pacer clock initialised (HRXInitPacer()). What a function word,
 * an action code or an action parameter does is the driver's: the simulated boards' are in
 * docs/simulator.md (function 1 reads the tick count; action code 1 reads a port into the
 * buffer on each tick, 2 writes the buffer to the port; the parameter is the number of passes
 * over the buffer, 0 until the pacer stops). The library keeps nothing of an action once its
 * call has returned.
 * @{
 */

/** @brief Opens counter 2 of the board, the sample clock of block acquisition.
 *
 * Neither the board type nor the pacer clock is tested.
 *
 * @param board The identified board.
 * @return #HRX_OK: counter 2 is acquired.
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval HRXERR_NOPACERCLOCK the record has no counter paths (no board identified into it).
 * @retval HRXERR_PACER_CLOCK_HANDLE_INUSE counter 2 is acquired already.
 * @retval HRXERR_PACERCLOCKINUSE counter 2 does not open (another record or program holds it,
 *   or the board has none); the record is unchanged.
 * @retval HRXERR_FAILED_CREATE_OVERLAP_EVENT its event could not be created; counter 2 stays
 *   open (acquired): HRXReleaseAPacer() closes it.
 * @retval HRXERR_FAILED_RESET_OVERLAP its event could not be reset; as above.
 */
HRX_EXPORT int32_t HRXAPI HRXAcquireAPacer(HRXBOARDID* board);

/** @brief Parks counter 2 and closes it.
 *
 * Sends the parking command (0x30, count 0xFFFF, input 0), waits for it (@ref counters), and
 * closes counter 2 whatever the command gave. The event stays for the next HRXAcquireAPacer().
 *
 * @param board The board with counter 2 acquired.
 * @return #HRX_OK, or the parking command's nonzero reply word; counter 2 is closed.
 * @retval HRXERR_NULL_POINTER `board` is null.
 * @retval HRXERR_PACER_NOT_INITIALISED counter 2 is not acquired; nothing changes.
 * @retval HRXERR_INITCLOCK_FAILED the parking command failed (or its other codes,
 *   @ref counters); counter 2 is closed all the same.
 */
HRX_EXPORT int32_t HRXAPI HRXReleaseAPacer(HRXBOARDID* board);

/** @brief Registers a pacer function with the driver and hands back the driver's value.
 *
 * A synchronous request on `hBoard` with the function word and `*value`.
 *
 * @param board The board with its pacer clock initialised.
 * @param function The function word, passed to the driver unchanged.
 * @param value Points to the value sent with it; on success it receives the driver's value.
 * @return #HRX_OK: `*value` holds the driver's value.
 * @retval HRXERR_NULL_POINTER `board` is null, or `value` is null (after the pacer test).
 * @retval HRXERR_PACER_NOT_INITIALISED counter 0 or 1 is not open.
 * @retval HRXERR_ADDPACER_FAILED the driver refused the request (or `hBoard` is 0); no OS error
 *   is kept.
 *
 * A nonzero reply word (for example #HRXERR_FAILED_ADD_ACTION for an unknown function word) is
 * returned unchanged, and `*value` is then left as it was.
 *
 * @par Example
 * @code
 * uint32_t ticks = 0;
 * HRXAddPacerFunction(&board, 1, &ticks);   // the simulated boards: ticks since the enable
 * @endcode
 */
HRX_EXPORT int32_t HRXAPI HRXAddPacerFunction(HRXBOARDID* board, uint32_t function,
                                              uint32_t* value);

/** @brief Registers pacer-driven block I/O between a device and one or two buffers.
 *
 * An overlapped request on `device` that carries `actionCode`, `actionParam`, the board's
 * `boardInfo`, the buffers' addresses and `byteCount`. It does not wait: the transfer runs on
 * the pacer's ticks, and the request typically stays pending until it ends; HRXWait() on
 * `device` completes it (on the simulated boards after `actionParam` passes, or when
 * HRXStopPacer() cancels it). Both buffers stay allocated, and `device` carries no other
 * request, until then; the driver updates each buffer's `count` as it goes.
 *
 * @param device The record of the port the transfer uses (the simulated boards: an 8255 port,
 *   an isolated port or a relay group); its kind is not tested.
 * @param board The board with its pacer clock initialised.
 * @param actionCode The action, sent zero-extended (the simulated boards: 1 read, 2 write).
 * @param first The first buffer, at least `byteCount` bytes.
 * @param second A second buffer of at least `byteCount` bytes, for double buffering, or null.
 * @param byteCount The bytes one pass over a buffer moves.
 * @param actionParam The action's parameter (the simulated boards: passes, 0 for endless).
 * @return The driver's reply word when it answered at once (a refusal of the values, e.g.
 *   #HRXERR_INVALID_BYTECOUNT, or #HRX_OK).
 * @retval HRXERR_NULL_POINTER `device` or `board` is null, or `first` is null (after the pacer
 *   test).
 * @retval HRXERR_PACER_NOT_INITIALISED counter 0 or 1 is not open.
 * @retval HRXERR_BUFFER_TOO_SMALL a buffer's `size` is below `byteCount` (`first` is tested
 *   first; when `second` fails, `first`'s `count` is already 0).
 * @retval HRXERR_FAILED_RESET_OVERLAP `device` has no event; the counts are 0.
 * @retval HRX_IO_PENDING the transfer is registered and under way: complete it with HRXWait().
 * @retval HRXERR_INVALID_IO_DIRECTION the driver refused it with OS error 1360 (a write to a
 *   port without outputs).
 * @retval HRXERR_ADDPACER_FAILED the driver refused the request (`lastError` says why), or no
 *   memory was left for the record's reply area.
 */
HRX_EXPORT int32_t HRXAPI HRXAddPacerBlockIo(HRXDEVICE* device, HRXBOARDID* board,
                                             uint16_t actionCode, HRXBUFFER* first,
                                             HRXBUFFER* second, uint32_t byteCount,
                                             uint32_t actionParam);

/** @} */

/* ---- Watchdog (sets and reads on one record are spaced by 2000 ms) ------------------------ */

/** @defgroup watchdog Watchdog
 * @brief Operate, set and read the watchdog of a WDT board.
 *
 * The watchdog is reached through a record that HRXOpen() opened on it (#HRX_DEVICE_WATCHDOG).
 * None of the three calls waits: a pending request returns #HRX_IO_PENDING, and HRXWait() on
 * the same record completes it. What the operations, the value byte and the two blocks mean is
 * the driver's; the library passes them through unread (the simulated watchdog's are in
 * docs/simulator.md: operations 0 disable, 1 enable, 2 refresh, 3 clear the trip, 4 set the
 * time-out in 100 ms units). None maps OS error 1360 to #HRXERR_INVALID_IO_DIRECTION.
 *
 * @par The watchdog spacing
 * Sets (HRXSetWdt()) and reads (HRXReadWdt()) on one record are spaced: each is accepted only
 * 2000 ms or more after the last accepted set or read on that record, by the library's
 * millisecond clock (@ref completion), and refused with #HRXERR_WDTACCESS_TOOSOON before.
 * - The time lives in the record's `wdtNextAccess`. HRXInitHandle() sets it to now, so the
 *   first set or read after it is accepted at once; HRXOpen() and HRXClose() keep it.
 * - An accepted set or read starts a new 2000 ms interval before its request goes out, and it
 *   stands whatever the request then gives (success, pending or refused). A refused call does
 *   not extend the wait, however many come.
 * - The spacing is the record's, not the board's: two records on one watchdog are spaced
 *   independently. HRXWatchdog() operations are not spaced and do not move it.
 * - The test holds across the clock's wrap: a record left alone for any time is accepted
 *   again (except for at most 2000 ms right at a whole multiple of 2^32 ms, about 49.7 days),
 *   and a system clock set back never makes a record wait longer than 2000 ms.
 *
 * @code
 * uint8_t state[14];
 * status = HRXReadWdt(&wd, state);          // accepted: the first access
 * status = HRXSetWdt(&wd, block);           // HRXERR_WDTACCESS_TOOSOON: within 2000 ms
 * uint8_t none = 0;
 * status = HRXWatchdog(&wd, 2, &none);      // operations are not spaced (refresh)
 * @endcode
 * @{
 */

/** @brief Performs one watchdog operation with a value byte.
 *
 * The event is reset before the operation is tested. The one-byte reply is received into the
 * library's reply area and not looked at.
 *
 * @param device The record of the watchdog.
 * @param operation 0 to 4.
 * @param value Points to the value byte, which is sent unread (the simulated watchdog's
 *   operation 4 takes 1 to 255).
 * @return #HRX_OK when the operation completed at once.
 * @retval HRXERR_NULL_POINTER `device` is null, or `value` is null (after the operation test).
 * @retval HRXERR_FAILED_RESET_OVERLAP the record has no event.
 * @retval HRXERR_INVALID_WDT_OPERATION `operation` is below 0 or above 4.
 * @retval HRX_IO_PENDING the operation is under way: complete it with HRXWait().
 * @retval HRXERR_ACCESS_WDT_FAILED the driver refused the operation (1360 included; `lastError`
 *   says why), or no memory was left for the record's reply area.
 */
HRX_EXPORT int32_t HRXAPI HRXWatchdog(HRXDEVICE* device, int32_t operation, const uint8_t* value);

/** @brief Sends a 20-byte set block to the watchdog; spaced (@ref watchdog).
 *
 * @param device The record of the watchdog.
 * @param block The 20 bytes, sent as they are (the simulated watchdog: time-out in ms, flags,
 *   warning threshold, two reserved words, each 32-bit little-endian).
 * @return The driver's reply word when the set completed at once: #HRX_OK when it took the
 *   block, else its code unchanged.
 * @retval HRXERR_NULL_POINTER `device` is null, or `block` is null (after the spacing test;
 *   the interval is not moved).
 * @retval HRXERR_FAILED_RESET_OVERLAP the record has no event; the interval is not moved.
 * @retval HRXERR_WDTACCESS_TOOSOON less than 2000 ms since the record's last accepted set or
 *   read; nothing changes.
 * @retval HRX_IO_PENDING the set is under way: complete it with HRXWait(); its reply word is
 *   not reported.
 * @retval HRXERR_SETWDT_FAILED the driver refused the request (1360 included; `lastError` says
 *   why), or no memory was left for the record's reply area. The interval has moved.
 */
HRX_EXPORT int32_t HRXAPI HRXSetWdt(HRXDEVICE* device, const uint8_t* block);

/** @brief Reads a 14-byte block from the watchdog; spaced (@ref watchdog).
 *
 * @param device The record of the watchdog.
 * @param block Receives the 14 bytes (the simulated watchdog: status bits, time left, time-out,
 *   trips). The driver writes them into it directly; for a pending read they are valid only
 *   once HRXWait() has returned 0, so the block stays valid until then.
 * @return #HRX_OK: the block is read.
 * @retval HRXERR_NULL_POINTER `device` is null, or `block` is null (after the spacing test).
 * @retval HRXERR_FAILED_RESET_OVERLAP the record has no event.
 * @retval HRXERR_WDTACCESS_TOOSOON less than 2000 ms since the record's last accepted set or
 *   read.
 * @retval HRX_IO_PENDING the read is under way: complete it with HRXWait().
 * @retval HRXERR_READWDT_FAILED the driver refused the request (1360 included; `lastError`
 *   says why). The interval has moved.
 */
HRX_EXPORT int32_t HRXAPI HRXReadWdt(HRXDEVICE* device, uint8_t* block);

/** @} */

#ifdef __cplusplus
}
#endif

#endif
