"""What every part of the Pythonic layer shares: HrxError, the status texts, argument checks, and
the register of objects that still hold a handle or a buffer of the library."""

from __future__ import annotations

import ctypes
import operator
import threading
import warnings
import weakref
from typing import Any, Iterable

from . import api


def status_text(code: int) -> str:
    """The name of a status code, as HRXErr2Txt gives it ("Unknown error N" for codes without
    one)."""
    code = checked_int("code", code, -(2**31), 2**31 - 1)
    text = ctypes.create_string_buffer(200)
    api.HRXErr2Txt(code, text)
    return text.value.decode("ascii", "replace")


class HrxError(Exception):
    """A call of the library that returned a status other than HRX_OK.

    Attributes: `code` (the status code), `name` (its name from HRXErr2Txt), `function` (the C
    function that returned it), `os_error` (the OS error that the device record holds after
    the call, from HRXGetLastError; 0 when the call's request did not fail in the OS, or when
    the call involves no device record), `board` and `device` (the names of the board and the
    device the call was for, "ADC0" and "ADC0_AI00"; "" where there is none). `reason` says
    why, where that is known: who holds a board or device that did not open, or that the
    simulator service refused this process.

    The subclasses say what kind of failure it was: NotFoundError, BusyError, ClosedError,
    HrxTimeoutError and IncompleteAcquisitionError.
    """

    def __init__(self, code: int, function: str, os_error: int = 0, reason: str = "",
                 board: str = "", device: str = "") -> None:
        super().__init__(code, function, os_error, reason)
        self.code = code
        self.function = function
        self.os_error = os_error
        self.name = status_text(code)
        self.reason = reason
        self.board = board
        self.device = device

    def __reduce__(self) -> Any:
        return (_rebuilt, (type(self), self.__dict__))

    def __str__(self) -> str:
        where = self.device or self.board
        text = f"{where}: " if where else ""
        text += f"{self.function}: {self.name} ({self.code})"
        # 997 (ERROR_IO_PENDING) is what a request that went pending leaves: no OS failure.
        if self.os_error and self.os_error != ERROR_IO_PENDING:
            text += f", OS error {self.os_error}"
        if self.reason:
            text += f": {self.reason}"
        return text


def _rebuilt(kind: type, fields: dict) -> HrxError:
    # Built without __init__, which would look the status name up in the library again.
    error = kind.__new__(kind)
    Exception.__init__(error, fields.get("code"), fields.get("function"))
    error.__dict__.update(fields)
    return error


ERROR_IO_PENDING = 997
ERROR_OPERATION_ABORTED = 995


class NotFoundError(HrxError):
    """The board, or the device of a board, is not installed: the driver publishes no such
    name."""


class BusyError(HrxError):
    """The board or device is installed but held open: by this program, or by another one.
    `holder` names who holds it where that is known (through the simulator service, the
    program and its pid, "hrx[4242]"), else None."""

    holder: "str | None" = None


class ClosedError(HrxError):
    """The device or board was closed: by close() in another thread while this call waited
    (OS error 995, the request cancelled), or the library closed a board's base device after
    a failed request, so that the board must be reopened (closed, and a new Board made)."""


class HrxTimeoutError(HrxError, TimeoutError):
    """A blocking call did not complete within its `timeout`; its request was cancelled and
    the device is ready for the next one. `code` is HRX_IO_PENDING (94), `timeout` the
    seconds it was given."""

    timeout: float = 0.0
    cancelled = True  # False: nothing could end the request, which finishes on its own

    def __str__(self) -> str:
        fate = "request cancelled" if self.cancelled else "left to finish on its own"
        return f"{super().__str__()}; timed out after {self.timeout:g} s, {fate}"


class IncompleteAcquisitionError(HrxError):
    """A block acquisition whose request reached the driver and did not end with every sample
    asked for: the driver refused it, failed it after it had accepted it (a board removed, the
    simulator service gone: OS error 1167), or the wait for it failed.

    Attributes beyond HrxError's: `samples`, the samples acquired before the end, in the array
    a complete acquisition returns (fewer than asked, maybe none), and `requested`, how many
    were asked for. An acquisition that timed out or whose device was closed meanwhile raises
    AcquisitionTimeoutError or AcquisitionClosedError, which are this class too.
    """

    def __init__(self, code: int, function: str, os_error: int, samples: Any, requested: int,
                 reason: str = "", board: str = "", device: str = "") -> None:
        super().__init__(code, function, os_error, reason, board, device)
        self.samples = samples
        self.requested = requested

    def __str__(self) -> str:
        return f"{super().__str__()}; {len(self.samples)} of {self.requested} samples acquired"


