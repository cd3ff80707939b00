"""The devices of a board, each in an HRXDEVICE record of its own: digital ports (8255 ports,
isolated ports, relay groups), counters, the analog input group, analog outputs, the watchdog.

Every call waits for its request to complete: a request the driver leaves pending
(HRX_IO_PENDING) is completed with HRXWait before the call returns. Every call that waits takes
`timeout=` in seconds (None: no limit), after which its request is cancelled and
HrxTimeoutError raised; Ctrl-C cancels it the same way and raises KeyboardInterrupt.
"""

from __future__ import annotations

import contextlib
import ctypes
import struct
import threading
import time
from typing import TYPE_CHECKING, Any, Callable, Iterator, NamedTuple, Sequence

import numpy as np

from . import api, sim
from ._blocking import (SLICE_SECONDS, Call, Stopped, call_blocking, deadline_of, start_call,
                        wait_record)
from ._core import (AcquisitionClosedError, AcquisitionTimeoutError, BusyError, ClosedError,
                    HrxError, HrxTimeoutError, IncompleteAcquisitionError, NotFoundError,
                    Resource, checked_int, i32, last_error, status_text, u8, u16, u32)
from .analog import (Samples, Scan, channel_list, make_samples, make_scan, output_code, output_volts, range_code, rate_of, sample_period,
                     volts_of)
from .buffers import Buffer

if TYPE_CHECKING:
    from .boards import Board
    from .pacer import BlockTransfer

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



# The devices each board kind publishes: (device kind, device number, port code).
_COUNTERS = [(api.HRX_DEVICE_COUNTER, 0, port) for port in range(3)]
_PORTS_8255 = [(api.HRX_DEVICE_8255, 0, port) for port in range(3)]
PUBLISHED_DEVICES = {
    api.HRX_BOARD_PIO: _COUNTERS + _PORTS_8255 + [(api.HRX_DEVICE_8255, 1, p) for p in range(3)],
    api.HRX_BOARD_DIO: _COUNTERS + _PORTS_8255 + [(api.HRX_DEVICE_ISOPORT, 0, p) for p in range(3)],
    api.HRX_BOARD_ADC: _COUNTERS + _PORTS_8255 + [(api.HRX_DEVICE_AIN, 0, 0)]
    + [(api.HRX_DEVICE_AOUT, 0, p) for p in range(4)],
    api.HRX_BOARD_WDT: [(api.HRX_DEVICE_WATCHDOG, 0, 0)],
    api.HRX_BOARD_RLY: _COUNTERS + [(api.HRX_DEVICE_RELAY, 0, 0), (api.HRX_DEVICE_RELAY, 0, 2)],
}


