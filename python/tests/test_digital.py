"""Boards and digital ports through the Pythonic layer: discovery, 8255 and isolated ports,
relays, and the errors each raises."""

import pytest

import hrxdll32 as hrx
from hrxdll32 import api, sim


def test_boards_lists_the_installed_set_and_finds_each_board():
    sim.set_boards("PIO1,ADC0:serial=1234,RLY0")
    found = hrx.boards()
    assert [(b.name, b.serial) for b in found] == [("PIO1", 410101), ("ADC0", 1234),
                                                   ("RLY0", 450100)]
    assert found[1].info == sim.default_info(hrx.ADC, 0)
    assert hrx.find_board("adc", 0).serial == 1234
    assert hrx.find_serial(410101).name == "PIO1"
    with pytest.raises(hrx.HrxError) as failure:
        hrx.find_board(hrx.WDT, 0)
    assert failure.value.code == api.HRXERR_PCI_BOARD_NOT_FOUND
    sim.set_boards("none")
    assert hrx.boards() == []


def test_a_board_gives_everything_back_when_its_block_ends():
    with hrx.Board("PIO", 0) as board:
        assert (board.serial, board.board_type) == (410100, api.HRX_BOARDTYPE_PIO)
        ports = [board.port(letter) for letter in "ABC"]
        board.pacer()
        board.sample_clock()
        assert len(hrx.open_resources()) == 6
    assert board.closed and all(port.closed for port in ports)
    assert hrx.open_resources() == []
    # The base device was given back: it opens again.
    with hrx.Board(hrx.PIO, 0):
        pass


def test_8255_loopback_write_read_and_bits():
    sim.wire("PIO0_551A", "PIO0_551C")
    with hrx.Board(hrx.PIO) as board:
        board.init_8255_modes(a=hrx.OUT, c=hrx.C_IN, unit=1)
        with board.port("A", unit=1) as out, board.port("C", unit=1) as into:
            for value in (0x00, 0xFF, 0x5A):
                out.write(value)
                assert into.read() == value
            out.bit(7, False)
            out.bit(0, True)
            assert into.read() == 0x5B
            assert into.bit(1) and not into.bit(2)
        assert sim.port_state("PIO0_551A").latch == 0x5B


def test_isolated_ports_and_relays():
    with hrx.Board(hrx.DIO) as dio, hrx.Board(hrx.RLY) as rly:
        dio.init_pci_dio()
        with dio.iso_port("A") as a, dio.iso_port("C") as c:
            a.write(0x81)
            assert sim.port_state("DIO0_IS0A").latch == 0x81
            sim.set_lines("DIO0_IS0C", 0xBEEF)
            assert c.width == 16 and c.read() == 0xBEEF
        rly.init_pci_relay()
        with rly.relays("A") as relays, rly.relays("C") as inputs:
            relays.write(0x03)
            relays.bit(7, 1)
            assert relays.read() == 0x83
            sim.set_lines("RLY0_RL0C", 0x1234)
            assert inputs.read() == 0x1234


@pytest.mark.parametrize("action, code, os_error", [
    (lambda b: b.port("B").write(1), api.HRXERR_INVALID_IO_DIRECTION, 1360),
    (lambda b: b.port("B").bit(3, 1), api.HRXERR_INVALID_IO_DIRECTION, 1360),
    (lambda b: b.port("A").bit(8, 1), api.HRXERR_WRITEBIT_FAILED, 87),
    (lambda b: b.port("A").bit(16, 1), api.HRXERR_INVALID_BITNO, 0),
    (lambda b: b.init_8255_modes(a=2), api.HRXERR_UNSUPPORTED_A_DIRECTION, 0),
    (lambda b: b.init_8255_modes(c=8), api.HRXERR_UNSUPPORTED_C_DIRECTION, 0),
    (lambda b: b.init_8255_modes(unit=2), api.HRXERR_INVALID_DEVICE_NUMBER, 0),
    (lambda b: b.init_8255_modes(mode=1), api.HRXERR_UNSUPPORTED_8255_MODE, 0),
    (lambda b: b.open(api.HRX_DEVICE_8255, 0, 3), api.HRXERR_UNRECOGNISED_PORTCODE, 0),
    (lambda b: b.open(9, 0, 0), api.HRXERR_UNRECOGNISED_DEVICECODE, 0),
    (lambda b: b.analog_input(), api.HRXERR_UNRECOGNISED_DEVICE, 0),
])
def test_failing_calls_raise_hrxerror_with_the_code(action, code, os_error):
    with hrx.Board(hrx.PIO) as board:
        board.init_8255_modes(a=hrx.OUT, b=hrx.IN)
        with pytest.raises(hrx.HrxError) as failure:
            action(board)
        assert failure.value.code == code
        assert failure.value.name == hrx.status_text(code)
        assert failure.value.os_error == os_error
        assert failure.value.name in str(failure.value)


