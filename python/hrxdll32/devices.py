"""The devices of a board, each in an HRXDEVICE record of its own: digital ports (8255 ports,
isolated ports, relay groups), counters, the analog input group, analog outputs, the watchdog.

Every call waits for its request to complete: a request the driver leaves pending
(HRX_IO_PENDING) is completed with HRXWait before the call returns.
"""

from __future__ import annotations

import ctypes
import struct
from typing import TYPE_CHECKING, Any, NamedTuple

import numpy as np

from . import api, sim
from ._core import (HrxError, IncompleteAcquisitionError, Resource, call, checked_int, i32,
                    last_error, u8, u16, u32)
from .buffers import Buffer

if TYPE_CHECKING:
    from .boards import Board
    from .pacer import BlockTransfer

# Range codes of the analog inputs and their gains: full scale is +-10 V / gain.
RANGE_GAINS = (1, 10, 100, 1000)
FULL_SCALE_VOLTS = 10.0


def volts_of(code: Any, range: int = 0) -> Any:
    """The input voltage of a sample code (or an array of them) at range code `range`: the
    boards code +-10 V / gain in signed 16 bits."""
    scale = FULL_SCALE_VOLTS / 32768.0 / RANGE_GAINS[checked_int("range", range, 0, 3)]
    return np.asarray(code) * scale if isinstance(code, np.ndarray) else code * scale


class Sample(NamedTuple):
    """One conversion: the signed 16-bit `code` and the `volts` it stands for."""

    code: int
    volts: float


class Calibration(NamedTuple):
    """What HRXAutoCalAin reports: the `offset` in counts and the `gain` as 32768 x gain."""

    offset: int
    gain: int


# The device part of a device name by HRXOpen's kind: two characters, then the device number and
# the port character by port code (None: any port code gives "0"; " ": refused).
_DEVICE_PARTS = [("55", "ABC"), ("54", "012"), ("IS", "ABC"), ("AI", None), ("AO", "0123"),
                 ("WD", None), ("RL", "A C")]

# The structured dtype of acquire()'s result.
SAMPLE_DTYPE = np.dtype([("code", "<i2"), ("volts", "<f8")])


