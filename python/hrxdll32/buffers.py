"""Data buffers: HRXBUFFER blocks from HRXAllocate, which block acquisition and pacer block I/O
hand to the board driver, with their data area as NumPy arrays."""

from __future__ import annotations

import ctypes
from typing import Any

import numpy as np

from . import api
from ._core import Resource, call, u32


class Buffer(Resource):
    """A data buffer of `size` bytes (HRXAllocate), given back by close() (HRXRelease).

    While a block request that uses it may still be outstanding the driver writes into it, so
    it is then marked busy and close() refuses; one collected while busy is never freed.
    """

    def __init__(self, size: int) -> None:
        self._pointer = ctypes.POINTER(api.HRXBUFFER)()
        self.busy = False
        call("HRXAllocate", ctypes.byref(self._pointer), u32("size", size))
        self._track()

    def __repr__(self) -> str:
        state = "released" if self.closed else f"{self.size} bytes"
        return f"<hrxdll32.Buffer {state}>"

    @property
    def pointer(self) -> Any:
        """The POINTER(HRXBUFFER) that the library's functions take."""
        self._check_open()
        return self._pointer

    @property
    def size(self) -> int:
        """Bytes in the data area."""
        return self.pointer.contents.size

    @property
    def count(self) -> int:
        """The count word: 0 from HRXAllocate and before each block operation, then the
        driver's (samples of a block acquisition, bytes moved by a pacer block transfer)."""
        return self.pointer.contents.count

    def array(self, dtype: Any = np.uint8, count: int | None = None) -> np.ndarray:
        """A copy of the data area (or its first `count` items) as a NumPy array of `dtype`,
        little-endian as the driver writes it."""
        dtype = np.dtype(dtype).newbyteorder("<")
        area = self.pointer.contents.data_area()
        items = len(area) // dtype.itemsize if count is None else count
        return np.frombuffer(area, dtype=dtype, count=items).copy()

    def write(self, data: Any) -> None:
        """Copies `data` (bytes or an array, little-endian) to the start of the data area."""
        raw = np.ascontiguousarray(data)
        raw = raw.astype(raw.dtype.newbyteorder("<"), copy=False).view(np.uint8).reshape(-1)
        area = self.pointer.contents.data_area()
        if len(raw) > len(area):
            raise ValueError(f"{len(raw)} bytes do not fit in a buffer of {len(area)}")
        ctypes.memmove(area, raw.ctypes.data, len(raw))

    def close(self) -> None:
        """Releases the buffer (HRXRelease)."""
        if self.closed:
            return
        if self.busy:
            raise RuntimeError("a block request on this buffer may still be outstanding; the "
                               "buffer is released when its device is closed")
        call("HRXRelease", ctypes.byref(self._pointer))
        self._untrack()

    def _check_open(self) -> None:
        if self.closed:
            raise ValueError("the buffer has been released")
