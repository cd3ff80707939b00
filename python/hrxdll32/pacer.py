"""The counters of a board as clocks: the pacer clock (counters 0 and 1) with its interrupt,
pacer functions and pacer-driven block I/O, and the sample clock (counter 2) of block
acquisition."""

from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, Any

import numpy as np

from . import api
from ._core import HrxError, HrxTimeoutError, Resource, checked_int, u16, u32
from .buffers import Buffer
from .devices import DigitalPort

if TYPE_CHECKING:
    from .boards import Board

# Action codes of pacer block I/O: each tick moves one unit of the port's width.
READ = 1  # the port into the buffer
WRITE = 2  # the buffer to the port

# How long closing the pacer waits for a stopped transfer to report its end.
_STOPPED_TRANSFER_WAIT_MS = 5000


class Pacer(Resource):
    """The board's pacer clock: counters 0 and 1 and the pacer interrupt. Made by Board.pacer()
    (HRXInitPacer); close() stops it (HRXStopPacer: the interrupt disabled, both counters
    parked and closed), which also ends every block transfer still under way."""

    def __init__(self, board: "Board") -> None:
        board._check_open()
        self.board = board
        self._transfers: list[BlockTransfer] = []
        try:
            board._board_call("HRXInitPacer", (), (0, 1))
        except BaseException:
            # Nothing of a clock that did not start stays open (HRXStopPacer parks no counter
            # that was never programmed, so closing them is enough).
            for counter in board.record.counter[0:2]:
                api.HRXClose(ctypes.byref(counter))
            raise
        self._track()
        board._pacer = self

    def __repr__(self) -> str:
        return f"<hrxdll32.Pacer of {self.board.name}{' stopped' if self.closed else ''}>"

    def start(self, period_ms: int, timeout: float | None = None) -> None:
        """Loads counters 0 and 1 for a period of `period_ms` milliseconds and enables the pacer
        interrupt (HRXStartPacer)."""
        self._check_open()
        try:
            self.board._board_call("HRXStartPacer", (u32("period_ms", period_ms),), (0, 1),
                                   timeout)
        except (KeyboardInterrupt, HrxTimeoutError) as stop:
            # The start was ended by closing the clock's counters: the pacer is given back.
            try:
                self.close()
            except Exception as cleanup:  # noqa: BLE001 - noted on the first error
                stop.add_note(f"then, stopping the pacer: {cleanup}")
            stop.add_note("the pacer was stopped; Board.pacer() makes a new one")
            raise

    def add_function(self, function: int, value: int = 0) -> int:
        """Registers pacer function word `function` with `value` (HRXAddPacerFunction) and
        returns the value the driver gives back."""
        self._check_open()
        word = ctypes.c_uint32(u32("value", value))
        self.board._board_call("HRXAddPacerFunction", (u32("function", function),
                                                       ctypes.byref(word)), ())
        return word.value

    def block_io(self, port: DigitalPort, action: int, first: Any, second: Any = None,
                 passes: int = 1) -> "BlockTransfer":
        """Registers pacer-driven block I/O on `port` (HRXAddPacerBlockIo): on every tick one
        unit of the port's width moves between the port and the current buffer.

        `action`: READ (port to buffer) or WRITE (buffer to port). `first`, `second`: the
        buffers, each a number of units (for reading) or the data to write; with two, the
        passes alternate between them. `passes`: buffer passes before the transfer completes, 0
        to run until the pacer stops.
        """
        self._check_open()
        return BlockTransfer(self, port, action, first, second, passes)

    def close(self) -> None:
        """Stops the pacer clock (HRXStopPacer) and collects the transfers it ended."""
        if self.closed:
            return
        counters = self.board.record.counter
        status = None
        try:
            status = api.HRX_OK
            # A failed HRXStartPacer may have closed the clock itself: nothing is left to stop.
            if counters[0].hDevice or counters[1].hDevice:
                status = self.board._board_call("HRXStopPacer", (), (0, 1), check=False,
                                                closing=True)
        finally:
            # Stopped or not (Ctrl-C, a failure), the clock's counters are given back.
            if status != api.HRX_OK:
                for counter in counters[0:2]:
                    api.HRXClose(ctypes.byref(counter))
            self._untrack()
            self.board._pacer = None
            for transfer in list(self._transfers):
                transfer.wait(_STOPPED_TRANSFER_WAIT_MS)
        if status != api.HRX_OK:
            assert status is not None
            raise HrxError(status, "HRXStopPacer", board=self.board.name)

    stop = close

    def _check_open(self) -> None:
        if self.closed:
            raise ValueError("the pacer has been stopped; Board.pacer() makes a new one")


