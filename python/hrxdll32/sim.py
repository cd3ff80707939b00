"""The simulated boards' controls (hrxsim.h): the board set, signals on the analog inputs, line
levels and wires of the digital ports, the state of outputs, counters, pacer and watchdog,
completion modes, injected faults, the request trace and virtual time.

Only a library with simulated boards has them (libhrxdll32.so on Linux); elsewhere the first
call raises SimError. Every function raises SimError for a negative HRXSIM_ERR_ result, and a
failed call changes nothing. The functions under their C names, with their argument types, are
in `sim.c` (bound on first use).
"""

from __future__ import annotations

import contextlib
import ctypes
import math
import threading
from ctypes import POINTER, c_char, c_char_p, c_double, c_int, c_int16, c_int32, c_int64
from ctypes import c_size_t, c_uint8, c_uint32, c_uint64
from typing import Any, Iterator, NamedTuple

import numpy as np

from ._core import checked_int, u32
from ._library import library

# ---- Constants of hrxsim.h -----------------------------------------------------------------
HRXSIM_OK = 0
HRXSIM_ERR_ARGUMENT = -1
HRXSIM_ERR_NO_BOARD = -2
HRXSIM_ERR_NO_DEVICE = -3
HRXSIM_ERR_EXISTS = -4
HRXSIM_ERR_SYNTAX = -5
HRXSIM_ERR_STATE = -6
HRXSIM_ERR_TIMEOUT = -7
HRXSIM_ERR_SERVICE = -8
HRXSIM_ERR_HELD = -9
ERROR_NAMES = {-1: "HRXSIM_ERR_ARGUMENT", -2: "HRXSIM_ERR_NO_BOARD", -3: "HRXSIM_ERR_NO_DEVICE",
               -4: "HRXSIM_ERR_EXISTS", -5: "HRXSIM_ERR_SYNTAX", -6: "HRXSIM_ERR_STATE",
               -7: "HRXSIM_ERR_TIMEOUT", -8: "HRXSIM_ERR_SERVICE", -9: "HRXSIM_ERR_HELD"}

SET_DEFAULT, SET_NONE = 0, 1

SIGNAL_CONSTANT, SIGNAL_SINE, SIGNAL_SQUARE, SIGNAL_RAMP, SIGNAL_NOISE = range(5)
SIGNAL_SHAPES = {"constant": 0, "sine": 1, "square": 2, "ramp": 3, "noise": 4}

REQ_ANY = -1
(REQ_SERIAL, REQ_PORT_READ, REQ_PORT_WRITE, REQ_BIT_WRITE, REQ_CONFIGURE, REQ_COUNTER,
 REQ_INTERRUPT, REQ_PACER_FUNCTION, REQ_PACER_BLOCKIO, REQ_CONVERSION, REQ_CALIBRATION,
 REQ_BLOCK_AIN, REQ_WATCHDOG, REQ_WDT_SET, REQ_WDT_READ, REQ_DISCOVERY, REQ_OTHER) = range(17)
REQ_KINDS = 17

COMPLETE_NATURAL, COMPLETE_AT_ONCE, COMPLETE_PENDING = 0, 1, 2
FAULT_REFUSE, FAULT_STATUS, FAULT_FAIL = 0, 1, 2
OUTCOME_DONE, OUTCOME_PENDING, OUTCOME_REFUSED = 0, 1, 2
TIME_REAL, TIME_VIRTUAL, TIME_VIRTUAL_AUTO = 0, 1, 2
TIME_ORIGIN_NS = 0


class SimError(Exception):
    """A control call of the simulated boards that failed: `code` (negative) and `name`
    (HRXSIM_ERR_...); `function` is the C function."""

    def __init__(self, code: int, function: str, detail: str = "") -> None:
        self.code = code
        self.function = function
        self.name = ERROR_NAMES.get(code, f"error {code}")
        self.detail = detail
        super().__init__(code, function, detail)

    def __str__(self) -> str:
        return f"{self.function}: {self.name} ({self.code})" + (f": {self.detail}"
                                                                if self.detail else "")


