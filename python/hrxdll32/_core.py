"""What every part of the Pythonic layer shares: HrxError, the status texts, argument checks, and
the register of objects that still hold a handle or a buffer of the library."""

from __future__ import annotations

import ctypes
import operator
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
    function that returned it) and `os_error` (the OS error that the device record holds after
    the call, from HRXGetLastError; 0 when the call's request did not fail in the OS, or when
    the call involves no device record). `reason` says why a board or device did not open when
    that is known: the simulator service refused this process, or who holds the device.
    """

    def __init__(self, code: int, function: str, os_error: int = 0, reason: str = "") -> None:
        self.code = code
        self.function = function
        self.os_error = os_error
        self.name = status_text(code)
        super().__init__(code, function, os_error, reason)

    @property
    def reason(self) -> str:
        return self.args[3]

    @reason.setter
    def reason(self, text: str) -> None:
        # Kept in args, so that a copy (pickling) has it too.
        self.args = self.args[:3] + (text,) + self.args[4:]

    def __str__(self) -> str:
        text = f"{self.function}: {self.name} ({self.code})"
        # 997 (ERROR_IO_PENDING) is what a request that went pending leaves: no OS failure.
        if self.os_error and self.os_error != ERROR_IO_PENDING:
            text += f", OS error {self.os_error}"
        if self.reason:
            text += f": {self.reason}"
        return text


ERROR_IO_PENDING = 997


class IncompleteAcquisitionError(HrxError):
    """A block acquisition whose request reached the driver and did not end with every sample
    asked for: the driver refused it, failed it after it had accepted it (a board removed, the
    simulator service gone: OS error 1167), or the wait for it failed.

    Attributes beyond HrxError's: `samples`, the samples acquired before the end, in the array
    a complete acquisition returns (fewer than asked, maybe none), and `requested`, how many
    were asked for.
    """

    def __init__(self, code: int, function: str, os_error: int, samples: Any, requested: int,
                 reason: str = "") -> None:
        super().__init__(code, function, os_error, reason)
        self.samples = samples
        self.requested = requested

    def __reduce__(self) -> Any:
        return (type(self), (self.code, self.function, self.os_error, self.samples,
                             self.requested, self.reason), self.__dict__)

    def __str__(self) -> str:
        return f"{super().__str__()}; {len(self.samples)} of {self.requested} samples acquired"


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


_live: "weakref.WeakSet[Resource]" = weakref.WeakSet()


class Resource:
    """Something that holds handles or memory of the library until it is closed: a context
    manager whose exit closes it. One dropped while open is closed when it is collected, with a
    ResourceWarning, as Python's files are."""

    _open = False

    def _track(self) -> None:
        self._open = True
        _live.add(self)

    def _untrack(self) -> None:
        self._open = False
        _live.discard(self)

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
    return [resource for resource in list(_live) if not resource.closed]
