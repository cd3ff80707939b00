"""Calls that wait for the boards: ended by Ctrl-C (SIGINT sent to the main thread from a helper
thread, as a terminal sends it), by their time-out, or by close() from another thread; each
leaves nothing open or pending, keeps the samples acquired and the device usable. The errors
that name their board and device, and the registers used from many threads."""

import ctypes
import signal
import threading
import time

import pytest

import hrxdll32 as hrx
from hrxdll32 import api, sim

FOREVER_NS = 10**15


def interrupt_when_pending(count=1, advance_us=0):
    """From a helper thread: once `count` requests are pending (and virtual time has moved on
    `advance_us`), SIGINT to the main thread."""
    def run():
        sim.wait_pending(count, 10_000)
        if advance_us:
            sim.advance(us=advance_us)
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
    helper = threading.Thread(target=run)
    helper.start()
    return helper


def wait_for(condition, seconds=10):
    """Whether `condition()` came true within `seconds` of real time (checked every 5 ms)."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() >= deadline:
            return False
        threading.Event().wait(0.005)
    return True


@pytest.fixture
def stuck():
    """Virtual time that moves only when told to: a pending request waits for good."""
    sim.use_virtual_time(sim.TIME_VIRTUAL)
    yield
    sim.use_virtual_time(sim.TIME_VIRTUAL_AUTO)


# Each blocking call, with the request kind to hold pending and the device it is for.
CALLS = {
    "port read": (sim.REQ_PORT_READ, lambda b, d: d["port"].read(**d["kw"]), "PIO0_550A"),
    "port write": (sim.REQ_PORT_WRITE, lambda b, d: d["out"].write(0x5A, **d["kw"]), "PIO0_550B"),
    "bit write": (sim.REQ_BIT_WRITE, lambda b, d: d["out"].bit(3, True, **d["kw"]), "PIO0_550B"),
    "conversion": (sim.REQ_CONVERSION, lambda b, d: d["ain"].ain(0, **d["kw"]), "ADC0_AI00"),
    "calibration": (sim.REQ_CALIBRATION, lambda b, d: d["ain"].calibrate(**d["kw"]), "ADC0_AI00"),
    "counter": (sim.REQ_COUNTER, lambda b, d: d["counter"].program(2, **d["kw"]), "PIO0_5402"),
    "pacer start": (sim.REQ_COUNTER, lambda b, d: start_pacer(b, d), "PIO0"),
}


def start_pacer(board, devices):
    # A start that was cancelled stopped the clock: the next start is a new pacer's.
    if devices["pacer"].closed:
        devices["pacer"] = board.pacer()
    devices["pacer"].start(10, **devices["kw"])


@pytest.fixture
def devices():
    """The devices CALLS use, opened before the request kind is held pending."""
    with hrx.Board(hrx.PIO) as pio, hrx.Board(hrx.ADC) as adc:
        pio.init_8255_modes(a=hrx.IN, b=hrx.OUT)
        with pio.port("A") as port, pio.port("B") as out, pio.counter(2) as counter, \
                adc.analog_input() as ain, pio.pacer() as pacer:
            yield {"port": port, "out": out, "counter": counter, "ain": ain, "pacer": pacer,
                   "boards": (pio, adc), "kw": {}}


@pytest.mark.parametrize("name", CALLS)
def test_ctrl_c_and_timeouts_cancel_each_blocking_call(name, devices, stuck):
    kind, action, device = CALLS[name]
    pio, adc = devices["boards"]
    sim.set_completion(kind, sim.COMPLETE_PENDING, FOREVER_NS)
    helper = interrupt_when_pending()
    with pytest.raises(KeyboardInterrupt):
        action(pio, devices)
    helper.join()
    assert sim.pending_count() == 0

    devices["kw"] = {"timeout": 0.05}
    with pytest.raises(hrx.HrxTimeoutError) as failure:
        action(pio, devices)
    assert isinstance(failure.value, TimeoutError)
    assert failure.value.code == api.HRX_IO_PENDING and sim.pending_count() == 0
    assert device in (failure.value.device, failure.value.board)
    assert "timed out after 0.05 s, request cancelled" in str(failure.value)

    # The device is ready for the next call, which completes as the driver answers (a
    # time-out of real time that a loaded machine cannot reach: one that fires fails here).
    sim.set_completion(kind, sim.COMPLETE_AT_ONCE)
    devices["kw"] = {"timeout": 60}
    action(pio, devices)
    assert sorted(map(repr, hrx.open_resources())) == sorted(
        map(repr, [pio, adc] + [devices[k] for k in ("port", "out", "counter", "ain", "pacer")]))


def test_ctrl_c_during_an_acquisition_keeps_the_samples(stuck):
    sim.set_signal("ADC0", 0, "constant", offset=2.5)
    with hrx.Board(hrx.ADC) as board, board.analog_input() as inputs:
        helper = interrupt_when_pending(advance_us=1000)  # ten samples, 100 us apart
        with pytest.raises(KeyboardInterrupt) as stop:
            inputs.acquire(0, 100_000, period=100)
        helper.join()
        assert list(stop.value.samples["code"]) == [8192] * 10
        assert "10 of 100000 samples acquired" in stop.value.__notes__[0]
        assert sim.pending_count() == 0
        assert sorted(map(repr, hrx.open_resources())) == sorted(map(repr, [board, inputs]))

        with pytest.raises(hrx.AcquisitionTimeoutError) as failure:
            inputs.acquire(0, 100_000, period=100, timeout=0.05)
        assert isinstance(failure.value, hrx.IncompleteAcquisitionError)
        assert isinstance(failure.value, hrx.HrxTimeoutError)
        assert (failure.value.requested, len(failure.value.samples)) == (100_000, 0)
        assert failure.value.device == "ADC0_AI00"

        sim.use_virtual_time(sim.TIME_VIRTUAL_AUTO)
        assert len(inputs.acquire(0, 10, period=100)) == 10


def test_ctrl_c_while_a_board_is_identified_or_configured(stuck):
    sim.set_completion(sim.REQ_SERIAL, sim.COMPLETE_PENDING, FOREVER_NS)
    with pytest.raises(hrx.HrxTimeoutError) as failure:
        hrx.Board(hrx.DIO, timeout=0.05)
    # Nothing cancels the identification's request; it gives its board back when it ends,
    # on its worker thread, after the request completed.
    assert "left to finish on its own" in str(failure.value)
    sim.advance(ns=FOREVER_NS)
    assert sim.pending_count() == 0 and hrx.open_resources() == []
    assert wait_for(lambda: sim.holder("DIO0") is None), "DIO0 not given back"
    sim.set_completion(sim.REQ_ANY, sim.COMPLETE_NATURAL)

    with hrx.Board(hrx.DIO) as board:
        sim.set_completion(sim.REQ_CONFIGURE, sim.COMPLETE_PENDING, FOREVER_NS)
        helper = interrupt_when_pending()
        with pytest.raises(KeyboardInterrupt) as stop:
            board.init_8255_modes(a=hrx.OUT)
        helper.join()
        # The request was ended by closing the base device: the board says to reopen it.
        assert sim.pending_count() == 0
        assert "reopen the board" in stop.value.__notes__[0] and board.needs_reopening
        with pytest.raises(hrx.ClosedError, match="reopen the board"):
            board.init_8255_modes(a=hrx.OUT)


def test_close_from_another_thread_ends_a_blocked_call(stuck):
    sim.set_signal("ADC0", 0, "constant", offset=2.5)
    failures = []

    def acquire(board):
        try:
            board.acquire(0, 100_000, period=100)
        except hrx.HrxError as failure:
            failures.append(failure)

    board = hrx.Board(hrx.ADC)
    thread = threading.Thread(target=acquire, args=(board,))
    thread.start()
    sim.wait_pending(1, 10_000)
    sim.advance(us=500)
    board.close()
    thread.join()
    [failure] = failures
    assert type(failure) is hrx.AcquisitionClosedError
    # Cancelled (995), or closed just before the call began to wait (6, an invalid handle).
    assert isinstance(failure, hrx.ClosedError) and failure.os_error in (995, 6)
    assert list(failure.samples["code"]) == [8192] * 5
    assert failure.device == "ADC0_AI00" and "was closed while the call waited" in str(failure)

    with hrx.Board(hrx.PIO) as pio:
        port = pio.port("A")
        sim.set_completion(sim.REQ_PORT_READ, sim.COMPLETE_PENDING, FOREVER_NS)
        thread = threading.Thread(target=lambda: failures.append(pytest.raises(
            hrx.ClosedError, port.read).value))
        thread.start()
        sim.wait_pending(1, 10_000)
        port.close()
        thread.join()
    assert failures[1].function == "HRXReadPort" and failures[1].device == "PIO0_550A"


def test_requests_that_race_their_devices_close_leave_nothing_pending(stuck):
    # Reads sent one after another from a thread while the main thread closes the record: one
    # that reaches the driver as the close goes through ends with the close's other requests.
    sim.set_completion(sim.REQ_PORT_READ, sim.COMPLETE_PENDING, FOREVER_NS)
    with hrx.Board(hrx.PIO) as board:
        for _ in range(1000):
            record = api.HRXDEVICE()
            api.HRXInitHandle(ctypes.byref(record))
            assert api.HRXOpen(ctypes.byref(record), ctypes.byref(board.record),
                               api.HRX_DEVICE_8255, 0, 0) == api.HRX_OK
            value = ctypes.c_uint8()
            reader = threading.Thread(target=lambda: [
                api.HRXReadPort(ctypes.byref(record), ctypes.byref(value)) for _ in range(2000)])
            reader.start()
            sim.wait_pending(1, 10_000)
            api.HRXClose(ctypes.byref(record))
            reader.join()
            assert sim.pending_count() == 0


def test_a_pending_request_that_fails_names_the_call_that_sent_it():
    with hrx.Board(hrx.PIO) as board, board.port("A") as port:
        sim.set_completion(sim.REQ_PORT_READ, sim.COMPLETE_PENDING, 1000)
        sim.inject_fault(sim.REQ_PORT_READ, "PIO0_550A", sim.FAULT_FAIL, 1167)
        with pytest.raises(hrx.HrxError) as failure:
            port.read()
        assert (failure.value.function, failure.value.code) == ("HRXReadPort",
                                                                api.HRXERR_READPORT_FAILED)
        assert str(failure.value).startswith("PIO0_550A: HRXReadPort: ")


def test_the_kinds_of_open_failure():
    with pytest.raises(hrx.NotFoundError, match="PIO5 is not installed"):
        hrx.Board(hrx.PIO, 5)
    with hrx.Board(hrx.PIO) as board, board.port("B"):
        with pytest.raises(hrx.BusyError) as failure:
            hrx.Board(hrx.PIO)
        assert (failure.value.holder, failure.value.board) == ("this program", "PIO0")
        with pytest.raises(hrx.BusyError) as failure:
            board.port("B")
        assert failure.value.device == "PIO0_550B"
        with pytest.raises(hrx.NotFoundError) as failure:
            board.analog_input()  # a PIO board has none
        assert failure.value.code == api.HRXERR_UNRECOGNISED_DEVICE


def test_the_first_failure_is_raised_and_a_closed_base_device_says_reopen():
    with hrx.Board(hrx.PIO) as board:
        # Both the enable (the start) and the disable (the stop that cleans up) are refused.
        sim.inject_fault(sim.REQ_INTERRUPT, None, sim.FAULT_REFUSE, 31, count=2)
        with pytest.raises(hrx.HrxError) as failure:
            board.pacer(10)
        assert (failure.value.function, failure.value.code) == ("HRXStartPacer",
                                                                api.HRXERR_ENABLEINTERUPT_FAILED)
        assert any("HRXStopPacer" in note for note in failure.value.__notes__)

        # A configuration request that fails in the OS closes the base device.
        sim.inject_fault(sim.REQ_CONFIGURE, None, sim.FAULT_REFUSE, 31)
        with pytest.raises(hrx.HrxError) as failure:
            board.init_8255_modes(a=hrx.OUT)
        assert "reopen the board" in failure.value.reason and board.needs_reopening
        assert "reopen the board" in repr(board)
        with pytest.raises(hrx.ClosedError, match="PIO0 was closed after HRXInit8255Modes"):
            board.pacer()
        with board.port("A") as port:  # its devices still work
            assert port.read() == 0


def test_open_resources_while_other_threads_open_and_close():
    failures = []
    stop = threading.Event()

    def churn():
        try:
            while not stop.is_set():
                with hrx.Buffer(16):
                    pass
        except Exception as failure:  # noqa: BLE001 - reported below
            failures.append(failure)

    threads = [threading.Thread(target=churn) for _ in range(4)]
    for thread in threads:
        thread.start()
    try:
        for _ in range(20_000):
            hrx.open_resources()
    finally:
        stop.set()
        for thread in threads:
            thread.join()
    assert failures == []