class Device(Resource):
    """A device of a board opened into its own HRXDEVICE (HRXInitHandle, HRXOpen); close()
    closes it and its completion event (HRXClose). Opened through the Board's methods.

    A device may be shared between threads: its calls take turns, since its record carries one
    request at a time. close() from another thread cancels the call under way, which raises
    ClosedError. A call ended by Ctrl-C or its `timeout` cancels its request and leaves the
    device ready for the next one (the device is opened again for that).
    """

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
        # Held by the call whose request is under way (a stream holds it between its blocks,
        # so that close() in the thread that iterates it still goes through).
        self._turn = threading.RLock()
        self._stream: "Stream | None" = None
        self._state = threading.Lock()  # guards closing and opening the record again
        self._closing = False
        api.HRXInitHandle(ctypes.byref(self.record))
        status = api.HRXOpen(ctypes.byref(self.record), ctypes.byref(board.record),
                             u32("kind", kind), u16("number", number), u16("port", port))
        if status != api.HRX_OK:
            api.HRXClose(ctypes.byref(self.record))  # after 92 or 93 the device is open
            raise open_failure(status, "HRXOpen", board.name, self.name,
                               (kind, number, port) in PUBLISHED_DEVICES.get(board.kind, ()))
        self._track()
        board._add_device(self)

    @property
    def name(self) -> str:
        """The device's name as the driver publishes it without the prefix ("PIO0_550B"); ""
        for a kind or port the library refuses."""
        if not 0 <= self.kind < len(_DEVICE_PARTS) or not 0 <= self.number <= 9:
            return ""
        code, ports = _DEVICE_PARTS[self.kind]
        port = "0" if ports is None else (ports[self.port_code] if self.port_code < len(ports)
                                          else "")
        return f"{self.board.name}_{code}{self.number}{port}" if port.strip() else ""


    def __repr__(self) -> str:
        state = "closed" if self.closed else f"on {self.board.name}"
        return (f"<hrxdll32.{type(self).__name__} {self.name or 'kind ' + str(self.kind)} "
                f"number {self.number} port {self.port_code} {state}>")

    @property
    def last_error(self) -> int:
        """The OS error of the record's last failed request (HRXGetLastError)."""
        return last_error(self.record)

    def _error(self, kind: type, code: int, function: str, os_error: int = 0,
               **fields: Any) -> HrxError:
        if issubclass(kind, IncompleteAcquisitionError):
            error = kind(code, function, os_error, fields.pop("samples"), fields.pop("requested"),
                         board=self.board.name, device=self.name)
        else:
            error = kind(code, function, os_error, board=self.board.name, device=self.name)
        for field, value in fields.items():
            setattr(error, field, value)
        return error

    def _failure(self, status: int, function: str, os_error: int) -> HrxError:
        """The error of a failed call: ClosedError when close() in another thread ended it."""
        if self._closing:
            error = self._error(ClosedError, status, function, os_error)
            error.reason = f"{self.name or 'the device'} was closed while the call waited"
            return error
        return self._error(HrxError, status, function, os_error)

    def wait(self, timeout_ms: int = api.HRX_WAIT_INFINITE) -> bool:
        """Waits for the record's outstanding request (HRXWait): True when it has completed,
        False when the time-out passed first (HRX_WAIT_INFINITE: no limit)."""
        timeout_ms = u32("timeout_ms", timeout_ms)
        deadline = None if timeout_ms == api.HRX_WAIT_INFINITE else time.monotonic() + timeout_ms / 1000
        status = wait_record(self.record, deadline)
        if status == api.HRX_IO_PENDING:
            return False
        if status != api.HRX_OK:
            raise self._failure(status, "HRXWait", self.last_error)
        return True

    def close(self) -> None:
        """Closes the device and its event (HRXClose), abandoning any request still under way
        on it (a call waiting for one in another thread raises ClosedError), then gives back
        the buffers such requests used."""
        with self._state:
            if self.closed or self._closing:
                return
            self._closing = True
            status = api.HRXClose(ctypes.byref(self.record))
        stream = self._stream
        if stream is not None:
            try:
                stream.stop()  # paused between its blocks: it gives its buffer back now
            except ValueError:
                pass  # running in another thread, which the cancel ends
        with self._turn:  # the call that was under way has come out
            self._untrack()
            self.board._remove_device(self)
            if self._transfer is not None:
                self._transfer._finish(abandoned=True)
            self._unpin()
        if status != api.HRX_OK:
            raise self._error(HrxError, status, "HRXClose")

    def _unpin(self) -> None:
        for item in self._pinned:
            if isinstance(item, Buffer):
                item.busy = False
                item.close()
        self._pinned.clear()

    def _check_idle(self) -> None:
        if self.closed or self._closing:
            raise ValueError(f"{self!r} is closed")
        if self._stream is not None:
            raise RuntimeError(f"{self._stream!r} is under way on this device: stop it first")
        if self._transfer is not None and not self._transfer.done:
            raise RuntimeError("a pacer block transfer is under way on this device: its record "
                               "carries one request at a time; wait for it or stop the pacer")

    @contextlib.contextmanager
    def _taking_turn(self) -> Iterator[None]:
        self._check_idle()
        with self._turn:
            self._check_idle()
            yield

    def _cancel(self) -> bool:
        """Ends the request under way by closing the record: the library completes it with OS
        error 995, and the driver writes into nothing of it any more. False when the record
        is closed already."""
        with self._state:
            if self._closing or not self.record.hDevice:
                return False
            api.HRXClose(ctypes.byref(self.record))
        return True

    def _reopen(self, stop: BaseException) -> None:
        """After a cancel: the device opened again, or closed (and noted on `stop`) when it
        does not open."""
        with self._state:
            if self._closing or self.record.hDevice:
                return
            spacing = self.record.wdtNextAccess  # the watchdog's spacing outlives the cancel
            status = api.HRXOpen(ctypes.byref(self.record), ctypes.byref(self.board.record),
                                 self.kind, self.number, self.port_code)
            self.record.wdtNextAccess = spacing
            if status == api.HRX_OK:
                return
            api.HRXClose(ctypes.byref(self.record))
            self._closing = True
        self._untrack()
        self.board._remove_device(self)
        self._unpin()
        stop.add_note(f"{self.name}: closed, as it did not open again after the cancel "
                      f"({status_text(status)})")

    def _request(self, function: str, *args: Any, keep: tuple = (),
                 timeout: float | None = None) -> int:
        """Calls a request function on this record and completes it; raises HrxError.

        `keep`: objects the driver writes into when the request completes; should the wait
        fail, they stay with the device until it is closed. `timeout`: seconds (None: no
        limit) before the request is cancelled and HrxTimeoutError raised."""
        deadline = deadline_of(timeout)
        with self._taking_turn():
            self.record.lastError = 0
            status = None
            try:
                status = getattr(api, function)(ctypes.byref(self.record), *args)
                if status == api.HRX_IO_PENDING:
                    status = wait_record(self.record, deadline)
            except BaseException as stop:
                # Ctrl-C, maybe before the status was kept: the request goes, the device stays.
                if status in (None, api.HRX_IO_PENDING):
                    self._cancel()
                    self._reopen(stop)
                raise
            if status == api.HRX_IO_PENDING:  # the time-out passed
                timed_out = self._error(HrxTimeoutError, status, function, timeout=timeout)
                self._cancel()
                self._reopen(timed_out)
                raise timed_out
            if status == api.HRXERR_WAIT_FAILED and not self._closing:
                self._pinned.extend(keep)
            if status != api.HRX_OK:
                # A request completed with an error fails with its sending call's code.
                raise self._failure(status, function, self.last_error)
        return status

    def _blocking(self, function: str, args: tuple, timeout: float | None,
                  extra: Callable[[], bool] = lambda: False) -> int:
        """Calls a function that waits inside the library for its request on this record:
        Ctrl-C or the time-out cancel it (raising Stopped), and so does close() in another
        thread (the status the cancelled call returned comes back). `extra` cancels what else
        the call may wait for."""
        deadline = deadline_of(timeout)

        def cancel() -> bool:
            return self._cancel() | extra()

        return call_blocking(function, args, cancel, deadline)

    def _waiting_call(self, function: str, *args: Any, timeout: float | None = None) -> None:
        """A call on this record that waits inside the library (a conversion, a calibration,
        a counter command), ended by Ctrl-C, `timeout` or close() as _blocking says."""
        with self._taking_turn():
            self.record.lastError = 0
            try:
                status = self._blocking(function, (ctypes.byref(self.record),) + args, timeout)
            except Stopped as stop:
                raise self._stopped(stop, function, timeout) from None
            if status != api.HRX_OK:
                raise self._failure(status, function, self.last_error)

    def _stopped(self, stop: Stopped, function: str, timeout: float | None,
                 **acquired: Any) -> BaseException:
        """What a call ended by Ctrl-C or its time-out raises, with the device ready again:
        the interruption itself (its `samples` the samples acquired, when there are any), or
        HrxTimeoutError."""
        if stop.cause is None:
            kind = AcquisitionTimeoutError if acquired else HrxTimeoutError
            failure: BaseException = self._error(kind, api.HRX_IO_PENDING, function,
                                                 timeout=timeout,
                                                 cancelled=stop.status is not None, **acquired)
        else:
            failure = stop.cause
            if "samples" in acquired:
                failure.samples = acquired["samples"]  # type: ignore[attr-defined]
                failure.add_note(f"{function} on {self.name}: {len(acquired['samples'])} of "
                                 f"{acquired['requested']} samples acquired (in .samples)")
        if stop.status is None:
            # The call did not come back: its record stays its own, and the device closes.
            with self._state:
                self._closing = True
            self._untrack()
            self.board._remove_device(self)
            failure.add_note(f"{self.name}: closed, as the cancelled call did not come back")
        else:
            self._reopen(failure)
        return failure


