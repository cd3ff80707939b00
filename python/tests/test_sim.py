"""hrxdll32.sim, the simulated boards' controls, and the Pythonic layer on requests that complete
later: every call waits for its own request, on virtual time."""

import ctypes

import pytest

import hrxdll32 as hrx
from hrxdll32 import api, sim


def test_board_set_text_round_trip_and_its_errors():
    sim.set_boards("PIO0,ADC1:serial=1234:info=0x99")
    assert sim.get_boards() == "PIO0:serial=410100:info=0x00010029,ADC1:serial=1234:info=0x00000099"
    assert sim.board_count() == 2
    with pytest.raises(sim.SimError) as failure:
        sim.set_boards("PIO0,XYZ3")
    assert failure.value.code == sim.HRXSIM_ERR_SYNTAX and failure.value.detail
    assert sim.board_count() == 2  # nothing changed
    with pytest.raises(sim.SimError) as failure:
        sim.add_board(hrx.PIO, 0)
    assert failure.value.name == "HRXSIM_ERR_EXISTS"
    sim.add_board(hrx.WDT, 2)
    assert hrx.find_board(hrx.WDT, 2).serial == sim.default_serial(hrx.WDT, 2) == 440102
    sim.remove_board(hrx.WDT, 2)
    with pytest.raises(sim.SimError) as failure:
        sim.remove_board(hrx.WDT, 2)
    assert failure.value.code == sim.HRXSIM_ERR_NO_BOARD
    sim.reset("RLY3,DIO0")
    assert [b.name for b in hrx.boards()] == ["DIO0", "RLY3"]
    sim.set_boards("RLY3")  # discovery asks the driver through a board 0: none, no answer
    assert hrx.boards() == []


@pytest.mark.parametrize("call, code", [
    (lambda: sim.set_lines("PIO0_55XX", 1), sim.HRXSIM_ERR_NO_DEVICE),
    (lambda: sim.set_signal("ADC0", 16, "constant"), sim.HRXSIM_ERR_ARGUMENT),
    (lambda: sim.set_signal("PIO0", 0, "sine"), sim.HRXSIM_ERR_NO_BOARD),
    (lambda: sim.wire("PIO0_550A", "ADC0_AO00"), sim.HRXSIM_ERR_NO_DEVICE),
    (lambda: sim.port_state("WDT0_WD00"), sim.HRXSIM_ERR_NO_DEVICE),
    (lambda: sim.watchdog_state("ADC0"), sim.HRXSIM_ERR_NO_DEVICE),
])
def test_failing_controls_raise_simerror(call, code):
    with pytest.raises(sim.SimError) as failure:
        call()
    assert failure.value.code == code


def test_virtual_time_moves_only_when_advanced():
    start = sim.now_ns()
    sim.advance(ms=3, us=2, ns=1)
    assert sim.now_ns() - start == 3_002_001
    sim.use_virtual_time(sim.TIME_REAL)
    with pytest.raises(sim.SimError) as failure:
        sim.advance(ms=1)
    assert failure.value.code == sim.HRXSIM_ERR_STATE
    with sim.virtual_time(sim.TIME_VIRTUAL):
        before = sim.now_ns()
        sim.advance(s=0.5)
        assert sim.now_ns() - before == 500_000_000


def test_a_pending_write_is_waited_for_and_latched_at_completion():
    sim.trace()
    with hrx.Board(hrx.PIO) as board:
        board.init_8255_modes(a=hrx.OUT)
        with board.port("A") as port:
            sim.set_completion(sim.REQ_PORT_WRITE, sim.COMPLETE_PENDING, 2_000_000)
            sent = sim.now_ns()
            port.write(0x42)
            assert sim.now_ns() - sent == 2_000_000  # the wait brought time to the completion
            assert sim.port_state("PIO0_550A").latch == 0x42
            writes = [e for e in sim.trace_entries() if e.kind == sim.REQ_PORT_WRITE]
            assert writes[-1].outcome == sim.OUTCOME_PENDING and writes[-1].completed
            assert writes[-1].device == "PIO0_550A" and writes[-1].request[:1] == b"\x42"
            assert "PIO0_550A" in sim.trace_text(len(sim.trace_entries()) - 1)


def test_a_pending_request_that_fails_at_completion_raises():
    with hrx.Board(hrx.PIO) as board, board.port("A") as port:
        sim.set_completion(sim.REQ_PORT_READ, sim.COMPLETE_PENDING, 1000)
        sim.remove_board(hrx.PIO, 0)  # pending requests of a removed board complete failed
        with pytest.raises(hrx.HrxError) as failure:
            port.read()
        assert failure.value.os_error == 1167


