"""The C interface of hrxdll32, one to one: the 37 functions under their C names with their exact
argument and result types, the three records as ctypes structures with their published fields,
and the constants of hrxdll32.h. A program written against the C API reads the same::

    from ctypes import byref, c_uint8
    from hrxdll32.api import *

    board = HRXBOARDID()                      # zero-filled, as the library asks
    status = HRXGetBoardId(byref(board), HRX_BOARD_PIO, 0)
    device = HRXDEVICE()
    HRXInitHandle(byref(device))
    status = HRXOpen(byref(device), byref(board), HRX_DEVICE_8255, 0, 0)
    value = c_uint8()
    status = HRXReadPort(byref(device), byref(value))

Every function returns the library's status code as a Python int; nothing is checked or raised
here (the Pythonic layer in `hrxdll32` does that). The functions are bound when first used, so
importing this module loads no library.
"""

from __future__ import annotations

import ctypes
from ctypes import POINTER, c_char, c_int16, c_int32, c_size_t, c_uint8, c_uint16, c_uint32
from ctypes import c_void_p
from typing import Any

from ._library import library

# ---- Status codes (the names are also the texts HRXErr2Txt gives) ---------------------------
HRX_OK = 0
HRXERR_BOARD_BUSY = 1
HRXERR_BOARD_NOT_REQUESTED = 2
HRXERR_BOARD_ALREADY_REQUESTED = 3
HRXERR_NO_GLOBAL_MEMORY = 4
HRXERR_TOO_MANY_BOARDS = 5
HRXERR_GAINS_NOT_SUPPORTED = 6
HRXERR_INVALID_GAIN_VALUE = 7
HRXERR_NO_ANALOG_CHANNELS = 8
HRXERR_CHANNEL_NOT_ANALOG = 9
HRXERR_INVALID_RANGE = 10
HRXERR_NO_ANALOG_INPUTS = 11
HRXERR_CHANNEL_NOT_ANALOG_INPUT = 12
HRXERR_NULL_POINTER = 13
HRXERR_NO_ANALOG_OUTPUTS = 14
HRXERR_CHAN_NOT_ANALOG_OUTPUT = 15
HRXERR_VALUE_OUT_OF_RANGE = 16
HRXERR_ILLEGAL_NUM_CHANS = 17
HRXERR_NO_IRQ_AVAILABLE = 18
HRXERR_ILLEGAL_CHANS_IN_ARRAY = 19
HRXERR_ILLEGAL_NUM_SCANS = 20
HRXERR_LOST_DATA_IN_ISR = 21
HRXERR_ILLEGAL_FREQ = 22
HRXERR_NO_PROG_DIGITAL = 23
HRXERR_INVALID_CHARS = 24
HRXERR_INVALID_NUM_CHARS = 25
HRXERR_PORT_NOT_BIDIRECTIONAL = 26
HRXERR_NOT_DIGITAL_INPUT = 27
HRXERR_ILLEGAL_PORT = 28
HRXERR_PORT_NOT_INPUT = 29
HRXERR_ILLEGAL_BIT = 30
HRXERR_NOT_DIGITAL_OUTPUT = 31
HRXERR_ILLEGAL_DIGOUT_VALUE = 32
HRXERR_PORT_NOT_OUTPUT = 33
HRXERR_NO_COUNTERS = 34
HRXERR_INVALID_COUNTER = 35
HRXERR_INVALID_REF_FREQ = 36
HRXERR_INVALID_OUTPUT_FREQ = 37
HRXERR_NOT_WATCHDOG = 38
HRXERR_UNRECOGNISED_BOARD = 39
HRXERR_INVALID_BASEADDR = 40
HRXERR_INVALID_IRQ = 41
HRXERR_INVALID_DMACHAN = 42
HRXERR_NO_DATA = 43
HRXERR_STILL_ACQUIRING = 44
HRXERR_NO_DMA_AVAILABLE = 45
HRXERR_DMA_IN_USE = 46
HRXERR_BUFFER_TOO_SMALL = 47
HRXERR_INVALID_MODE_VALUE = 48
HRXERR_HARDWARE_MISSING = 49
HRXERR_UNSUPPORTED_OS = 50
HRXERR_GETSERIALNO_FAILED = 51
HRXERR_FAILED_RELEASEBOARDID = 52
HRX_INVALID_SERIALNO = 53
HRXERR_UNRECOGNISED_DEVICECODE = 54
HRXERR_UNRECOGNISED_PORTCODE = 55
HRXERR_UNRECOGNISED_DEVICE = 56
HRXERR_FAILEDCLOSE = 57
HRXERR_READPORT_FAILED = 58
HRXERR_WRITEPORT_FAILED = 59
HRXERR_INIT8255MODES_FAILED = 60
HRXERR_NTDRIVER_DEVICESOUTOFORDER = 61
HRXERR_DEVICECODENOTFOUND = 62
HRXERR_DEVICEOPEN = 63
HRXERR_INVALID8255MODE = 64
HRXERR_INVALIDIODIR = 65
HRXERR_INVALID_BITNO = 66
HRXERR_INVALID_BITSET = 67
HRXERR_WRITEBIT_FAILED = 68
HRXERR_INVALID_PACERCLOCK = 69
HRXERR_NOPACERCLOCK = 70
HRXERR_PACERCLOCKINUSE = 71
HRXERR_INITPACER_FAILED = 72
HRXERR_STOPPACER_FAILED = 73
HRXERR_ENABLEINTERUPT_FAILED = 74
HRXERR_INITCLOCK_FAILED = 75
HRXERR_UNEXPECTED_CLOCKNO = 76
HRXERR_UNSUPPORTED_BOARD = 77
HRXERR_ADDPACER_FAILED = 78
HRXERR_PACER_CLOCK_HANDLES_INUSE = 79
HRXERR_PACER_NOT_INITIALISED = 80
HRXERR_INVALID_INTERRUPT_INDEX = 81
HRXERR_FAILED_ENABLE_INTERRUPT = 82
HRXERR_FAILED_ADD_ACTION = 83
HRXERR_DISABLEINTERUPT_FAILED = 84
HRXERR_CANCELLED = 85
HRXERR_FAILED_PROGRAM_CNTRLCTRL = 86
HRXERR_INVALID_BYTECOUNT = 87
HRXERR_FAILED_MAP_BUFFER = 88
HRXERR_FAILED_LOCK_BUFFER = 89
HRXERR_FAILED_MAP_BUFFER_SYS = 90
HRXERR_INTERNAL_DRIVER_ERROR = 91
HRXERR_FAILED_CREATE_OVERLAP_EVENT = 92
HRXERR_FAILED_RESET_OVERLAP = 93
HRX_IO_PENDING = 94
HRXERR_WAIT_FAILED = 95
HRXERR_ALLOCATE_FAILED = 96
HRXERR_RELEASE_FAILED = 97
HRXERR_INVALID_IO_DIRECTION = 98
HRXERR_INIT_ISODIG_MODES_FAILED = 99
HRX_NOTIMPLEMENTED = 100
HRXERR_INVALID_DEVICE_NUMBER = 101
HRXERR_HANDLER_ABORTED = 102
HRXERR_FAILED_CLEAR_HANDLER = 103
HRXERR_UNSUPPORTED_8255_MODE = 104
HRXERR_UNSUPPORTED_A_DIRECTION = 105
HRXERR_UNSUPPORTED_B_DIRECTION = 106
HRXERR_UNSUPPORTED_C_DIRECTION = 107
HRXERR_UNSUPPORTED_ISODIG_MODE = 108
HRXERR_BLOCKIO_NOT_SUPPORTED = 109
HRXERR_ILLEGAL_COMBINATION = 110
HRXERR_MISSING_OPTION = 111
HRXERR_INITAOUTMODES_FAILED = 112
HRXERR_INVALID_CHANNEL_NUMBER = 113
HRXERR_INPUT_CONVERSION_TIMEOUT = 114
HRXERR_FIFO_ERROR = 115
HRXERR_AUTOSEL_NOT_SUPPORTED = 116
HRXERR_INVALID_SAMPLE_FREQ = 117
HRXERR_READBLOCK_FAILED = 118
HRXERR_PACER_CLOCK_HANDLE_INUSE = 119
HRXERR_FIFO_OVERFLOW = 120
HRXERR_AUTOCAL_NOT_SUPPORTED = 121
HRXERR_AUTOCAL_FAILED = 122
HRXERR_INVALID_COUNTER_VALUE = 123
HRXERR_INVALID_COUNTER_INPUT = 124
HRXERR_SETWDT_FAILED = 125
HRXERR_READWDT_FAILED = 126
HRXERR_WDTACCESS_TOOSOON = 127
HRXERR_ACCESS_WDT_FAILED = 128
HRXERR_INVALID_WDT_OPERATION = 129
HRXWARN_OUTPUT_VALUES_CLIPPED = 200
HRX_RUNNING = 300
HRX_FINISHED = 301
HRX_IDLE = 302
HRX_OVERRUN = 303
HRXERR_PCI_BIOS_NOT_PRESENT = 401
HRXERR_PCI_BOARD_NOT_FOUND = 402
HRXERR_PCI_ISR_NOT_AVAIL = 403
HRXERR_PCI_ISR_FUNCTION_ACTIVE = 404
HRXERR_PCI_INVALID_CLKSRC = 405
HRXERR_PCI_INVALID_CLKTYPE = 406