def open_failure(status: int, function: str, board: str, device: str,
                 published: bool) -> HrxError:
    """The error of a board or device that did not open: BusyError when it is installed but
    held (naming who holds it where that is known), NotFoundError when it is not installed,
    else HrxError (with the reason, when the simulator service refuses this process); the two
    causes share one status code."""
    name = device or board
    reason = sim.why_not_opened(name) if name else ""
    if status not in (api.HRXERR_UNRECOGNISED_BOARD, api.HRXERR_UNRECOGNISED_DEVICE) or not name:
        return HrxError(status, function, 0, reason, board, device)
    simulated = sim.available()
    if simulated and sim.service_error():
        return HrxError(status, function, 0, reason, board, device)
    holder = _holder(name) if simulated else None
    if holder is not None:
        kind: type = BusyError
    elif not published:
        kind = NotFoundError
    elif simulated:
        kind = NotFoundError  # the simulated boards know every holder: nobody holds it
    elif not device:
        kind = BusyError if _board_installed(board) else NotFoundError
    else:
        kind = BusyError
        reason = f"{name} did not open: held by another program?"
    if kind is NotFoundError and not reason:
        reason = f"{name} is not installed"
    error = kind(status, function, 0, reason, board, device)
    if kind is BusyError:
        error.holder = holder
    return error