# ---- Records of hrxsim.h -------------------------------------------------------------------
class HRXSIM_PORT_STATE(ctypes.Structure):
    """The record HRXSIM_PORT_STATE of hrxsim.h."""

    _fields_ = [("width", c_uint32), ("outputs", c_uint32), ("latch", c_uint32),
                ("lines", c_uint32), ("value", c_uint32), ("direction", c_int32),
                ("inverted", c_int32), ("writes", c_uint32)]


class HRXSIM_AOUT_STATE(ctypes.Structure):
    """The record HRXSIM_AOUT_STATE of hrxsim.h."""

    _fields_ = [("code", ctypes.c_uint16), ("options", ctypes.c_uint16), ("volts", c_double),
                ("writes", c_uint32)]


class HRXSIM_COUNTER_STATE(ctypes.Structure):
    """The record HRXSIM_COUNTER_STATE of hrxsim.h."""

    _fields_ = [("programmed", c_int32), ("control", c_uint8), ("input", c_uint8),
                ("count", ctypes.c_uint16), ("mode", c_int32), ("divisor", c_uint32),
                ("commands", c_uint32)]


class HRXSIM_PACER_STATE(ctypes.Structure):
    """The record HRXSIM_PACER_STATE of hrxsim.h."""

    _fields_ = [("enabled", c_int32), ("source", c_uint32), ("period_ns", c_uint64),
                ("ticks", c_uint64)]


class HRXSIM_WATCHDOG_STATE(ctypes.Structure):
    """The record HRXSIM_WATCHDOG_STATE of hrxsim.h."""

    _fields_ = [("enabled", c_int32), ("tripped", c_int32), ("timeout_ms", c_uint32),
                ("time_left_ms", c_uint32), ("warning_ms", c_uint32), ("trips", c_uint32)]


class HRXSIM_SIGNAL_STATE(ctypes.Structure):
    """The record HRXSIM_SIGNAL_STATE of hrxsim.h."""

    _fields_ = [("shape", c_int32), ("wired", c_int32), ("amplitude", c_double),
                ("offset", c_double), ("frequency", c_double)]


class HRXSIM_TRACE_ENTRY(ctypes.Structure):
    """The record HRXSIM_TRACE_ENTRY of hrxsim.h."""

    _fields_ = [("sequence", c_uint64), ("time_ns", c_uint64), ("device", c_char * 20),
                ("code", c_uint32), ("kind", c_int32), ("in_size", c_uint32),
                ("in_", c_uint8 * 32), ("out_size", c_uint32), ("outcome", c_int32),
                ("error", c_uint32), ("completed", c_int32), ("completed_ns", c_uint64),
                ("reply_size", c_uint32), ("reply", c_uint8 * 16)]