class Device(Resource):
    """A device of a board opened into its own HRXDEVICE (HRXInitHandle, HRXOpen); close()
    closes it and its completion event (HRXClose). Opened through the Board's methods."""

    def __init__(self, board: "Board", kind: int, number: int = 0, port: int = 0) -> None:
        board._check_open()
        self.board = board
        self.kind = kind
        self.number = number
        self.port_code = port
        self.record = api.HRXDEVICE()
        # Objects the driver may still write into, kept until the device is closed: the
        # buffer or destination of a request whose wait failed.
        self._pinned: list[Any] = []
        self._transfer: "BlockTransfer | None" = None
        api.HRXInitHandle(ctypes.byref(self.record))
        status = api.HRXOpen(ctypes.byref(self.record), ctypes.byref(board.record),
                             u32("kind", kind), u16("number", number), u16("port", port))
        if status != api.HRX_OK:
            api.HRXClose(ctypes.byref(self.record))  # after 92 or 93 the device is open
            raise HrxError(status, "HRXOpen", 0, sim.why_not_opened(self._short_name()))
        self._track()
        board._devices.add(self)

    def _short_name(self) -> str:
        """The device's short name as the simulated boards name it ("PIO0_550B"); "" for a kind or
        port the library refuses."""
        if not 0 <= self.kind < len(_DEVICE_PARTS) or not 0 <= self.number <= 9:
            return ""
        code, ports = _DEVICE_PARTS[self.kind]
        port = "0" if ports is None else (ports[self.port_code] if self.port_code < len(ports)
                                          else "")
        return f"{self.board.name}_{code}{self.number}{port}" if port.strip() else ""

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"on {self.board.name}"
        return (f"<hrxdll32.{type(self).__name__} kind {self.kind} number {self.number} "
                f"port {self.port_code} {state}>")

    @property
    def last_error(self) -> int:
        """The OS error of the record's last failed request (HRXGetLastError)."""
        return last_error(self.record)

    def wait(self, timeout_ms: int = api.HRX_WAIT_INFINITE) -> bool:
        """Waits for the record's outstanding request (HRXWait): True when it has completed,
        False when the time-out passed first."""
        status = api.HRXWait(ctypes.byref(self.record), u32("timeout_ms", timeout_ms))
        if status == api.HRX_IO_PENDING:
            return False
        if status != api.HRX_OK:
            raise HrxError(status, "HRXWait", self.last_error)
        return True

    def close(self) -> None:
        """Closes the device and its event (HRXClose), abandoning any request still under way
        on it, then gives back the buffers such requests used."""
        if self.closed:
            return
        status = api.HRXClose(ctypes.byref(self.record))
        self._untrack()
        self.board._devices.discard(self)
        if self._transfer is not None:
            self._transfer._finish(abandoned=True)
        for item in self._pinned:
            if isinstance(item, Buffer):
                item.busy = False
                item.close()
        self._pinned.clear()
        if status != api.HRX_OK:
            raise HrxError(status, "HRXClose")

    def _check_idle(self) -> None:
        if self.closed:
            raise ValueError(f"{self!r} is closed")
        if self._transfer is not None and not self._transfer.done:
            raise RuntimeError("a pacer block transfer is under way on this device: its record "
                               "carries one request at a time; wait for it or stop the pacer")

    def _request(self, function: str, *args: Any, keep: tuple = ()) -> int:
        """Calls a request function on this record and completes it; raises HrxError.

        `keep`: objects the driver writes into when the request completes; should the wait
        fail, they stay with the device until it is closed."""
        self._check_idle()
        self.record.lastError = 0
        status = getattr(api, function)(ctypes.byref(self.record), *args)
        if status == api.HRX_IO_PENDING:
            status = api.HRXWait(ctypes.byref(self.record), api.HRX_WAIT_INFINITE)
            if status != api.HRX_OK:
                self._pinned.extend(keep)
                raise HrxError(status, "HRXWait", self.last_error)
        if status != api.HRX_OK:
            raise HrxError(status, function, self.last_error)
        return status


class DigitalPort(Device):
    """A digital port: an 8255 port, an isolated port or a relay group. `width` is 8 or 16."""

    @property
    def width(self) -> int:
        """Bits of the port: 16 for isolated port C and relay group C (the inputs), else 8."""
        sixteen = self.kind in (api.HRX_DEVICE_ISOPORT, api.HRX_DEVICE_RELAY) and self.port_code == 2
        return 16 if sixteen else 8

    def read(self) -> int:
        """Reads the port (HRXReadPort, or HRXReadPort16 on a 16-bit port)."""
        if self.width == 16:
            value: Any = ctypes.c_uint16()
            self._request("HRXReadPort16", ctypes.byref(value), keep=(value,))
        else:
            value = ctypes.c_uint8()
            self._request("HRXReadPort", ctypes.byref(value), keep=(value,))
        return value.value

    def write(self, value: int) -> None:
        """Writes the port (HRXWritePort, or HRXWritePort16 on a 16-bit port); a nonzero reply
        word of the driver raises HrxError."""
        if self.width == 16:
            self._request("HRXWritePort16", u16("value", value))
        else:
            self._request("HRXWritePort", u8("value", value))

    def bit(self, number: int, value: bool | int | None = None) -> bool | None:
        """With `value`, sets (true) or clears (false) bit `number` (HRXWriteBit); without it,
        reads the port and returns the bit."""
        number = u8("number", number)
        if value is None:
            return bool(self.read() >> number & 1)
        self._request("HRXWriteBit", number, 1 if value else 0)
        return None


class Counter(Device):
    """One 8254 counter of a board, opened as a device (counters 0 to 2)."""

    def program(self, input: int) -> None:
        """Parks the counter under input selector `input` (HRXProgramCounter; the library
        accepts 2 and 6)."""
        self._check_idle()
        call("HRXProgramCounter", ctypes.byref(self.record), u8("input", input),
             records=(self.record,))