def _board_installed(board: str) -> bool:
    """Whether the driver knows board `board` ("PIO0"), asked through discovery."""
    from .boards import find_board  # the boards module uses this one
    try:
        find_board(board[:3], int(board[3:]))
    except (HrxError, ValueError):
        return False
    return True


def _holder(name: str) -> "str | None":
    try:
        return sim.holder(name) if sim.available() else None
    except sim.SimError:
        return None


class DigitalPort(Device):
    """A digital port: an 8255 port, an isolated port or a relay group. `width` is 8 or 16."""

    @property
    def width(self) -> int:
        """Bits of the port: 16 for isolated port C and relay group C (the inputs), else 8."""
        sixteen = self.kind in (api.HRX_DEVICE_ISOPORT, api.HRX_DEVICE_RELAY) and self.port_code == 2
        return 16 if sixteen else 8

    def read(self, timeout: float | None = None) -> int:
        """Reads the port (HRXReadPort, or HRXReadPort16 on a 16-bit port)."""
        if self.width == 16:
            value: Any = ctypes.c_uint16()
            self._request("HRXReadPort16", ctypes.byref(value), keep=(value,), timeout=timeout)
        else:
            value = ctypes.c_uint8()
            self._request("HRXReadPort", ctypes.byref(value), keep=(value,), timeout=timeout)
        return value.value

    def write(self, value: int, timeout: float | None = None) -> None:
        """Writes the port (HRXWritePort, or HRXWritePort16 on a 16-bit port); a nonzero reply
        word of the driver raises HrxError."""
        if self.width == 16:
            self._request("HRXWritePort16", u16("value", value), timeout=timeout)
        else:
            self._request("HRXWritePort", u8("value", value), timeout=timeout)

    def bit(self, number: int, value: bool | int | None = None,
            timeout: float | None = None) -> bool | None:
        """With `value`, sets (true) or clears (false) bit `number` (HRXWriteBit); without it,
        reads the port and returns the bit."""
        number = u8("number", number)
        if value is None:
            return bool(self.read(timeout) >> number & 1)
        self._request("HRXWriteBit", number, 1 if value else 0, timeout=timeout)
        return None