SIGNATURES: dict[str, tuple[Any, tuple[Any, ...]]] = {
    "hrxsim_reset": (c_int, (c_int,)),
    "hrxsim_add_board": (c_int, (c_int, c_int, c_uint32, c_uint32)),
    "hrxsim_remove_board": (c_int, (c_int, c_int)),
    "hrxsim_default_serial": (c_uint32, (c_int, c_int)),
    "hrxsim_default_info": (c_uint32, (c_int, c_int)),
    "hrxsim_set_boards": (c_int, (c_char_p,)),
    "hrxsim_check_boards": (c_int, (c_char_p, POINTER(c_char), c_size_t)),
    "hrxsim_get_boards": (c_int, (POINTER(c_char), c_size_t)),
    "hrxsim_board_count": (c_int, ()),
    "hrxsim_set_lines": (c_int, (c_char_p, c_uint32)),
    "hrxsim_wire": (c_int, (c_char_p, c_char_p)),
    "hrxsim_unwire": (c_int, (c_char_p,)),
    "hrxsim_set_noise_seed": (c_int, (c_uint64,)),
    "hrxsim_set_signal": (c_int, (c_char_p, c_int, c_int, c_double, c_double, c_double)),
    "hrxsim_get_signal": (c_int, (c_char_p, c_int, POINTER(HRXSIM_SIGNAL_STATE))),
    "hrxsim_wire_analog": (c_int, (c_char_p, c_char_p, c_int)),
    "hrxsim_channel_sample": (c_int, (c_char_p, c_int, c_int, c_int, c_uint64, POINTER(c_double),
                                      POINTER(c_int16))),
    "hrxsim_get_port": (c_int, (c_char_p, POINTER(HRXSIM_PORT_STATE))),
    "hrxsim_get_aout": (c_int, (c_char_p, POINTER(HRXSIM_AOUT_STATE))),
    "hrxsim_get_counter": (c_int, (c_char_p, POINTER(HRXSIM_COUNTER_STATE))),
    "hrxsim_get_pacer": (c_int, (c_char_p, POINTER(HRXSIM_PACER_STATE))),
    "hrxsim_start_pacer": (c_int, (c_char_p, c_uint32)),
    "hrxsim_pacer_lateness": (c_int, (c_char_p, POINTER(c_int64), c_int)),
    "hrxsim_get_watchdog": (c_int, (c_char_p, POINTER(HRXSIM_WATCHDOG_STATE))),
    "hrxsim_get_calibration": (c_int, (c_char_p, c_int, POINTER(c_int32), POINTER(c_uint32))),
    "hrxsim_set_completion": (c_int, (c_int, c_int, c_uint64)),
    "hrxsim_pending_count": (c_int, ()),
    "hrxsim_wait_pending": (c_int, (c_int, c_uint32)),
    "hrxsim_inject_fault": (c_int, (c_int, c_char_p, c_int, c_uint32, c_uint32)),
    "hrxsim_clear_faults": (c_int, ()),
    "hrxsim_trace": (c_int, (c_int,)),
    "hrxsim_trace_is_on": (c_int, ()),
    "hrxsim_trace_clear": (c_int, ()),
    "hrxsim_trace_count": (c_int, ()),
    "hrxsim_trace_entry": (c_int, (c_int, POINTER(HRXSIM_TRACE_ENTRY))),
    "hrxsim_trace_text": (c_int, (c_int, POINTER(c_char), c_size_t)),
    "hrxsim_use_virtual_time": (c_int, (c_int,)),
    "hrxsim_advance_ns": (c_int, (c_uint64,)),
    "hrxsim_advance_us": (c_int, (c_uint64,)),
    "hrxsim_now_ns": (c_uint64, ()),
    "hrxsim_service": (c_int, (POINTER(c_char), c_size_t)),
    "hrxsim_service_error": (c_int, (POINTER(c_char), c_size_t)),
    "hrxsim_holder": (c_int, (c_char_p, POINTER(c_char), c_size_t)),
    "hrxsim_time_mode": (c_int, ()),
}


class _Functions:
    """The hrxsim_* functions under their C names, bound on first use."""

    def __init__(self) -> None:
        self._lock = threading.Lock()

    def __getattr__(self, name: str) -> Any:
        if name not in SIGNATURES:
            raise AttributeError(name)
        with self._lock:
            if name not in self.__dict__:
                loaded = library()
                if not loaded.has(name):
                    raise SimError(HRXSIM_ERR_STATE, name,
                                   f"{loaded.path} has no simulated boards")
                function = getattr(loaded.controls, name)
                function.restype, function.argtypes = SIGNATURES[name]
                self.__dict__[name] = function
        return self.__dict__[name]

    def __dir__(self) -> list[str]:
        return sorted(SIGNATURES)


c = _Functions()


def available() -> bool:
    """Whether the loaded library has simulated boards."""
    return library().has("hrxsim_reset")