class AnalogInput(Device):
    """The analog input group of an ADC board: single conversions, calibration and block
    acquisition."""

    def ain(self, channel: int, range: int = 0, differential: bool = False) -> Sample:
        """One conversion of `channel` at range code `range` (0 to 3: gain 1, 10, 100, 1000),
        single-ended (16 channels) or `differential` (8 channels): HRXReadPortAin."""
        sample = ctypes.c_int16()
        self._check_idle()
        call("HRXReadPortAin", ctypes.byref(self.record), u8("channel", channel),
             u8("range", range), 1 if differential else 0, ctypes.byref(sample),
             records=(self.record,))
        return Sample(sample.value, volts_of(sample.value, range))

    def calibrate(self, range: int = 0) -> Calibration:
        """Auto-calibrates the inputs for range code `range` (HRXAutoCalAin)."""
        offset, gain = ctypes.c_int16(), ctypes.c_uint16()
        self._check_idle()
        call("HRXAutoCalAin", ctypes.byref(self.record), u8("range", range),
             ctypes.byref(offset), ctypes.byref(gain), records=(self.record,))
        return Calibration(offset.value, gain.value)

    def acquire(self, channel: int, count: int, period: int, range: int = 0, scan: bool = False,
                differential: bool = False) -> np.ndarray:
        """Acquires `count` samples (HRXReadBlockAin) and returns them as a NumPy array with the
        fields "code" (int16) and "volts" (float64). A block that ends early (its request
        refused or failed by the driver, or its wait failed) raises IncompleteAcquisitionError,
        which carries the samples acquired until then.

        `period`: the sample period in microseconds (units of 4 counts of counter 2's 4 MHz
        clock, 5 to 16384), loaded into counter 2 as the sample clock; 0 for none, the
        converter's fastest rate. `scan`: the auto-select flag (the board scans channels 0 to
        `channel`). The board's sample clock (counter 2) is taken for the call unless it is
        held already (Board.sample_clock()); the data buffer is given back on every path.
        """
        count = checked_int("count", count, 0, 0x7FFFFFFF)
        flags = (0x80 if scan else 0) | (0x01 if differential else 0)
        channel, range, period = u8("channel", channel), u8("range", range), u16("period", period)
        self._check_idle()
        board = self.board
        with board._sample_clock_for_call():
            buffer = Buffer(2 * count)
            try:
                clock = board.record.counter[2]
                self.record.lastError = clock.lastError = 0
                status = api.HRXReadBlockAin(ctypes.byref(board.record), ctypes.byref(self.record),
                                             channel, range, flags, buffer.pointer, count, period)
                if status == api.HRXERR_WAIT_FAILED:
                    buffer.busy = True  # the block may still be under way: kept until close
                    self._pinned.append(buffer)
                codes = buffer.array(np.int16, min(buffer.count, count))
                if status != api.HRX_OK:
                    # The block's own record holds an OS error only once its request was sent.
                    if self.last_error:
                        raise IncompleteAcquisitionError(status, "HRXReadBlockAin",
                                                         self.last_error,
                                                         _samples(codes, range), count)
                    raise HrxError(status, "HRXReadBlockAin", last_error(clock))
            finally:
                if not buffer.busy:
                    buffer.close()
        return _samples(codes, range)


def _samples(codes: np.ndarray, range: int) -> np.ndarray:
    samples = np.empty(len(codes), dtype=SAMPLE_DTYPE)
    samples["code"] = codes
    samples["volts"] = volts_of(codes, range)
    return samples


class AnalogOutput(Device):
    """An analog output of an ADC board (outputs 0 to 3), written in 16-bit codes."""

    def write(self, code: int) -> None:
        """Writes a 16-bit code (HRXWritePort16); -32768 to -1 stand for their 16-bit pattern,
        the signed codes of a bipolar output."""
        code = checked_int("code", code, -32768, 0xFFFF)
        self._request("HRXWritePort16", code & 0xFFFF)

    def read(self) -> int:
        """The last code written (HRXReadPort16)."""
        value = ctypes.c_uint16()
        self._request("HRXReadPort16", ctypes.byref(value), keep=(value,))
        return value.value