class Counter(Device):
    """One 8254 counter of a board, opened as a device (counters 0 to 2)."""

    def program(self, input: int, timeout: float | None = None) -> None:
        """Parks the counter under input selector `input` (HRXProgramCounter; the library
        accepts 2 and 6)."""
        self._waiting_call("HRXProgramCounter", u8("input", input), timeout=timeout)


class AnalogInput(Device):
    """The analog input group of an ADC board: single conversions, calibration and block
    acquisition."""

    def ain(self, channel: int, range: int = 0, differential: bool = False,
            timeout: float | None = None) -> Sample:
        """One conversion of `channel` at range code `range` (0 to 3: gain 1, 10, 100, 1000),
        single-ended (16 channels) or `differential` (8 channels): HRXReadPortAin."""
        sample = ctypes.c_int16()
        self._waiting_call("HRXReadPortAin", u8("channel", channel), u8("range", range),
                           1 if differential else 0, ctypes.byref(sample), timeout=timeout)
        return Sample(sample.value, volts_of(sample.value, range))

    def calibrate(self, range: int = 0, timeout: float | None = None) -> Calibration:
        """Auto-calibrates the inputs for range code `range` (HRXAutoCalAin)."""
        offset, gain = ctypes.c_int16(), ctypes.c_uint16()
        self._waiting_call("HRXAutoCalAin", u8("range", range), ctypes.byref(offset),
                           ctypes.byref(gain), timeout=timeout)
        return Calibration(offset.value, gain.value)

    def acquire(self, channel: "int | Sequence[int]", count: int, period: int | None = None,
                range: Any = 0, scan: bool = False, differential: bool = False,
                timeout: float | None = None, *, rate: float | None = None) -> "Samples | Scan":
        """Acquires a block (HRXReadBlockAin), paced by counter 2 as the sample clock.

        `channel` one channel: `count` samples as Samples, a NumPy array with the fields "code"
        (int16) and "volts" (float64) and the block's `time` axis, `rate`, `period`, `span`
        and `over_range` flags. `channel` a list of channels: `count` scans of them as a Scan,
        (channels, samples) arrays in codes and volts, with labels and a time axis; the board
        scans channels 0 to the highest one listed, and the rows of the others are dropped.

        Exactly one of `rate` (samples per second of each channel; the nearest period the
        board can do is taken, and the array's `rate` says what it is) and `period` (the
        sample period in microseconds, 5 to 16384, in units of 4 counts of counter 2's 4 MHz
        clock; 0 for none, the converter's fastest rate). `range`: a range code 0 to 3 or its
        span in volts (10.0, 1.0, 0.1, 0.01). `scan` (one channel only): the auto-select flag,
        the board scanning channels 0 to `channel`, as one array.

        A block that ends early (its request refused or failed by the driver, or its wait
        failed) raises IncompleteAcquisitionError, which carries the samples acquired until
        then: AcquisitionTimeoutError after `timeout` seconds, AcquisitionClosedError when
        another thread closed the device or its board. Ctrl-C cancels the block and raises
        KeyboardInterrupt, whose `samples` attribute holds the samples acquired. The board's
        sample clock (counter 2) is taken for the call unless it is held already
        (Board.sample_clock()); the data buffer is given back on every path.
        """
        count = checked_int("count", count, 0, 0x7FFFFFFF)
        range = range_code(range)
        deadline_of(timeout)
        if isinstance(channel, (int, np.integer)):
            channel = u8("channel", channel)
            period = u16("period", sample_period(rate, period, range))
            flags = (0x80 if scan else 0) | (0x01 if differential else 0)
            width = 1
            shape: Callable[[np.ndarray, int], Any] = lambda codes, first: make_samples(
                codes, channel, range, period, first)
        else:
            if scan:
                raise ValueError("scan is for one channel; a channel list is scanned anyway")
            channels = channel_list(channel, differential)
            width = max(channels) + 1
            period = u16("period", sample_period(rate, period, range, width))
            channel, flags = width - 1, 0x80 | (0x01 if differential else 0)
            if len(channels) == 1 and width == 1:
                flags &= ~0x80  # channel 0 alone: no scan
            count = checked_int("count", count * width, 0, 0x7FFFFFFF) // width
            shape = lambda codes, first: make_scan(codes, channels, range, period, first)
        with self._taking_turn(), self.board._sample_clock_for_call():
            buffer = Buffer(2 * count * width)
            try:
                return self._acquire_into(buffer, channel, range, flags, count * width, period,
                                          timeout, lambda codes: shape(codes, 0), count)
            finally:
                if not buffer.busy:
                    buffer.close()

    def _acquire_into(self, buffer: Buffer, channel: int, range: int, flags: int, count: int,
                      period: int, timeout: float | None, shape: Callable[[np.ndarray], Any],
                      requested: int) -> Any:
        board = self.board
        clock = board.record.counter[2]
        self.record.lastError = clock.lastError = 0

        def cancel_clock() -> bool:
            # The block waits first for the sample clock's counter command.
            return board._cancel_counters((2,))

        function = "HRXReadBlockAin"
        try:
            status = self._blocking(function, (ctypes.byref(board.record),
                                               ctypes.byref(self.record), channel, range, flags,
                                               buffer.pointer, count, period),
                                    timeout, cancel_clock)
        except Stopped as stop:
            samples = shape(buffer.array(np.int16, min(buffer.count, count)))
            if stop.status is None:  # still under way: the buffer stays with the device
                buffer.busy = True
                self._pinned.append(buffer)
            raise self._stopped(stop, function, timeout, samples=samples,
                                requested=requested) from None
        if status == api.HRXERR_WAIT_FAILED and not self._closing:
            buffer.busy = True  # the block may still be under way: kept until close
            self._pinned.append(buffer)
        codes = buffer.array(np.int16, min(buffer.count, count))
        if status == api.HRX_OK:
            return shape(codes)
        # The block's own record holds an OS error only once its request was sent.
        if self.last_error:
            kind = AcquisitionClosedError if self._closing else IncompleteAcquisitionError
            error = self._error(kind, status, function, self.last_error, samples=shape(codes),
                                requested=requested)
            if self._closing:
                error.reason = f"{self.name} was closed while the call waited"
            raise error
        raise self._failure(status, function, last_error(clock))

    def stream(self, channel: "int | Sequence[int]", *, rate: float | None = None,
               period: int | None = None, range: Any = 0, differential: bool = False,
               block: int = 1024, buffer_blocks: int = 64) -> "Stream":
        """A continuous acquisition, block after block until stopped: iterating the Stream
        yields each `block` samples of `channel` (Samples), or `block` scans of a channel list
        (Scan), as soon as the driver has written them, with their place in the stream (a
        block's `time` axis counts from the start). `rate`, `period`, `range` and
        `differential` as for acquire().

        The samples go into a buffer of `buffer_blocks` blocks, filled by one block request;
        when it is full the next request starts at once (on the simulated boards with no gap
        in virtual time; on a board, the time a request takes to start). Leaving the loop,
        stop(), the end of a `with` block, Ctrl-C, or closing the device or board (another
        thread's close() ends the stream with AcquisitionClosedError) cancels the request
        under way and gives back its buffer and the sample clock taken for the stream.
        """
        return Stream(self, channel, rate, period, range, differential, block, buffer_blocks)