def _check(function: str, result: int, detail: str = "") -> int:
    if result < 0:
        # A service that cannot be used says why; a board change it refused, who holds what.
        if not detail and result in (HRXSIM_ERR_SERVICE, HRXSIM_ERR_STATE) and service():
            detail = service_error() or ""
        if not detail and result == HRXSIM_ERR_HELD:
            detail = "; ".join(f"{board} is held by {who}" for board, who in _held_boards())
        raise SimError(result, function, detail)
    return result


def _held_boards() -> list[tuple[str, str]]:
    held = []
    for item in get_boards().split(","):
        board = item.split(":")[0]
        who = holder(board) if board else None
        if who:
            held.append((board, who))
    return held


def _name(text: str) -> bytes:
    if not isinstance(text, str):
        raise TypeError(f"a board or device name is a str, not {type(text).__name__}")
    try:
        return text.encode("ascii")
    except UnicodeEncodeError:
        raise ValueError(f"a board or device name is ASCII, not {text!r}") from None


def _int(name: str, value: Any, low: int = -(2**31), high: int = 2**31 - 1) -> int:
    return checked_int(name, value, low, high)


def _real(name: str, value: Any) -> float:
    """A finite real number (ctypes would take a NaN or cut nothing, but the boards would not
    know what to make of it)."""
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    if not math.isfinite(value):
        raise ValueError(f"{name} must be finite, not {value!r}")
    return float(value)


def _kind(kind: int | str) -> int:
    """A board kind as Board() takes it: its number (17 to 21) or its name ("PIO", "adc")."""
    from .boards import kind_of  # the boards module uses this one
    return _int("kind", kind_of(kind))


# ---- Board set -----------------------------------------------------------------------------
def reset(board_set: int | str = SET_DEFAULT) -> None:
    """Puts the simulator back to its state after loading (boards at power-up, no wires, 0 V
    signals, no faults, natural completion, trace off, real time) with SET_DEFAULT (PIO0, DIO0,
    ADC0, WDT0, RLY0) or SET_NONE, or with the board set of a text (see set_boards)."""
    if isinstance(board_set, str):
        check_boards(board_set)
        _check("hrxsim_reset", c.hrxsim_reset(SET_NONE))
        set_boards(board_set)
    else:
        _check("hrxsim_reset", c.hrxsim_reset(_int("board_set", board_set)))


def set_boards(text: str) -> None:
    """Replaces the board set by the one `text` describes: "PIO0,ADC0:serial=1234,RLY1",
    "default", or "" / "none"."""
    check_boards(text)
    _check("hrxsim_set_boards", c.hrxsim_set_boards(_name(text)))


def check_boards(text: str) -> None:
    """Raises SimError, with the simulator's message, when `text` is no valid board set."""
    message = ctypes.create_string_buffer(256)
    result = c.hrxsim_check_boards(_name(text), message, len(message))
    _check("hrxsim_check_boards", result, message.value.decode("ascii", "replace"))


def get_boards() -> str:
    """The installed set in the text form, every board with its serial and info."""
    size = _check("hrxsim_get_boards", c.hrxsim_get_boards(None, 0))
    text = ctypes.create_string_buffer(size + 1)
    c.hrxsim_get_boards(text, len(text))
    return text.value.decode("ascii")


def board_count() -> int:
    """How many boards are installed."""
    return _check("hrxsim_board_count", c.hrxsim_board_count())


def add_board(kind: int | str, number: int, serial: int | None = None,
              info: int | None = None) -> None:
    """Adds board `number` of `kind` (as Board() takes it: PIO or "PIO"); its serial
    and information word default to the ones the simulator gives (default_serial,
    default_info)."""
    kind, number = _kind(kind), _int("number", number)
    serial = default_serial(kind, number) if serial is None else u32("serial", serial)
    info = default_info(kind, number) if info is None else u32("info", info)
    _check("hrxsim_add_board", c.hrxsim_add_board(kind, number, serial, info))


def remove_board(kind: int | str, number: int) -> None:
    """Removes a board: handles still open on its devices fail every request from now on."""
    _check("hrxsim_remove_board",
           c.hrxsim_remove_board(_kind(kind), _int("number", number)))