class WatchdogStatus(NamedTuple):
    """The watchdog's read block, decoded."""

    enabled: bool
    tripped: bool
    warning: bool  # enabled, with time left at or below the warning threshold
    time_left_ms: int
    timeout_ms: int
    trips: int


class Watchdog(Device):
    """The watchdog of a WDT board. Operations (HRXWatchdog) may come at any time; a set
    (configure) and a read (status) on one device are 2000 ms apart, or HrxError 127
    (HRXERR_WDTACCESS_TOOSOON)."""

    DISABLE, ENABLE, REFRESH, CLEAR_TRIP, SET_TIMEOUT = range(5)
    # Bits of the set block's flags word and of the read block's status word.
    FLAG_ENABLE, FLAG_CLEAR_TRIP = 0x1, 0x2
    STATUS_ENABLED, STATUS_TRIPPED, STATUS_WARNING = 0x1, 0x2, 0x4

    def operate(self, operation: int, value: int = 0) -> None:
        """Watchdog operation `operation` (0 to 4) with the value byte `value` (HRXWatchdog)."""
        byte = ctypes.c_uint8(u8("value", value))
        self._request("HRXWatchdog", i32("operation", operation), ctypes.byref(byte), keep=(byte,))

    def enable(self) -> None:
        """Arms the watchdog with its full time-out from now."""
        self.operate(self.ENABLE)

    def disable(self) -> None:
        self.operate(self.DISABLE)

    def refresh(self) -> None:
        """Gives an armed watchdog its full time-out from now again."""
        self.operate(self.REFRESH)

    def clear_trip(self) -> None:
        self.operate(self.CLEAR_TRIP)

    def set_timeout(self, timeout_ms: int) -> None:
        """Sets the time-out, 100 to 25500 ms in steps of 100 (re-arms an armed watchdog)."""
        timeout_ms = checked_int("timeout_ms", timeout_ms, 100, 25500)
        if timeout_ms % 100:
            raise ValueError(f"timeout_ms must be a multiple of 100, not {timeout_ms}")
        self.operate(self.SET_TIMEOUT, timeout_ms // 100)

    def configure(self, timeout_ms: int, enable: bool = False, clear_trip: bool = False,
                  warning_ms: int = 0) -> None:
        """Sends the set block (HRXSetWdt): time-out (1 to 3600000 ms), armed or not, the tripped
        flag cleared or not, the warning threshold (0 for none)."""
        flags = (self.FLAG_ENABLE if enable else 0) | (self.FLAG_CLEAR_TRIP if clear_trip else 0)
        block = (ctypes.c_uint8 * 20).from_buffer_copy(
            struct.pack("<IIIII", u32("timeout_ms", timeout_ms), flags,
                        u32("warning_ms", warning_ms), 0, 0))
        self._request("HRXSetWdt", block, keep=(block,))

    def status(self) -> WatchdogStatus:
        """Reads the read block (HRXReadWdt) and decodes it."""
        block = (ctypes.c_uint8 * 14)()
        self._request("HRXReadWdt", block, keep=(block,))
        bits, left, timeout, trips = struct.unpack("<HIII", bytes(block))
        return WatchdogStatus(bool(bits & self.STATUS_ENABLED), bool(bits & self.STATUS_TRIPPED),
                              bool(bits & self.STATUS_WARNING), left, timeout, trips)


DEVICE_CLASSES: dict[int, type[Device]] = {
    api.HRX_DEVICE_8255: DigitalPort,
    api.HRX_DEVICE_COUNTER: Counter,
    api.HRX_DEVICE_ISOPORT: DigitalPort,
    api.HRX_DEVICE_AIN: AnalogInput,
    api.HRX_DEVICE_AOUT: AnalogOutput,
    api.HRX_DEVICE_WATCHDOG: Watchdog,
    api.HRX_DEVICE_RELAY: DigitalPort,
}