# ---- Board kinds (HRXGetBoardId) and board types (HRXBOARDID.boardType) ---------------------
HRX_BOARD_PIO = 17
HRX_BOARD_DIO = 18
HRX_BOARD_ADC = 19
HRX_BOARD_WDT = 20
HRX_BOARD_RLY = 21

HRX_BOARDTYPE_PIO = 41
HRX_BOARDTYPE_DIO = 42
HRX_BOARDTYPE_ADC = 43
HRX_BOARDTYPE_WDT = 44
HRX_BOARDTYPE_RLY = 45

# ---- Device kinds (HRXOpen) and the device codes stored in HRXDEVICE.deviceCode -------------
HRX_DEVICE_8255 = 0
HRX_DEVICE_COUNTER = 1
HRX_DEVICE_ISOPORT = 2
HRX_DEVICE_AIN = 3
HRX_DEVICE_AOUT = 4
HRX_DEVICE_WATCHDOG = 5
HRX_DEVICE_RELAY = 6

HRX_DEVCODE_COUNTER = 51
HRX_DEVCODE_8255 = 52
HRX_DEVCODE_ISOPORT = 53
HRX_DEVCODE_ANALOG = 55
HRX_DEVCODE_WATCHDOG = 44
HRX_DEVCODE_RELAY = 57