def default_serial(kind: int | str, number: int) -> int:
    """The serial number the simulator gives board `number` of `kind`."""
    return c.hrxsim_default_serial(_kind(kind), _int("number", number))


def default_info(kind: int | str, number: int) -> int:
    """The board information word the simulator gives board `number` of `kind`."""
    return c.hrxsim_default_info(_kind(kind), _int("number", number))


# ---- Inputs ----------------------------------------------------------------------------------
def set_lines(device: str, lines: int) -> None:
    """Levels of a digital port's input lines ("PIO0_550B")."""
    _check("hrxsim_set_lines", c.hrxsim_set_lines(_name(device), u32("lines", lines)))


def wire(device_a: str, device_b: str) -> None:
    """Wires two digital ports line for line: each one's inputs see what the other drives."""
    _check("hrxsim_wire", c.hrxsim_wire(_name(device_a), _name(device_b)))


def unwire(device: str) -> None:
    """Takes a digital port's wire off: its inputs see its own lines again."""
    _check("hrxsim_unwire", c.hrxsim_unwire(_name(device)))


def set_signal(board: str, channel: int, shape: int | str = SIGNAL_CONSTANT,
               amplitude: float = 0.0, offset: float = 0.0, frequency: float = 0.0) -> None:
    """A signal in volts on analog input `channel` of an ADC board ("ADC0"): constant (offset),
    sine, square, ramp or noise (SIGNAL_ constants or their names)."""
    if isinstance(shape, str):
        if shape not in SIGNAL_SHAPES:
            raise ValueError(f"shape must be one of {', '.join(SIGNAL_SHAPES)}, not {shape!r}")
        shape = SIGNAL_SHAPES[shape]
    _check("hrxsim_set_signal", c.hrxsim_set_signal(
        _name(board), _int("channel", channel),
        _int("shape", shape), _real("amplitude", amplitude),
        _real("offset", offset), _real("frequency", frequency)))


class SignalState(NamedTuple):
    """What get_signal gives."""

    shape: int  # SIGNAL_ constant
    wired: bool  # the channel carries a wired analog output's voltage (the rest is 0)
    amplitude: float
    offset: float
    frequency: float


def get_signal(board: str, channel: int) -> SignalState:
    """The signal on analog input `channel` of an ADC board, as set_signal or wire_analog last
    set it (a constant 0 V at power-up)."""
    record = HRXSIM_SIGNAL_STATE()
    _check("hrxsim_get_signal", c.hrxsim_get_signal(_name(board), _int("channel", channel),
                                                     ctypes.byref(record)))
    return SignalState(record.shape, bool(record.wired), record.amplitude, record.offset,
                       record.frequency)


def set_noise_seed(seed: int) -> None:
    """The seed of the noise signals (the same seed, the same noise)."""
    _check("hrxsim_set_noise_seed",
           c.hrxsim_set_noise_seed(checked_int("seed", seed, 0, 2**64 - 1)))


def wire_analog(output: str, board: str, channel: int) -> None:
    """Puts analog output `output` ("ADC0_AO01") on analog input `channel` of `board`."""
    _check("hrxsim_wire_analog", c.hrxsim_wire_analog(_name(output), _name(board),
                                                       _int("channel", channel)))


def channel_sample(board: str, channel: int, range: int = 0, differential: bool = False,
                   time_ns: int | None = None) -> tuple[float, int]:
    """The voltage on a channel at simulator time `time_ns` (now by default) and the code a
    conversion at range code `range` gives of it."""
    volts, code = c_double(), c_int16()
    when = now_ns() if time_ns is None else checked_int("time_ns", time_ns, 0, 2**64 - 1)
    _check("hrxsim_channel_sample",
           c.hrxsim_channel_sample(_name(board), _int("channel", channel),
                                   _int("range", range), 1 if differential else 0, when,
                                   ctypes.byref(volts), ctypes.byref(code)))
    return volts.value, code.value