class Stream:
    """A continuous acquisition from AnalogInput.stream(): an iterator of blocks, and a context
    manager that stops it. `rate` (each channel's samples per second, None unpaced), `period`
    (microseconds per conversion) and `channels` say what it takes; `blocks` counts the blocks
    yielded, `requests` the block requests sent."""

    def __init__(self, inputs: AnalogInput, channel: Any, rate: float | None,
                 period: int | None, range: Any, differential: bool, block: int,
                 buffer_blocks: int) -> None:
        self.inputs = inputs
        self.range = range_code(range)
        self.single = isinstance(channel, (int, np.integer))
        self.channels = channel_list(channel, differential)
        self.width = 1 if self.single else max(self.channels) + 1
        self.period = u16("period", sample_period(rate, period, self.range, self.width))
        self.rate = rate_of(self.period, self.width)
        self.block = checked_int("block", block, 1, 0x7FFFFFFF // self.width)
        self.request_samples = checked_int(
            "buffer_blocks", buffer_blocks, 1, 0x7FFFFFFF // (self.block * self.width)
        ) * self.block * self.width
        self.flags = (0x80 if self.width > 1 else 0) | (0x01 if differential else 0)
        self.blocks = 0
        self.requests = 0
        self._iterator: Iterator[Any] | None = None

    def __repr__(self) -> str:
        rate = f"{self.rate:g} Hz" if self.rate else "unpaced"
        return f"<hrxdll32.Stream of {self.inputs.name} channels {list(self.channels)} at {rate}>"

    def __iter__(self) -> Iterator[Any]:
        if self._iterator is None:
            self._iterator = self._run()
        return self._iterator

    def __enter__(self) -> "Stream":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.stop()

    def stop(self) -> None:
        """Cancels the request under way and gives everything back; the iteration ends."""
        if self._iterator is not None:
            self._iterator.close()  # type: ignore[attr-defined]

    def each(self, callback: Callable[[Any], Any], blocks: int | None = None) -> int:
        """Calls `callback` with each block until it returns False, `blocks` blocks have come
        (None: no limit) or the stream ends; then stops it. Returns the blocks delivered."""
        delivered = 0
        try:
            for item in self:
                delivered += 1
                if callback(item) is False or (blocks is not None and delivered >= blocks):
                    break
        finally:
            self.stop()
        return delivered

    def _shape(self, codes: np.ndarray, first: int) -> Any:
        if self.single:
            return make_samples(codes, self.channels[0], self.range, self.period, first)
        return make_scan(codes, self.channels, self.range, self.period, first)

    def _run(self) -> Iterator[Any]:
        inputs = self.inputs
        board = inputs.board
        step = self.block * self.width
        with inputs._taking_turn(), board._sample_clock_for_call():
            inputs._stream = self
            try:
                sent = 0  # samples of the stream in requests that completed
                while True:
                    buffer = Buffer(2 * self.request_samples)
                    try:
                        delivered = yield from self._one_request(buffer, sent, step)
                    finally:
                        if not buffer.busy:
                            buffer.close()
                    sent += delivered
            finally:
                inputs._stream = None

    def _one_request(self, buffer: Buffer, sent: int, step: int) -> Iterator[Any]:
        inputs = self.inputs
        board = inputs.board
        channel = self.channels[0] if self.single else self.width - 1
        inputs.record.lastError = board.record.counter[2].lastError = 0
        call = Call(api.HRXReadBlockAin, (
            ctypes.byref(board.record), ctypes.byref(inputs.record), channel, self.range,
            self.flags, buffer.pointer, self.request_samples, self.period))
        delivered = 0
        finished = False
        try:
            start_call(call)
            self.requests += 1
            while True:
                finished = call.wait(SLICE_SECONDS)
                available = min(buffer.count, self.request_samples)
                while delivered + step <= available:
                    codes = buffer.array(np.int16, delivered + step)[delivered:]
                    first = (sent + delivered) // self.width
                    delivered += step
                    self.blocks += 1
                    yield self._shape(codes, first)
                if finished:
                    break
        finally:
            if not finished and call.started:
                # Stopped, interrupted or closed: the request goes, the device stays.
                inputs._cancel()
                board._cancel_counters((2,))
                if not call.wait(1.0):
                    buffer.busy = True
                    inputs._pinned.append(buffer)
                inputs._reopen(RuntimeError("stream stopped"))
        status = call.status
        if call.failure is not None:
            raise call.failure
        if status != api.HRX_OK:
            codes = buffer.array(np.int16, min(buffer.count, self.request_samples))[delivered:]
            tail = self._shape(codes, (sent + delivered) // self.width)
            if inputs.last_error:
                kind = AcquisitionClosedError if inputs._closing else IncompleteAcquisitionError
                error = inputs._error(kind, status, "HRXReadBlockAin", inputs.last_error,
                                      samples=tail, requested=self.request_samples // self.width)
                if inputs._closing:
                    error.reason = f"{inputs.name} was closed while the stream ran"
                raise error
            raise inputs._failure(status, "HRXReadBlockAin",
                                  last_error(board.record.counter[2]))
        return delivered


class AnalogOutput(Device):
    """An analog output of an ADC board (outputs 0 to 3), written in 16-bit codes."""

    def write(self, code: int, timeout: float | None = None) -> None:
        """Writes a 16-bit code (HRXWritePort16); -32768 to -1 stand for their 16-bit pattern,
        the signed codes of a bipolar output."""
        code = checked_int("code", code, -32768, 0xFFFF)
        self._request("HRXWritePort16", code & 0xFFFF, timeout=timeout)

    def read(self, timeout: float | None = None) -> int:
        """The last code written (HRXReadPort16)."""
        value = ctypes.c_uint16()
        self._request("HRXReadPort16", ctypes.byref(value), keep=(value,), timeout=timeout)
        return value.value

    @property
    def unipolar(self) -> bool:
        """Whether the output is unipolar (0 to 10 V) as its board last configured it
        (Board.init_aout_modes), rather than bipolar (+-10 V, as at power-up)."""
        return bool(self.board.aout_options[self.port_code] & 0x2)

    def write_volts(self, volts: float, timeout: float | None = None) -> int:
        """Sets the output to `volts` (the nearest code, for the output's mode: +-10 V bipolar,
        0 to 10 V unipolar; ValueError outside) and returns the code written."""
        code = output_code(volts, self.unipolar)
        self._request("HRXWritePort16", code, timeout=timeout)
        return code

    def read_volts(self, timeout: float | None = None) -> float:
        """The voltage of the last code written, for the output's mode."""
        return output_volts(self.read(timeout), self.unipolar)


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

    def operate(self, operation: int, value: int = 0, timeout: float | None = None) -> None:
        """Watchdog operation `operation` (0 to 4) with the value byte `value` (HRXWatchdog)."""
        byte = ctypes.c_uint8(u8("value", value))
        self._request("HRXWatchdog", i32("operation", operation), ctypes.byref(byte), keep=(byte,),
                      timeout=timeout)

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
                  warning_ms: int = 0, timeout: float | None = None) -> None:
        """Sends the set block (HRXSetWdt): time-out (1 to 3600000 ms), armed or not, the tripped
        flag cleared or not, the warning threshold (0 for none)."""
        flags = (self.FLAG_ENABLE if enable else 0) | (self.FLAG_CLEAR_TRIP if clear_trip else 0)
        block = (ctypes.c_uint8 * 20).from_buffer_copy(
            struct.pack("<IIIII", u32("timeout_ms", timeout_ms), flags,
                        u32("warning_ms", warning_ms), 0, 0))
        self._request("HRXSetWdt", block, keep=(block,), timeout=timeout)

    def status(self, timeout: float | None = None) -> WatchdogStatus:
        """Reads the read block (HRXReadWdt) and decodes it."""
        block = (ctypes.c_uint8 * 14)()
        self._request("HRXReadWdt", block, keep=(block,), timeout=timeout)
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
