"""The pacer clock, pacer functions and pacer block I/O, on virtual time."""

import numpy as np
import pytest

import hrxdll32 as hrx
from hrxdll32 import api, sim


def test_pacer_ticks_at_its_period_and_runs_its_functions():
    with hrx.Board(hrx.PIO) as board:
        board.init_8255_modes(a=hrx.OUT)
        with board.pacer() as pacer:
            assert pacer.add_function(2, 0) == 1  # each tick writes the tick count to port A
            pacer.start(2)
            assert sim.pacer_state("PIO0") == (True, 5, 2_000_000, 0)
            sim.advance(ms=20)
            assert pacer.add_function(1) == 10  # ticks so far
            assert sim.port_state("PIO0_550A").latch == 10
            with pytest.raises(hrx.HrxError) as failure:
                pacer.add_function(3, 0x0108)  # bit 8 of an 8-bit port
            assert failure.value.code == api.HRXERR_ILLEGAL_BIT
        assert pacer.closed and not sim.pacer_state("PIO0").enabled
        with pytest.raises(ValueError):
            pacer.start(1)


def test_pacer_errors():
    with hrx.Board(hrx.PIO) as board:
        with board.pacer():
            with pytest.raises(hrx.HrxError) as failure:
                board.pacer()  # the clock is taken
            assert failure.value.code == api.HRXERR_PACER_CLOCK_HANDLES_INUSE
    with hrx.Board(hrx.WDT) as board:
        with pytest.raises(hrx.HrxError) as failure:
            board.pacer(1)
        assert failure.value.code == api.HRXERR_PACERCLOCKINUSE  # it has no counters to open


def test_block_io_reads_the_port_on_every_tick():
    with hrx.Board(hrx.PIO) as board, board.port("B") as port, board.pacer() as pacer:
        transfer = pacer.block_io(port, hrx.READ, 4, passes=1)
        assert not transfer.done
        with pytest.raises(RuntimeError):
            port.read()  # the record carries the transfer
        pacer.start(1)
        for lines in (0x11, 0x22, 0x33, 0x44):
            sim.set_lines("PIO0_550B", lines)
            sim.advance(ms=1)
        assert transfer.wait()
        assert list(transfer.data()) == [0x11, 0x22, 0x33, 0x44]
        assert transfer.counts == (4,)
        assert port.read() == 0x44


def test_block_io_writes_double_buffered_until_the_pacer_stops():
    sim.wire("DIO0_IS0C", "DIO0_550A")
    with hrx.Board(hrx.DIO) as board:
        board.init_isodig_modes(hrx.ISO_IN, hrx.ISO_IN, hrx.ISO_OUT)
        with board.iso_port("C") as port:
            pacer = board.pacer()
            transfer = pacer.block_io(port, hrx.WRITE, np.array([0x1234, 0xABCD]), [7, 8],
                                      passes=0)
            pacer.start(1)
            seen = []
            for _ in range(6):
                sim.advance(ms=1)
                seen.append(sim.port_state("DIO0_IS0C").latch)
            assert seen == [0x1234, 0xABCD, 7, 8, 0x1234, 0xABCD]
            pacer.close()  # stopping the pacer ends the transfer
            assert transfer.done and not transfer.abandoned
            assert list(transfer.data(1)) == [7, 8]
            assert port.read() == 0xABCD


def test_block_io_refusals_give_the_buffers_back():
    with hrx.Board(hrx.PIO) as board, board.port("B") as port, board.pacer() as pacer:
        with pytest.raises(hrx.HrxError) as failure:
            pacer.block_io(port, 3, 4)
        assert failure.value.code == api.HRXERR_INVALID_MODE_VALUE
        with pytest.raises(hrx.HrxError) as failure:
            pacer.block_io(port, hrx.WRITE, [1, 2])  # port B is an input
        assert failure.value.os_error == 1360
        with pytest.raises(ValueError):
            pacer.block_io(port, hrx.WRITE, [256])
        with pytest.raises(ValueError):
            pacer.block_io(port, hrx.READ, 4, 8)
        assert len(hrx.open_resources()) == 3


def test_closing_the_port_abandons_its_transfer():
    with hrx.Board(hrx.PIO) as board, board.pacer() as pacer:
        port = board.port("A")
        transfer = pacer.block_io(port, hrx.READ, 16, passes=1)
        pacer.start(1)
        sim.advance(ms=3)
        port.close()
        assert transfer.done and transfer.abandoned
        assert transfer.counts == (3,)