# ---- Outputs and state ---------------------------------------------------------------------
class PortState(NamedTuple):
    """What port_state gives."""

    width: int
    outputs: int  # mask of the bits that are outputs
    latch: int
    lines: int
    value: int  # what a read gives now
    direction: int  # the configuration code; -1 at power-up
    inverted: bool
    writes: int


class AoutState(NamedTuple):
    """What aout_state gives: the code, the option word, the voltage, the writes so far."""

    code: int
    options: int
    volts: float
    writes: int


class CounterState(NamedTuple):
    """What counter_state gives."""

    programmed: bool
    control: int
    input: int
    count: int
    mode: int
    divisor: int
    commands: int


class PacerState(NamedTuple):
    """What pacer_state gives."""

    enabled: bool
    source: int
    period_ns: int
    ticks: int


class WatchdogState(NamedTuple):
    """What watchdog_state gives."""

    enabled: bool
    tripped: bool
    timeout_ms: int
    time_left_ms: int
    warning_ms: int
    trips: int


def _state(function: str, record_type: Any, result_type: Any, name: str) -> Any:
    record = record_type()
    _check(function, getattr(c, function)(_name(name), ctypes.byref(record)))
    # The C records carry their flags as int32: bool in the tuple.
    return result_type(*(bool(getattr(record, field)) if kind == "bool" else getattr(record, field)
                         for field, kind in result_type.__annotations__.items()))


def port_state(device: str) -> PortState:
    """A digital port's state: width, outputs, latch, lines, read value, configuration."""
    return _state("hrxsim_get_port", HRXSIM_PORT_STATE, PortState, device)


def aout_state(output: str) -> AoutState:
    """An analog output's state ("ADC0_AO01")."""
    return _state("hrxsim_get_aout", HRXSIM_AOUT_STATE, AoutState, output)


def counter_state(device: str) -> CounterState:
    """Counter 0, 1 or 2 of a board ("PIO0_5401")."""
    return _state("hrxsim_get_counter", HRXSIM_COUNTER_STATE, CounterState, device)


def pacer_state(board: str) -> PacerState:
    """A board's pacer clock: enabled, source word, period, ticks so far."""
    return _state("hrxsim_get_pacer", HRXSIM_PACER_STATE, PacerState, board)


def watchdog_state(board: str) -> WatchdogState:
    """A watchdog board's watchdog ("WDT0")."""
    return _state("hrxsim_get_watchdog", HRXSIM_WATCHDOG_STATE, WatchdogState, board)


def calibration(board: str, range: int = 0) -> tuple[int, int]:
    """The figures auto-calibration reports for `range`: offset in tenths of a count, gain as
    327680 x the gain."""
    offset, gain = c_int32(), c_uint32()
    _check("hrxsim_get_calibration", c.hrxsim_get_calibration(
        _name(board), _int("range", range), ctypes.byref(offset), ctypes.byref(gain)))
    return offset.value, gain.value


def start_pacer(board: str, counts: int) -> None:
    """Starts the pacer clock at `counts` cycles of the 4 MHz clock (40 to 65535)."""
    _check("hrxsim_start_pacer", c.hrxsim_start_pacer(_name(board), u32("counts", counts)))


def pacer_lateness(board: str, count: int = 4096) -> np.ndarray:
    """How late each of the last `count` pacer ticks ran, in ns, oldest first."""
    lateness = (c_int64 * checked_int("count", count, 0, 4096))()
    written = _check("hrxsim_pacer_lateness",
                     c.hrxsim_pacer_lateness(_name(board), lateness, count))
    return np.array(lateness[:written], dtype=np.int64)


# ---- Completion and faults -------------------------------------------------------------------
def set_completion(kind: int, how: int, delay_ns: int = 0) -> None:
    """How requests of `kind` (REQ_ constant, REQ_ANY for all) complete from now on:
    COMPLETE_NATURAL, COMPLETE_AT_ONCE, or COMPLETE_PENDING `delay_ns` later."""
    _check("hrxsim_set_completion", c.hrxsim_set_completion(
        _request_kind(kind), _int("how", how),
        _int("delay_ns", delay_ns, 0, 2**64 - 1)))


