"""Blocking calls that Ctrl-C, a time-out or close() from another thread can end.

The library waits for some requests itself, without limit (conversions, block acquisition,
counter commands), and the wait does not return for a signal. Such a call runs on a worker
thread while the calling thread waits for it in short slices, in which Python runs its signal
handlers: when one raises (KeyboardInterrupt) or the time-out passes, the request is cancelled
by closing the record it waits on, which the library completes at once with OS error 995, and
the call returns. Requests that the package completes itself (HRXWait) are waited for in the
same slices on the calling thread.
"""

from __future__ import annotations

import ctypes
import queue
import threading
import time
from typing import Any, Callable

from . import api

# How long one slice of a wait is: the longest a signal handler waits to run.
SLICE_SECONDS = 0.02
# The OVERLAPPED block's Internal while its request is outstanding.
STATUS_PENDING = 0x103


def deadline_of(timeout: float | None) -> float | None:
    """The monotonic time a `timeout` in seconds ends at (None: none); ValueError for a
    negative or non-number time-out."""
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise TypeError(f"timeout must be a number of seconds or None, not {type(timeout).__name__}")
    if not timeout >= 0:
        raise ValueError(f"timeout must be 0 or more seconds, not {timeout}")
    return time.monotonic() + timeout


def is_pending(record: api.HRXDEVICE) -> bool:
    """Whether the record has a request outstanding now."""
    return bool(record.hDevice) and (record.overlapped.Internal & 0xFFFFFFFF) == STATUS_PENDING


class Stopped(Exception):
    """How a blocking call ended early: `cause` is the exception a signal handler raised (or
    another BaseException that reached the wait), or None when the time-out passed."""

    def __init__(self, cause: BaseException | None, status: int | None) -> None:
        super().__init__(cause)
        self.cause = cause
        self.status = status  # what the cancelled call returned; None if it was left behind


class _Worker:
    """A daemon thread that runs one library call at a time; idle ones are kept for reuse."""

    _idle: "queue.SimpleQueue[_Worker]" = queue.SimpleQueue()

    def __init__(self) -> None:
        self._jobs: "queue.SimpleQueue[Any]" = queue.SimpleQueue()
        threading.Thread(target=self._run, name="hrxdll32 call", daemon=True).start()

    @classmethod
    def start(cls, call: "Call") -> None:
        try:
            worker = cls._idle.get_nowait()
        except queue.Empty:
            worker = cls()
        worker._jobs.put(call)
        call.started = True

    def _run(self) -> None:
        while True:
            call = self._jobs.get()
            call.run()
            _Worker._idle.put(self)


class Call:
    """One library call handed to a worker; `finished` is taken until the call has returned."""

    def __init__(self, function: Callable[..., int], args: tuple) -> None:
        self.function = function
        self.args = args
        self.status: int | None = None
        self.failure: BaseException | None = None
        self.finished = threading.Lock()
        self.finished.acquire()
        self.done = False
        self.started = False  # handed to a worker
        self._lock = threading.Lock()
        self.left_behind: Callable[[int | None], None] | None = None

    def run(self) -> None:
        try:
            self.status = self.function(*self.args)
        except BaseException as failure:  # noqa: BLE001 - handed to the caller
            self.failure = failure
        with self._lock:
            self.done = True
            left_behind = self.left_behind
        self.finished.release()
        if left_behind is not None:
            left_behind(self.status)

    def wait(self, seconds: float) -> bool:
        """Waits up to `seconds` for the call to return (signal handlers run meanwhile)."""
        if self.finished.acquire(timeout=seconds):
            self.finished.release()
            return True
        return False

    def leave(self, clean_up: Callable[[int | None], None]) -> bool:
        """Leaves the call to finish on its own, with `clean_up` run on its result; False when
        it has finished already."""
        with self._lock:
            if self.done:
                return False
            self.left_behind = clean_up
            return True


def start_call(call: Call) -> None:
    """Starts `call` on a worker; the caller waits for it with Call.wait."""
    _Worker.start(call)


def _wait_slices(call: Call, deadline: float | None) -> None:
    while True:
        if deadline is None:
            if call.wait(SLICE_SECONDS):
                return
            continue
        left = deadline - time.monotonic()
        if left <= 0:
            raise Stopped(None, None)
        if call.wait(min(SLICE_SECONDS, left)):
            return


def call_blocking(function: str, args: tuple, cancel: Callable[[], bool] | None,
                  deadline: float | None = None,
                  left_behind: Callable[[int | None], None] | None = None) -> int:
    """Calls api.`function`(*args), a call that may wait inside the library, and returns its
    status; raises Stopped when a signal handler raised or `deadline` passed first.

    `cancel` ends what the call waits for (it closes the records with a request outstanding;
    True when it closed any); it is called again while the call goes on, since a call may send
    one request after another. A call that nothing can end (`cancel` None, or one that ends
    nothing for a few slices) is left to finish on its worker, with `left_behind` run on its
    status then.
    """
    entry = getattr(api, function)
    # Only the main thread runs signal handlers; elsewhere close() from another thread ends
    # the call, and only a time-out needs the worker.
    if deadline is None and threading.current_thread() is not threading.main_thread():
        return entry(*args)
    call = Call(entry, args)
    try:
        _Worker.start(call)
        _wait_slices(call, deadline)
    except BaseException as stop:  # noqa: BLE001 - KeyboardInterrupt among them
        if not call.started:
            raise
        cause = stop.cause if isinstance(stop, Stopped) else stop
        status = _cancel(call, cancel, left_behind)
        raise Stopped(cause, status) from None
    if call.failure is not None:
        raise call.failure
    assert call.status is not None
    return call.status


def _cancel(call: Call, cancel: Callable[[], bool] | None,
            left_behind: Callable[[int | None], None] | None) -> int | None:
    # A second Ctrl-C while the cancelled call comes back must not leave it running: the
    # first interruption is the one reported. A call that nothing ends for a few slices is
    # left behind; one that was ended gets a second to come back.
    cancelled = False
    for attempt in range(_CANCEL_SLICES if cancel is not None else 0):
        try:
            cancelled = cancel() or cancelled  # type: ignore[misc]
            if call.wait(SLICE_SECONDS):
                return call.status
            if not cancelled and attempt >= _UNENDED_SLICES:
                break
        except BaseException:  # noqa: BLE001 - see above
            continue
    if call.leave(left_behind or (lambda status: None)):
        return None
    return call.status


_CANCEL_SLICES = 50
_UNENDED_SLICES = 3


def wait_record(record: api.HRXDEVICE, deadline: float | None) -> int:
    """Completes the record's outstanding request (HRXWait) in slices, running signal handlers
    between them; HRX_IO_PENDING when `deadline` passed first."""
    pointer = ctypes.byref(record)
    while True:
        if deadline is None:
            slice_ms = int(SLICE_SECONDS * 1000)
        else:
            left = deadline - time.monotonic()
            slice_ms = max(0, min(int(SLICE_SECONDS * 1000), int(left * 1000)))
        status = api.HRXWait(pointer, slice_ms)
        if status != api.HRX_IO_PENDING:
            return status
        if deadline is not None and time.monotonic() >= deadline:
            return status