def test_a_board_or_device_held_open_says_so():
    with hrx.Board(hrx.PIO) as board, board.port("B"):
        with pytest.raises(hrx.HrxError) as failure:
            hrx.Board(hrx.PIO)
        assert failure.value.reason == "PIO0 is held open by this program or another"
        assert str(failure.value).endswith(": PIO0 is held open by this program or another")
        assert sim.holder("PIO0_550B") == "this program"
        assert sim.holder("PIO0_550A") is None
        with pytest.raises(hrx.HrxError) as failure:
            board.port("B")
        assert failure.value.reason == "PIO0_550B is held open by this program or another"
    with pytest.raises(hrx.NotFoundError) as failure:
        hrx.Board(hrx.PIO, 5)
    assert failure.value.reason == "PIO5 is not installed"


def test_hrxerror_survives_pickling_with_its_fields():
    import pickle
    with pytest.raises(hrx.HrxError) as failure:
        hrx.Board(hrx.PIO, 5)
    failure.value.reason = "PIO5 is gone"
    copy = pickle.loads(pickle.dumps(failure.value))
    assert (copy.code, copy.name, copy.function) == (api.HRXERR_UNRECOGNISED_BOARD,
                                                     "HRXERR_UNRECOGNISED_BOARD", "HRXGetBoardId")
    assert type(copy) is hrx.NotFoundError and hrx.NotFoundError.__module__ == "hrxdll32"
    assert (copy.reason, copy.board, str(copy)) == ("PIO5 is gone", "PIO5", str(failure.value))


def test_a_driver_failure_carries_the_os_error():
    with hrx.Board(hrx.PIO) as board, board.port("A") as port:
        sim.inject_fault(sim.REQ_PORT_READ, "PIO0_550A", sim.FAULT_REFUSE, 31)
        with pytest.raises(hrx.HrxError) as failure:
            port.read()
        assert (failure.value.code, failure.value.os_error) == (api.HRXERR_READPORT_FAILED, 31)
        assert "OS error 31" in str(failure.value)
        assert port.read() == 0  # the fault was for one request only


def test_opening_what_is_not_there():
    with pytest.raises(hrx.HrxError) as failure:
        hrx.Board(hrx.PIO, 3)
    assert failure.value.function == "HRXGetBoardId"
    with hrx.Board(hrx.PIO) as board:
        with board.port("A"):
            with pytest.raises(hrx.HrxError) as failure:
                board.port("A")  # devices are opened exclusively
            assert failure.value.code == api.HRXERR_UNRECOGNISED_DEVICE
    with pytest.raises(ValueError):
        hrx.Board("XYZ")


def test_values_out_of_the_c_types_range_are_refused_before_any_call():
    sim.trace()
    with hrx.Board(hrx.PIO) as board, board.port("A") as port:
        sim.trace_clear()
        for bad in (256, -1):
            with pytest.raises(ValueError):
                port.write(bad)
        with pytest.raises(TypeError):
            port.write(1.5)
        assert sim.trace_entries() == []


def test_a_device_of_a_removed_board_fails_and_still_closes():
    with hrx.Board(hrx.PIO) as board:
        port = board.port("A")
        sim.remove_board(hrx.PIO, 0)
        with pytest.raises(hrx.HrxError) as failure:
            port.read()
        assert failure.value.os_error == 1167
        port.close()
        assert port.closed