# The time-out of HRXWait that waits without limit (INFINITE).
HRX_WAIT_INFINITE = 0xFFFFFFFF

# ---- Records ---------------------------------------------------------------------------------
# The Win32 types the records carry, with the Win32 layout on every system.
HANDLE = c_void_p
DWORD = c_uint32
BOOL = c_int32


class OVERLAPPED(ctypes.Structure):
    """The OS block of an overlapped request; hEvent is the record's completion event."""

    _fields_ = [
        ("Internal", c_size_t),  # ULONG_PTR, written by the OS
        ("InternalHigh", c_size_t),
        ("Offset", DWORD),
        ("OffsetHigh", DWORD),
        ("hEvent", HANDLE),
    ]


class HRXDEVICE(ctypes.Structure):
    """The device handle record: call HRXInitHandle on a new one (it is created zero-filled).

    Keep it alive and in place while a request on it is outstanding.
    """

    _fields_ = [
        ("hDevice", HANDLE),
        ("overlapped", OVERLAPPED),
        ("deviceCode", c_uint32),
        ("boardType", c_int32),
        ("portCode", c_uint16),
        ("lastError", c_uint32),
        ("wdtNextAccess", c_int32),
    ]


class HRXBOARDID(ctypes.Structure):
    """The board identity record, created zero-filled as HRXGetBoardId needs it.

    To give it up for good: stop the pacer, release the acquired counter, HRXReleaseBoardId, and
    HRXClose on each of counter[0], counter[1] and counter[2], which closes their events.
    """

    _fields_ = [
        ("hBoard", HANDLE),
        ("serialNo", c_uint32),
        ("path", c_char * 30),
        ("counterPath", (c_char * 30) * 3),
        ("counter", HRXDEVICE * 3),
        ("boardInfo", c_uint32),
        ("boardType", c_int32),
    ]


class HRXBUFFER(ctypes.Structure):
    """The data buffer: one block of 8 + size bytes from HRXAllocate, held through a
    POINTER(HRXBUFFER) variable. `data` is the flexible array member; data_area() gives it at
    its length."""

    _fields_ = [
        ("size", c_uint32),
        ("count", c_uint32),
        ("data", c_uint8 * 0),
    ]

    def data_area(self) -> ctypes.Array:
        """The data area, `size` bytes, as a ctypes array over the buffer's own memory."""
        return (c_uint8 * self.size).from_address(ctypes.addressof(self) + HRXBUFFER.data.offset)


# ---- The 37 functions: argument types, in C order; every one returns int32_t -----------------
_DEV = POINTER(HRXDEVICE)
_BOARD = POINTER(HRXBOARDID)
_BUF = POINTER(HRXBUFFER)