def test_device_wait_times_out_in_plain_virtual_time():
    sim.use_virtual_time(sim.TIME_VIRTUAL)
    with hrx.Board(hrx.PIO) as board, board.port("A") as port:
        sim.set_completion(sim.REQ_PORT_READ, sim.COMPLETE_PENDING, 5_000_000)
        value = ctypes.c_uint8()
        assert api.HRXReadPort(ctypes.byref(port.record), ctypes.byref(value)) == \
            api.HRX_IO_PENDING
        assert port.wait(1) is False
        sim.advance(ms=5)
        assert port.wait(0) is True


def test_counters_are_parked_under_an_input():
    with hrx.Board(hrx.PIO) as board, board.counter(2) as counter:
        counter.program(6)
        state = sim.counter_state("PIO0_5402")
        assert (state.programmed, state.mode, state.input) == (True, 0, 6)
        with pytest.raises(hrx.HrxError) as failure:
            counter.program(3)
        assert failure.value.code == api.HRXERR_INVALID_COUNTER_INPUT
        sim.inject_fault(sim.REQ_COUNTER, "PIO0_5402", sim.FAULT_STATUS,
                         api.HRXERR_FAILED_PROGRAM_CNTRLCTRL)
        with pytest.raises(hrx.HrxError) as failure:
            counter.program(2)
        assert failure.value.code == api.HRXERR_FAILED_PROGRAM_CNTRLCTRL


def test_noise_is_reproducible_by_seed():
    sim.set_signal("ADC0", 0, "noise", amplitude=1.0)
    sim.set_noise_seed(7)
    first = [sim.channel_sample("ADC0", 0, time_ns=t)[1] for t in range(0, 10_000, 1000)]
    sim.set_noise_seed(8)
    other = [sim.channel_sample("ADC0", 0, time_ns=t)[1] for t in range(0, 10_000, 1000)]
    sim.set_noise_seed(7)
    again = [sim.channel_sample("ADC0", 0, time_ns=t)[1] for t in range(0, 10_000, 1000)]
    assert first == again != other


def test_signal_trace_switch_and_the_boards_in_use_read_back():
    assert sim.get_signal("ADC0", 3) == (sim.SIGNAL_CONSTANT, False, 0.0, 0.0, 0.0)
    sim.set_signal("ADC0", 3, "sine", amplitude=2.5, offset=-0.5, frequency=50.0)
    assert sim.get_signal("ADC0", 3) == (sim.SIGNAL_SINE, False, 2.5, -0.5, 50.0)
    sim.wire_analog("ADC0_AO01", "ADC0", 3)
    assert sim.get_signal("ADC0", 3).wired
    with pytest.raises(sim.SimError):
        sim.get_signal("ADC0", 16)
    assert not sim.trace_is_on()
    sim.trace(True)
    assert sim.trace_is_on()
    sim.trace(False)
    assert not sim.trace_is_on()
    # The tests keep to the boards embedded in this process (HRXSIM_SERVICE=none).
    assert sim.service() is None


@pytest.mark.parametrize("call, error", [
    (lambda: sim.set_signal("ADC0", 2**32 + 1, "constant"), ValueError),  # not channel 1
    (lambda: sim.set_signal("ADC0", "1", "constant"), TypeError),
    (lambda: sim.set_signal("ADC0", 1, "constant", offset="2"), TypeError),
    (lambda: sim.set_signal("ADC0", 1, "sine", amplitude=float("nan")), ValueError),
    (lambda: sim.set_signal("ADC0", 1, 2**31), ValueError),
    (lambda: sim.set_completion(sim.REQ_ANY, sim.COMPLETE_PENDING, -1), ValueError),
    (lambda: sim.set_completion(2**40, sim.COMPLETE_PENDING), ValueError),
    (lambda: sim.inject_fault(sim.REQ_ANY, None, 1.0), TypeError),
    (lambda: sim.use_virtual_time(None), TypeError),
    (lambda: sim.advance(ns=-1), ValueError),
    (lambda: sim.advance(s=-0.5), ValueError),
    (lambda: sim.add_board("XYZ", 1), ValueError),
    (lambda: sim.add_board("PIO", 2**32), ValueError),
    (lambda: sim.channel_sample("ADC0", 0, range=1.5), TypeError),
    (lambda: sim.set_lines("PIO0_550B", -1), ValueError),
    (lambda: sim.wire("PIO0_550A", b"PIO0_550B"), TypeError),
    (lambda: sim.wait_pending(-1, 10), ValueError),
])
def test_controls_check_their_arguments_before_anything_changes(call, error):
    before = sim.get_signal("ADC0", 1)
    with pytest.raises(error):
        call()
    assert sim.get_signal("ADC0", 1) == before


def test_controls_take_the_board_kind_names_that_board_takes():
    sim.add_board("PIO", 1)
    assert sim.default_serial("pio", 1) == sim.default_serial(hrx.PIO, 1)
    with hrx.Board("PIO", 1) as board:
        assert board.serial == sim.default_serial("PIO", 1)
    sim.remove_board("PIO", 1)
    with pytest.raises(hrx.NotFoundError):
        hrx.Board("PIO", 1)
