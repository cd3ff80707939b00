"""Boards: discovery of the installed boards, and Board, an identified board (HRXGetBoardId) that
opens its devices, configures its ports and runs its clocks."""

from __future__ import annotations

import contextlib
import ctypes
from typing import Any, Iterator, NamedTuple

import numpy as np

from . import api, sim
from ._core import HrxError, Resource, call, i32, u8, u16, u32
from .devices import (DEVICE_CLASSES, AnalogInput, AnalogOutput, Counter, Device, DigitalPort,
                      Sample, Watchdog)
from .pacer import Pacer, SampleClock

# Board kinds, the numbers HRXGetBoardId takes.
PIO, DIO, ADC, WDT, RLY = (api.HRX_BOARD_PIO, api.HRX_BOARD_DIO, api.HRX_BOARD_ADC,
                           api.HRX_BOARD_WDT, api.HRX_BOARD_RLY)
KIND_NAMES = {PIO: "PIO", DIO: "DIO", ADC: "ADC", WDT: "WDT", RLY: "RLY"}

# Directions of HRXInit8255Modes: ports A and B, and port C by halves.
IN, OUT, KEEP = 0, 1, 3
C_IN, C_LOWER_OUT, C_UPPER_OUT, C_OUT = 4, 5, 6, 7
# Codes of HRXInitIsoDigModes: bit 0 output, bit 1 positive logic.
ISO_INVERTED_IN, ISO_INVERTED_OUT, ISO_IN, ISO_OUT = 0, 1, 2, 3
# Option words of HRXInitAOutModes.
BIPOLAR, UNIPOLAR = 0x1, 0x2


def kind_of(kind: int | str) -> int:
    """A board kind from its number (17 to 21) or its name ("PIO", "adc")."""
    if isinstance(kind, str):
        for number, name in KIND_NAMES.items():
            if name == kind.upper():
                return number
        raise ValueError(f"no board kind {kind!r}; kinds: {', '.join(KIND_NAMES.values())}")
    return u32("kind", kind)


def _port_code(port: int | str, letters: str) -> int:
    if isinstance(port, str):
        if len(port) != 1 or port.upper() not in letters:
            raise ValueError(f"port must be one of {', '.join(letters)} or a number, not {port!r}")
        return letters.index(port.upper())
    return u16("port", port)


class BoardInfo(NamedTuple):
    """What discovery tells of an installed board. `info` is None where the answer has none
    (the find requests)."""

    kind: int
    number: int
    serial: int
    info: int | None = None

    @property
    def name(self) -> str:
        """Kind and number, as "PIO0"."""
        return f"{KIND_NAMES.get(self.kind, self.kind)}{self.number}"


def _board_info(reply_a: int, reply_b: int, reply_c: int | None = None) -> BoardInfo:
    # The boards answer with the serial number, kind x 256 + number and the information word.
    return BoardInfo(reply_b >> 8, reply_b & 0xFF, reply_a, reply_c)


def boards() -> list[BoardInfo]:
    """The installed boards, in the driver's order (HRXEnumerateBoards from index 0 until
    HRXERR_PCI_BOARD_NOT_FOUND).

    The library puts the question through the base device of a board 0 (of the first kind that
    opens): with no board 0 installed, or every board 0 held open by a Board, the list is empty.
    """
    found = []
    a, b, c = ctypes.c_uint32(), ctypes.c_uint16(), ctypes.c_uint32()
    for index in range(0x10000):
        status = api.HRXEnumerateBoards(index, ctypes.byref(a), ctypes.byref(b), ctypes.byref(c))
        if status == api.HRXERR_PCI_BOARD_NOT_FOUND:
            break
        if status != api.HRX_OK:
            raise HrxError(status, "HRXEnumerateBoards")
        found.append(_board_info(a.value, b.value, c.value))
    return found


def find_board(kind: int | str, number: int) -> BoardInfo:
    """Asks the driver for board `number` of `kind` (HRXFindBoardNo); HrxError when it has
    none (HRXERR_PCI_BOARD_NOT_FOUND)."""
    key = kind_of(kind) * 256 + u8("number", number)
    return _find("HRXFindBoardNo", key)


def find_serial(serial: int) -> BoardInfo:
    """Asks the driver for the board with serial number `serial` (HRXFindSerialNo)."""
    return _find("HRXFindSerialNo", u32("serial", serial))