def _request_kind(kind: int) -> int:
    return _int("kind", kind)


def pending_count() -> int:
    """Requests accepted and not yet completed."""
    return _check("hrxsim_pending_count", c.hrxsim_pending_count())


def wait_pending(count: int, timeout_ms: int) -> None:
    """Waits until at least `count` requests are pending; SimError HRXSIM_ERR_TIMEOUT when
    `timeout_ms` real milliseconds pass first."""
    _check("hrxsim_wait_pending", c.hrxsim_wait_pending(_int("count", count, 0),
                                                         u32("timeout_ms", timeout_ms)))


def inject_fault(kind: int = REQ_ANY, device: str | None = None, action: int = FAULT_REFUSE,
                 value: int = 0, count: int = 1) -> None:
    """The next `count` requests of `kind` on `device` (None: any) are refused with OS error
    `value` (FAULT_REFUSE), answered at once with status word `value` (FAULT_STATUS), or
    accepted and then completed with OS error `value` (FAULT_FAIL)."""
    name = None if device is None else _name(device)
    _check("hrxsim_inject_fault", c.hrxsim_inject_fault(
        _request_kind(kind), name, _int("action", action), u32("value", value),
        u32("count", count)))


def clear_faults() -> None:
    """Drops every fault not yet used up."""
    _check("hrxsim_clear_faults", c.hrxsim_clear_faults())


# ---- Trace -----------------------------------------------------------------------------------
class TraceEntry(NamedTuple):
    """One request of the trace, as trace_entries gives it."""

    sequence: int
    time_ns: int
    device: str
    code: int
    kind: int
    request: bytes  # the first (up to 32) request bytes
    request_size: int
    reply_area: int
    outcome: int
    error: int
    completed: bool
    completed_ns: int
    reply: bytes  # the first (up to 16) reply bytes delivered
    reply_size: int


def trace(on: bool = True) -> None:
    """Switches the request trace on or off (it keeps the last 65536 requests)."""
    _check("hrxsim_trace", c.hrxsim_trace(1 if on else 0))


def trace_is_on() -> bool:
    """Whether the request trace is on."""
    return bool(c.hrxsim_trace_is_on())


def trace_clear() -> None:
    """Forgets every request kept in the trace."""
    _check("hrxsim_trace_clear", c.hrxsim_trace_clear())


def trace_entries() -> list[TraceEntry]:
    """Every kept request, oldest first."""
    entries = []
    record = HRXSIM_TRACE_ENTRY()
    for index in range(_check("hrxsim_trace_count", c.hrxsim_trace_count())):
        _check("hrxsim_trace_entry", c.hrxsim_trace_entry(index, ctypes.byref(record)))
        entries.append(TraceEntry(
            record.sequence, record.time_ns, record.device.decode("ascii"), record.code,
            record.kind, bytes(record.in_[:min(record.in_size, 32)]), record.in_size,
            record.out_size, record.outcome, record.error, bool(record.completed),
            record.completed_ns, bytes(record.reply[:min(record.reply_size, 16)]),
            record.reply_size))
    return entries


def trace_text(index: int) -> str:
    """Entry `index` (0 the oldest kept) as one line of text."""
    index = _int("index", index, 0)
    size = _check("hrxsim_trace_text", c.hrxsim_trace_text(index, None, 0))
    text = ctypes.create_string_buffer(size + 1)
    c.hrxsim_trace_text(index, text, len(text))
    return text.value.decode("ascii", "replace")