class AcquisitionTimeoutError(IncompleteAcquisitionError, HrxTimeoutError):
    """A block acquisition that timed out: an HrxTimeoutError with the samples acquired."""


class AcquisitionClosedError(IncompleteAcquisitionError, ClosedError):
    """A block acquisition whose device or board another thread closed meanwhile: a
    ClosedError with the samples acquired."""


def last_error(record: api.HRXDEVICE) -> int:
    """The record's lastError, read through HRXGetLastError."""
    error = ctypes.c_uint32()
    api.HRXGetLastError(ctypes.byref(record), ctypes.byref(error))
    return error.value


def call(function: str, *args: Any, records: Iterable[api.HRXDEVICE] = ()) -> int:
    """Calls `function` of the library; raises HrxError for any status but HRX_OK.

    The lastError of each of `records` is cleared first (the library never clears it), so the
    OS error an HrxError reports is this call's, not an older request's.
    """
    records = tuple(records)
    for record in records:
        record.lastError = 0
    status = getattr(api, function)(*args)
    if status != api.HRX_OK:
        raise HrxError(status, function, next((e for e in map(last_error, records) if e), 0))
    return status


def checked_int(name: str, value: Any, low: int, high: int) -> int:
    """`value` as an int within low..high (the C type's range); ValueError or TypeError
    otherwise, since ctypes would silently cut it down to the type's width."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} must be {low} to {high}, not {number}")
    return number


def u8(name: str, value: Any) -> int:
    return checked_int(name, value, 0, 0xFF)


def u16(name: str, value: Any) -> int:
    return checked_int(name, value, 0, 0xFFFF)


def u32(name: str, value: Any) -> int:
    return checked_int(name, value, 0, 0xFFFFFFFF)


def i32(name: str, value: Any) -> int:
    return checked_int(name, value, -(2**31), 2**31 - 1)


# Every open Resource by id, as a weak reference; changed and listed under the lock, from any
# thread (a reference dies, and leaves, when its object is collected).
_live: dict[int, "weakref.ref[Resource]"] = {}
_live_lock = threading.RLock()


def _forget(key: int) -> Any:
    def forget(reference: "weakref.ref[Resource]") -> None:
        with _live_lock:
            if _live.get(key) is reference:
                del _live[key]
    return forget


class Resource:
    """Something that holds handles or memory of the library until it is closed: a context
    manager whose exit closes it. One dropped while open is closed when it is collected, with a
    ResourceWarning, as Python's files are."""

    _open = False

    def _track(self) -> None:
        self._open = True
        with _live_lock:
            _live[id(self)] = weakref.ref(self, _forget(id(self)))

    def _untrack(self) -> None:
        self._open = False
        with _live_lock:
            reference = _live.get(id(self))
            if reference is not None and reference() is self:
                del _live[id(self)]

    @property
    def closed(self) -> bool:
        """Whether the object holds nothing of the library any more."""
        return not self._open

    def close(self) -> None:  # pragma: no cover - every resource defines it
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *exc_info: object) -> None:
        failure = exc_info[1]
        if not isinstance(failure, BaseException):
            self.close()
            return
        # The error that ended the block is the one reported; one of the clean-up joins it.
        try:
            self.close()
        except Exception as cleanup:  # noqa: BLE001 - noted on the first error, not lost
            failure.add_note(f"then, closing {self!r}: {cleanup}")

    def __del__(self) -> None:
        if self._open:
            warnings.warn(f"unclosed {self!r}", ResourceWarning, source=self)
            try:
                self.close()
            except Exception:  # noqa: BLE001 - nothing can be reported from a finaliser
                pass


def open_resources() -> list[Resource]:
    """The boards, devices, pacers, sample clocks and buffers of this layer that are still
    open, for a program or a test that makes sure it gave everything back."""
    with _live_lock:
        references = list(_live.values())
    return [resource for resource in (ref() for ref in references)
            if resource is not None and not resource.closed]