def _find(function: str, key: int) -> BoardInfo:
    a, b = ctypes.c_uint32(), ctypes.c_uint16()
    call(function, key, ctypes.byref(a), ctypes.byref(b))
    return _board_info(a.value, b.value)


class Board(Resource):
    """Board `number` of `kind` (PIO, DIO, ADC, WDT, RLY or their names), identified with
    HRXGetBoardId, its base device held open until close().

    close() (or the end of a `with` block) gives back everything opened through the board, in
    order: the pacer is stopped, the devices are closed, the sample clock is released, the
    counters' events are closed and the base device is released (HRXReleaseBoardId).
    """

    def __init__(self, kind: int | str, number: int = 0) -> None:
        self.kind = kind_of(kind)
        self.number = u8("number", number)
        self.record = api.HRXBOARDID()  # zero-filled, as a new record must be
        self._devices: set[Device] = set()
        self._pacer: Pacer | None = None
        self._sample_clock: SampleClock | None = None
        try:
            call("HRXGetBoardId", ctypes.byref(self.record), self.kind, self.number)
        except HrxError as failure:
            failure.reason = sim.why_not_opened(self.name)
            raise
        self._track()

    def __repr__(self) -> str:
        return f"<hrxdll32.Board {self.name}{' closed' if self.closed else ''}>"

    @property
    def name(self) -> str:
        return f"{KIND_NAMES.get(self.kind, self.kind)}{self.number}"

    @property
    def serial(self) -> int:
        """The serial number the driver reported."""
        return self.record.serialNo

    @property
    def info(self) -> int:
        """The board information word the driver reported."""
        return self.record.boardInfo

    @property
    def board_type(self) -> int:
        """41 to 45 (PIO to RLY)."""
        return self.record.boardType

    @property
    def path(self) -> str:
        """The base device's path, e.g. \\\\.\\PCIPIO0_0000."""
        return self.record.path.decode("ascii")

    @property
    def counter_paths(self) -> tuple[str, str, str]:
        return tuple(p.value.decode("ascii") for p in self.record.counterPath)  # type: ignore

    # ---- devices -------------------------------------------------------------------------
    def open(self, kind: int, number: int = 0, port: int = 0) -> Device:
        """Opens device `number` of device kind `kind` (0 to 6) with port code `port` (HRXOpen),
        as the class for its kind."""
        return DEVICE_CLASSES.get(kind, Device)(self, kind, number, port)

    def port(self, port: int | str, unit: int = 0) -> DigitalPort:
        """Port A, B or C of 8255 `unit` (the second 8255 of a PIO board is unit 1)."""
        return DigitalPort(self, api.HRX_DEVICE_8255, unit, _port_code(port, "ABC"))

    def iso_port(self, port: int | str) -> DigitalPort:
        """Isolated port A, B (8 bits) or C (16 bits) of a DIO board."""
        return DigitalPort(self, api.HRX_DEVICE_ISOPORT, 0, _port_code(port, "ABC"))

    def relays(self, group: int | str = "A") -> DigitalPort:
        """Relay group A (the relays) or C (16 isolated inputs) of a relay board."""
        code = {"A": 0, "C": 2}.get(group.upper(), -1) if isinstance(group, str) else group
        if code == -1:
            raise ValueError(f"relay group must be 'A' or 'C', not {group!r}")
        return DigitalPort(self, api.HRX_DEVICE_RELAY, 0, u16("group", code))

    def counter(self, number: int) -> Counter:
        """Counter 0, 1 or 2 as a device of its own."""
        return Counter(self, api.HRX_DEVICE_COUNTER, 0, u16("number", number))

    def analog_input(self) -> AnalogInput:
        """The analog input group of an ADC board."""
        return AnalogInput(self, api.HRX_DEVICE_AIN, 0, 0)

    def analog_output(self, number: int) -> AnalogOutput:
        """Analog output 0 to 3 of an ADC board."""
        return AnalogOutput(self, api.HRX_DEVICE_AOUT, 0, u16("number", number))

    def watchdog(self) -> Watchdog:
        """The watchdog of a WDT board."""
        return Watchdog(self, api.HRX_DEVICE_WATCHDOG, 0, 0)

    # ---- analog input in one call -----------------------------------------------------------
    def ain(self, channel: int, range: int = 0, differential: bool = False) -> Sample:
        """One conversion (AnalogInput.ain) with the analog input group opened for the call."""
        with self.analog_input() as inputs:
            return inputs.ain(channel, range, differential)

    def acquire(self, channel: int, count: int, period: int, range: int = 0, scan: bool = False,
                differential: bool = False) -> np.ndarray:
        """A block acquisition (AnalogInput.acquire) with the analog input group opened, and the
        sample clock taken unless held, for the call."""
        with self.analog_input() as inputs:
            return inputs.acquire(channel, count, period, range, scan, differential)

    # ---- configuration requests (through the base device) -----------------------------------
    def init_8255_modes(self, a: int = KEEP, b: int = KEEP, c: int = KEEP, unit: int = 0,
                        mode: int = 0) -> None:
        """Directions of 8255 `unit` (HRXInit8255Modes): A and B IN, OUT or KEEP; C KEEP,
        C_IN, C_LOWER_OUT, C_UPPER_OUT or C_OUT."""
        self._base("HRXInit8255Modes", u16("unit", unit), i32("mode", mode), i32("a", a),
                   i32("b", b), i32("c", c))

    def init_isodig_modes(self, a: int, b: int, c: int, unit: int = 0, mode: int = 0) -> None:
        """Modes of the isolated ports (HRXInitIsoDigModes): ISO_IN, ISO_OUT, ISO_INVERTED_IN,
        ISO_INVERTED_OUT for each."""
        self._base("HRXInitIsoDigModes", u16("unit", unit), i32("mode", mode), i32("a", a),
                   i32("b", b), i32("c", c))

    def init_pci_dio(self, unit: int = 0) -> None:
        """Isolated ports A and B outputs, C an input (HRXInitPCIDio)."""
        self._base("HRXInitPCIDio", u16("unit", unit))

    def init_aout_modes(self, options1: int, options2: int, options3: int, options4: int,
                        unit: int = 0) -> None:
        """The option words of analog outputs 0 to 3 (HRXInitAOutModes): BIPOLAR or UNIPOLAR."""
        self._base("HRXInitAOutModes", u16("unit", unit), u16("options1", options1),
                   u16("options2", options2), u16("options3", options3),
                   u16("options4", options4))

    def init_pci_relay(self, unit: int = 0) -> None:
        """The relay board's configuration (HRXInitPCIRelay): every relay released."""
        self._base("HRXInitPCIRelay", u16("unit", unit))

    def _base(self, function: str, *args: Any) -> None:
        self._check_open()
        call(function, ctypes.byref(self.record), *args)

    # ---- clocks ------------------------------------------------------------------------------
    def pacer(self, period_ms: int | None = None) -> Pacer:
        """The pacer clock (HRXInitPacer), started at once (HRXStartPacer) when `period_ms` is
        given. Register pacer functions and block I/O first when they must see every tick."""
        pacer = Pacer(self)
        if period_ms is not None:
            try:
                pacer.start(period_ms)
            except BaseException:
                pacer.close()
                raise
        return pacer

    def sample_clock(self) -> SampleClock:
        """Holds counter 2 as the sample clock (HRXAcquireAPacer) for several acquisitions."""
        return SampleClock(self)

    @contextlib.contextmanager
    def _sample_clock_for_call(self) -> Iterator[None]:
        if self._sample_clock is not None:
            yield
            return
        # A clock that cannot be parked after the block failed (its board gone) does not hide
        # why the block failed.
        with SampleClock(self):
            yield

    # ---- closing -----------------------------------------------------------------------------
    def close(self) -> None:
        """Gives back everything opened through the board, then the base device; raises the
        first failure once every step has been tried."""
        if self.closed:
            return
        failures: list[BaseException] = []

        def attempt(step: Any, *args: Any) -> None:
            try:
                step(*args)
            except (HrxError, RuntimeError) as failure:
                failures.append(failure)

        if self._pacer is not None:
            attempt(self._pacer.close)
        for device in list(self._devices):
            attempt(device.close)
        if self._sample_clock is not None:
            attempt(self._sample_clock.close)
        # The counters' events (and any counter a failed step left open) go with HRXClose.
        for counter in self.record.counter:
            status = api.HRXClose(ctypes.byref(counter))
            if status != api.HRX_OK:
                failures.append(HrxError(status, "HRXClose"))
        if self.record.hBoard:
            status = api.HRXReleaseBoardId(ctypes.byref(self.record))
            if status != api.HRX_OK:
                failures.append(HrxError(status, "HRXReleaseBoardId"))
        self._untrack()
        if failures:
            raise failures[0]

    def _check_open(self) -> None:
        if self.closed:
            raise ValueError(f"{self!r} is closed")