# ---- Which boards --------------------------------------------------------------------------
def service() -> str | None:
    """The socket of the simulator service whose shared boards this process uses, or None for
    the boards embedded in this process. The first call of any control, like the first device
    open, chooses: the service when one is there ($HRXSIM_SERVICE, $XDG_RUNTIME_DIR/hrxsim/
    service.sock or /tmp/hrxsim-UID/service.sock; HRXSIM_SERVICE=none: never), else the
    embedded boards (service_error says why a service that is there cannot be used)."""
    text = ctypes.create_string_buffer(4096)
    if not c.hrxsim_service(text, len(text)):
        return None
    return text.value.decode("utf-8", "surrogateescape")


def service_error() -> str | None:
    """Why the boards cannot be used now, or None while they can: the simulator service is there
    but refuses this process ("the simulator service at PATH refused: 256 clients already
    (service pid 4242)") or does not answer, or the service it used went away. While a service is there a
    process never falls back to boards of its own: its opens fail, and hrxdll32 errors carry
    this reason."""
    text = ctypes.create_string_buffer(4096)
    if c.hrxsim_service_error(text, len(text)) == HRXSIM_OK:
        return None
    return text.value.decode("utf-8", "surrogateescape")


def holder(name: str) -> str | None:
    """Who holds board `name` ("PIO0": any of its devices) or device `name` ("PIO0_550B")
    open: through the simulator service the programs by name and pid ("hrx[4242]"), on the
    embedded boards "this program"; None when nobody does."""
    text = ctypes.create_string_buffer(1024)
    held = _check("hrxsim_holder", c.hrxsim_holder(_name(name), text, len(text)))
    return text.value.decode("utf-8", "surrogateescape") if held else None


def why_not_opened(name: str) -> str:
    """Why the board or device `name` ("PIO0", "PIO0_550B") may have failed to open, for an
    error message: the simulator service cannot be used, or who holds it ("PIO0 is held by
    hrx[4242]"); "" when nothing is known (or the library has no simulated boards)."""
    if not available() or not name:
        return ""
    problem = service_error()
    if problem:
        return problem
    try:
        who = holder(name)
    except SimError:
        return ""
    if who is None:
        return ""
    if service() is None:
        return f"{name} is held open by this program or another"
    return f"{name} is held by {who}"


# ---- Time ------------------------------------------------------------------------------------
def use_virtual_time(mode: int = TIME_VIRTUAL_AUTO) -> None:
    """TIME_REAL, TIME_VIRTUAL (time moves only with advance) or TIME_VIRTUAL_AUTO (also, a wait
    for a pending request brings time to its completion). In virtual time the library's
    millisecond clock, and so the watchdog's spacing, follows the simulator's."""
    _check("hrxsim_use_virtual_time", c.hrxsim_use_virtual_time(_int("mode", mode)))


def time_mode() -> int:
    """The clock the boards run on now: TIME_REAL, TIME_VIRTUAL or TIME_VIRTUAL_AUTO (through
    the simulator service, the service's)."""
    return _check("hrxsim_time_mode", c.hrxsim_time_mode())


@contextlib.contextmanager
def virtual_time(mode: int = TIME_VIRTUAL_AUTO) -> Iterator[None]:
    """Virtual time for a `with` block, real time again after it."""
    use_virtual_time(mode)
    try:
        yield
    finally:
        use_virtual_time(TIME_REAL)


def advance(ns: int = 0, us: int = 0, ms: int = 0, s: float = 0) -> None:
    """Advances virtual time by the sum of the arguments, carrying out in order everything due
    meanwhile (completions, watchdog trips, samples, pacer ticks)."""
    parts = [_int(name, value, 0, 2**64 - 1) for name, value in (("ns", ns), ("us", us),
                                                                  ("ms", ms))]
    seconds = _real("s", s)
    if seconds < 0:
        raise ValueError(f"s must be 0 or more, not {s!r}")
    total = parts[0] + 1000 * parts[1] + 1000000 * parts[2] + round(seconds * 1e9)
    _check("hrxsim_advance_ns", c.hrxsim_advance_ns(checked_int("time", total, 0, 2**64 - 1)))


def now_ns() -> int:
    """The simulator's time in nanoseconds."""
    return c.hrxsim_now_ns()
