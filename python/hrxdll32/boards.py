"""Boards: discovery of the installed boards, and Board, an identified board (HRXGetBoardId) that
opens its devices, configures its ports and runs its clocks."""

from __future__ import annotations

import contextlib
import ctypes
import threading
from typing import Any, Callable, Iterator, NamedTuple

from . import api
from ._blocking import Stopped, call_blocking, deadline_of, is_pending
from ._core import ClosedError, HrxError, HrxTimeoutError, Resource, call, i32, u8, u16, u32
from .devices import (DEVICE_CLASSES, AnalogInput, AnalogOutput, Counter, Device, DigitalPort,
                      Sample, Watchdog, open_failure)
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
    HRXGetBoardId, its base device held open until close(). `timeout`: seconds the
    identification may take (None: no limit), after which HrxTimeoutError is raised.

    close() (or the end of a `with` block) gives back everything opened through the board, in
    order: the pacer is stopped, the devices are closed, the sample clock is released, the
    counters' events are closed and the base device is released (HRXReleaseBoardId).
    """

    def __init__(self, kind: int | str, number: int = 0, timeout: float | None = None) -> None:
        self.kind = kind_of(kind)
        self.number = u8("number", number)
        self.record = api.HRXBOARDID()  # zero-filled, as a new record must be
        self._devices: set[Device] = set()
        self._pacer: Pacer | None = None
        self._sample_clock: SampleClock | None = None
        self._state = threading.Lock()  # guards the device set and closing
        self._turn = threading.RLock()  # held by a request through the record
        self._closing = False
        self._base_closed_by = ""  # the call after which the library closed the base device
        # The option words of analog outputs 0 to 3 as last configured (bipolar at power-up).
        self.aout_options: tuple[int, ...] = (BIPOLAR,) * 4
        record = self.record

        def left_behind(status: int | None) -> None:
            # Ctrl-C left the identification running: what it opens goes back when it ends.
            if status == api.HRX_OK:
                api.HRXReleaseBoardId(ctypes.byref(record))

        try:
            status = call_blocking("HRXGetBoardId", (ctypes.byref(record), self.kind,
                                                     self.number), None,
                                   deadline_of(timeout), left_behind)
        except Stopped as stop:
            if stop.cause is not None:
                raise stop.cause from None
            timed_out = HrxTimeoutError(api.HRX_IO_PENDING, "HRXGetBoardId", board=self.name)
            timed_out.timeout = timeout  # type: ignore[assignment]
            timed_out.cancelled = stop.status is not None
            raise timed_out from None
        if status != api.HRX_OK:
            published = self.kind in KIND_NAMES
            raise open_failure(status, "HRXGetBoardId", self.name, "", published)
        self._track()

    def __repr__(self) -> str:
        state = " closed" if self.closed else ""
        if not state and self._base_closed_by:
            state = f" (base device closed after {self._base_closed_by}: reopen the board)"
        return f"<hrxdll32.Board {self.name}{state}>"

    @property
    def needs_reopening(self) -> bool:
        """Whether the library closed the board's base device (after a configuration request
        that failed in the OS, or to end one that Ctrl-C interrupted): every later request
        through it raises ClosedError until the board is closed and a new Board made. Its
        devices still work."""
        return bool(self._base_closed_by)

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
    def ain(self, channel: int, range: int = 0, differential: bool = False,
            timeout: float | None = None) -> Sample:
        """One conversion (AnalogInput.ain) with the analog input group opened for the call."""
        with self.analog_input() as inputs:
            return inputs.ain(channel, range, differential, timeout)

    def acquire(self, channel: Any, count: int, period: int | None = None, range: Any = 0,
                scan: bool = False, differential: bool = False, timeout: float | None = None, *,
                rate: float | None = None) -> Any:
        """A block acquisition (AnalogInput.acquire) of one channel or a list of them, with
        the analog input group opened, and the sample clock taken unless held, for the
        call."""
        with self.analog_input() as inputs:
            return inputs.acquire(channel, count, period, range, scan, differential, timeout,
                                  rate=rate)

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
        options = (u16("options1", options1), u16("options2", options2),
                   u16("options3", options3), u16("options4", options4))
        self._base("HRXInitAOutModes", u16("unit", unit), *options)
        self.aout_options = options

    def init_pci_relay(self, unit: int = 0) -> None:
        """The relay board's configuration (HRXInitPCIRelay): every relay released."""
        self._base("HRXInitPCIRelay", u16("unit", unit))

    def _base(self, function: str, *args: Any) -> None:
        self._board_call(function, args, ())

    def _board_call(self, function: str, args: tuple, counters: tuple[int, ...],
                    timeout: float | None = None, check: bool = True,
                    closing: bool = False) -> int:
        """A request through the board's record (its base device, its counters `counters`),
        which Ctrl-C and `timeout` end: the counters' requests are cancelled by closing them,
        a request on the base device by closing that (the board must then be reopened).
        Raises HrxError (naming the board) for a failure when `check`, else returns the
        status. `closing`: a step of giving something back, tried whatever the board's state."""
        if not closing:
            self._check_usable(function)
        deadline = deadline_of(timeout)
        with self._turn:
            if not closing:
                self._check_usable(function)
            for number in counters:
                self.record.counter[number].lastError = 0
            try:
                status = call_blocking(function, (ctypes.byref(self.record),) + args,
                                       self._canceller(counters), deadline)
            except Stopped as stop:
                failure: BaseException = stop.cause if stop.cause is not None else \
                    HrxTimeoutError(api.HRX_IO_PENDING, function, board=self.name)
                if stop.cause is None:
                    failure.timeout = timeout  # type: ignore[attr-defined]
                    failure.cancelled = stop.status is not None  # type: ignore[attr-defined]
                self._note_base(function, failure)
                raise failure from None
        if status != api.HRX_OK and check:
            os_error = next((self.record.counter[n].lastError for n in counters
                             if self.record.counter[n].lastError), 0)
            error = (ClosedError if self._closing else HrxError)(status, function, os_error,
                                                                  board=self.name)
            self._note_base(function, error)
            raise error
        return status

    def _canceller(self, counters: tuple[int, ...]) -> Callable[[], bool]:
        asked = [0]

        def cancel() -> bool:
            if self._cancel_counters(counters):
                return True
            asked[0] += 1
            # Nothing is pending on the counters a slice later: the call waits for the base
            # device's answer, which only closing the base device ends.
            if asked[0] >= 2 and self.record.hBoard:
                api.HRXReleaseBoardId(ctypes.byref(self.record))
                return True
            return False

        return cancel

    def _cancel_counters(self, counters: tuple[int, ...]) -> bool:
        """Closes those of the board's counters `counters` whose request is outstanding."""
        cancelled = False
        for number in counters:
            counter = self.record.counter[number]
            if is_pending(counter):
                api.HRXClose(ctypes.byref(counter))
                cancelled = True
        return cancelled

    def _note_base(self, function: str, failure: BaseException) -> None:
        """Notes on `failure` that the library closed the base device, when it did."""
        if self.record.hBoard or self._base_closed_by or self.closed:
            return
        self._base_closed_by = function
        text = (f"{self.name}: the base device was closed after {function}: reopen the board "
                "(close it and make a new Board)")
        if isinstance(failure, HrxError) and not failure.reason:
            failure.reason = text
        else:
            failure.add_note(text)

    def _check_usable(self, function: str) -> None:
        self._check_open()
        if self._base_closed_by:
            raise ClosedError(api.HRXERR_BOARD_NOT_REQUESTED, function, 0,
                              f"the base device of {self.name} was closed after "
                              f"{self._base_closed_by}: reopen the board (close it and make "
                              "a new Board)", board=self.name)

    def _add_device(self, device: Device) -> None:
        with self._state:
            self._devices.add(device)

    def _remove_device(self, device: Device) -> None:
        with self._state:
            self._devices.discard(device)

    # ---- clocks ------------------------------------------------------------------------------
    def pacer(self, period_ms: int | None = None) -> Pacer:
        """The pacer clock (HRXInitPacer), started at once (HRXStartPacer) when `period_ms` is
        given. Register pacer functions and block I/O first when they must see every tick."""
        pacer = Pacer(self)
        if period_ms is not None:
            try:
                pacer.start(period_ms)
            except BaseException as failure:
                # The start's failure is the one raised; one of stopping the clock joins it.
                try:
                    pacer.close()
                except Exception as cleanup:  # noqa: BLE001 - noted on the first error
                    failure.add_note(f"then, stopping the pacer: {cleanup}")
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
        first failure once every step has been tried. From another thread, it ends the calls
        under way on the board's devices (they raise ClosedError)."""
        with self._state:
            if self.closed or self._closing:
                return
            self._closing = True
        failures: list[BaseException] = []

        def attempt(step: Any, *args: Any) -> None:
            try:
                step(*args)
            except (HrxError, RuntimeError, ValueError) as failure:
                failures.append(failure)

        # A counter command under way in another thread ends first, so that its turn ends.
        self._cancel_counters((0, 1, 2))
        if self._pacer is not None:
            attempt(self._pacer.close)
        with self._state:
            devices = list(self._devices)
        for device in devices:
            attempt(device.close)
        if self._sample_clock is not None:
            attempt(self._sample_clock.close)
        with self._turn:
            # The counters' events (and any counter a failed step left open) go with HRXClose.
            for counter in self.record.counter:
                status = api.HRXClose(ctypes.byref(counter))
                if status != api.HRX_OK:
                    failures.append(HrxError(status, "HRXClose", board=self.name))
            if self.record.hBoard:
                status = api.HRXReleaseBoardId(ctypes.byref(self.record))
                if status != api.HRX_OK:
                    failures.append(HrxError(status, "HRXReleaseBoardId", board=self.name))
            self._untrack()
        if failures:
            raise failures[0]

    def _check_open(self) -> None:
        if self.closed:
            raise ValueError(f"{self!r} is closed")