SIGNATURES: dict[str, tuple[Any, ...]] = {
    # status text
    "HRXErr2Txt": (c_int32, POINTER(c_char)),
    # device handles
    "HRXInitHandle": (_DEV,),
    "HRXOpen": (_DEV, _BOARD, c_uint32, c_uint16, c_uint16),
    "HRXClose": (_DEV,),
    "HRXWait": (_DEV, c_uint32),
    "HRXGetLastError": (_DEV, POINTER(c_uint32)),
    # data buffers
    "HRXAllocate": (POINTER(_BUF), c_uint32),
    "HRXRelease": (POINTER(_BUF),),
    # board identity
    "HRXGetBoardId": (_BOARD, c_uint32, c_uint8),
    "HRXReleaseBoardId": (_BOARD,),
    # discovery
    "HRXFindBoardNo": (c_uint32, POINTER(c_uint32), POINTER(c_uint16)),
    "HRXFindSerialNo": (c_uint32, POINTER(c_uint32), POINTER(c_uint16)),
    "HRXEnumerateBoards": (c_uint16, POINTER(c_uint32), POINTER(c_uint16), POINTER(c_uint32)),
    # port reads and writes
    "HRXReadPort": (_DEV, POINTER(c_uint8)),
    "HRXReadPort16": (_DEV, POINTER(c_uint16)),
    "HRXWritePort": (_DEV, c_uint8),
    "HRXWritePort16": (_DEV, c_uint16),
    "HRXWriteBit": (_DEV, c_uint8, c_uint8),
    # configuration requests
    "HRXInit8255Modes": (_BOARD, c_uint16, c_int32, c_int32, c_int32, c_int32),
    "HRXInitIsoDigModes": (_BOARD, c_uint16, c_int32, c_int32, c_int32, c_int32),
    "HRXInitPCIDio": (_BOARD, c_uint16),
    "HRXInitAOutModes": (_BOARD, c_uint16, c_uint16, c_uint16, c_uint16, c_uint16),
    "HRXInitPCIRelay": (_BOARD, c_uint16),
    # analog input
    "HRXReadPortAin": (_DEV, c_uint8, c_uint8, c_uint8, POINTER(c_int16)),
    "HRXAutoCalAin": (_DEV, c_uint8, POINTER(c_int16), POINTER(c_uint16)),
    "HRXReadBlockAin": (_BOARD, _DEV, c_uint8, c_uint8, c_uint8, _BUF, c_uint32, c_uint16),
    # counters and pacer
    "HRXProgramCounter": (_DEV, c_uint8),
    "HRXInitPacer": (_BOARD,),
    "HRXStartPacer": (_BOARD, c_uint32),
    "HRXStopPacer": (_BOARD,),
    "HRXAcquireAPacer": (_BOARD,),
    "HRXReleaseAPacer": (_BOARD,),
    "HRXAddPacerFunction": (_BOARD, c_uint32, POINTER(c_uint32)),
    "HRXAddPacerBlockIo": (_DEV, _BOARD, c_uint16, _BUF, _BUF, c_uint32, c_uint32),
    # watchdog
    "HRXWatchdog": (_DEV, c_int32, POINTER(c_uint8)),
    "HRXSetWdt": (_DEV, POINTER(c_uint8)),
    "HRXReadWdt": (_DEV, POINTER(c_uint8)),
}
RESTYPE = c_int32


def _prototype(name: str) -> str:
    c_names = {c_int32: "int32_t", c_uint32: "uint32_t", c_uint16: "uint16_t", c_uint8: "uint8_t",
               c_int16: "int16_t", c_char: "char", HRXDEVICE: "HRXDEVICE", HRXBOARDID: "HRXBOARDID",
               HRXBUFFER: "HRXBUFFER"}

    def c_name(t: Any) -> str:
        stars = ""
        while t not in c_names:
            t, stars = t._type_, stars + "*"
        return c_names[t] + stars

    return f"{name}({', '.join(c_name(t) for t in SIGNATURES[name])})"


__doc__ += "\nThe functions (ctypes argument types):\n\n" + "\n".join(
    "    " + _prototype(name) for name in SIGNATURES) + "\n"

_bind_lock = __import__("threading").Lock()


def __getattr__(name: str) -> Any:
    # Binds a function on first use, so that importing the module loads no library.
    if name not in SIGNATURES:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    with _bind_lock:
        if name not in globals():
            function = getattr(library().functions, name)
            function.argtypes = SIGNATURES[name]
            function.restype = RESTYPE
            globals()[name] = function
    return globals()[name]


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(SIGNATURES))


__all__ = sorted(
    [name for name in globals() if name.startswith(("HRX_", "HRXERR_", "HRXWARN_"))]
    + ["HRXDEVICE", "HRXBOARDID", "HRXBUFFER", "OVERLAPPED", "HANDLE", "DWORD", "BOOL"]
    + list(SIGNATURES))