class BlockTransfer(Resource):
    """A pacer block transfer on a digital port, from Pacer.block_io(). It is under way until
    its passes are over, the pacer is stopped or the port is closed; meanwhile the port takes
    no other request. Its data and counts stay readable afterwards."""

    def __init__(self, pacer: Pacer, port: DigitalPort, action: int, first: Any, second: Any,
                 passes: int) -> None:
        if not isinstance(port, DigitalPort):
            raise TypeError("pacer block I/O runs on a digital port")
        port._check_idle()
        self.port = port
        self.pacer = pacer
        self.dtype = np.dtype("<u2" if port.width == 16 else "u1")
        self.done = False
        self.abandoned = False  # ended by the port's close rather than by the driver
        self._data: list[np.ndarray] = []
        self._counts: list[int] = []
        self._buffers: list[Buffer] = []
        try:
            for contents in (first, second):
                if contents is not None:
                    self._buffers.append(self._buffer_of(contents))
            if not self._buffers:
                raise ValueError("a transfer needs a first buffer")
            byte_count = self._buffers[0].size
            if len(self._buffers) == 2 and self._buffers[1].size != byte_count:
                raise ValueError("both buffers of a transfer have the same size")
            board = pacer.board
            port.record.lastError = 0
            status = api.HRXAddPacerBlockIo(
                ctypes.byref(port.record), ctypes.byref(board.record), u16("action", action),
                self._buffers[0].pointer,
                self._buffers[1].pointer if len(self._buffers) == 2 else None, byte_count,
                u32("passes", passes))
            if status not in (api.HRX_OK, api.HRX_IO_PENDING):
                raise port._error(HrxError, status, "HRXAddPacerBlockIo", port.last_error)
        except BaseException:
            for buffer in self._buffers:
                buffer.close()
            raise
        self._track()
        if status == api.HRX_OK:  # completed within the call
            self._finish()
            return
        for buffer in self._buffers:
            buffer.busy = True
        port._transfer = self
        pacer._transfers.append(self)

    def _buffer_of(self, contents: Any) -> Buffer:
        if isinstance(contents, (int, np.integer)):
            units = checked_int("units", contents, 1, 0xFFFFFFFF // self.dtype.itemsize)
            return Buffer(units * self.dtype.itemsize)
        data = np.asarray(contents)
        if data.size and (data.min() < 0 or data.max() > np.iinfo(self.dtype).max):
            raise ValueError(f"data for a {self.port.width}-bit port must be 0 to "
                             f"{np.iinfo(self.dtype).max}")
        data = data.astype(self.dtype).reshape(-1)
        buffer = Buffer(data.nbytes)
        try:
            buffer.write(data)
        except BaseException:
            buffer.close()
            raise
        return buffer

    def __repr__(self) -> str:
        return f"<hrxdll32.BlockTransfer on {self.port!r}{' done' if self.done else ''}>"

    def wait(self, timeout_ms: int = api.HRX_WAIT_INFINITE) -> bool:
        """Waits for the transfer to end (HRXWait on the port): True when it has."""
        if self.done:
            return True
        if self.port.wait(timeout_ms):
            self._finish()
        return self.done

    def data(self, which: int = 0) -> np.ndarray:
        """The contents of buffer `which` (0 or 1) as an array of the port's units: at this
        moment while the transfer is under way, as it ended afterwards."""
        if self.done:
            return self._data[which].copy()
        return self._buffers[which].array(self.dtype)

    @property
    def counts(self) -> tuple[int, ...]:
        """The count word of each buffer: the bytes its current or last pass has moved."""
        if self.done:
            return tuple(self._counts)
        return tuple(buffer.count for buffer in self._buffers)

    def close(self) -> None:
        """Nothing to give back once the transfer has ended; refused while it is under way."""
        if not self.done:
            raise RuntimeError("the transfer is under way: stop the pacer or close the port")

    def _finish(self, abandoned: bool = False) -> None:
        # After completion (or once the port is closed, which abandons the request) the
        # driver no longer writes into the buffers: their contents are kept and they go back.
        self._data = [buffer.array(self.dtype) for buffer in self._buffers]
        self._counts = [buffer.count for buffer in self._buffers]
        for buffer in self._buffers:
            buffer.busy = False
            buffer.close()
        self.done = True
        self.abandoned = abandoned
        if self.port._transfer is self:
            self.port._transfer = None
        if self in self.pacer._transfers:
            self.pacer._transfers.remove(self)
        self._untrack()


class SampleClock(Resource):
    """Counter 2 of a board held as the sample clock of block acquisition (HRXAcquireAPacer);
    close() parks and closes it (HRXReleaseAPacer). Made by Board.sample_clock()."""

    def __init__(self, board: "Board") -> None:
        board._check_open()
        self.board = board
        try:
            board._board_call("HRXAcquireAPacer", (), (2,))
        except BaseException:
            api.HRXClose(ctypes.byref(board.record.counter[2]))
            raise
        self._track()
        board._sample_clock = self

    def __repr__(self) -> str:
        return f"<hrxdll32.SampleClock of {self.board.name}{' released' if self.closed else ''}>"

    def close(self) -> None:
        if self.closed:
            return
        status = None
        try:
            status = self.board._board_call("HRXReleaseAPacer", (), (2,), check=False,
                                            closing=True)
        finally:
            if status != api.HRX_OK:
                api.HRXClose(ctypes.byref(self.board.record.counter[2]))
            self._untrack()
            self.board._sample_clock = None
        if status != api.HRX_OK:
            assert status is not None
            raise HrxError(status, "HRXReleaseAPacer", self.board.record.counter[2].lastError,
                           board=self.board.name)
