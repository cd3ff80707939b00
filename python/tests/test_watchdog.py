"""The watchdog through the Pythonic layer: operations, the set and read blocks decoded, the
spacing of sets and reads, all on virtual time."""

import pytest

import hrxdll32 as hrx
from hrxdll32 import api, sim


def test_operations_arm_refresh_and_trip():
    with hrx.Board(hrx.WDT) as board, board.watchdog() as dog:
        dog.set_timeout(500)
        dog.enable()
        sim.advance(ms=400)
        dog.refresh()
        sim.advance(ms=400)
        assert sim.watchdog_state("WDT0")[:4] == (True, False, 500, 100)
        sim.advance(ms=100)
        state = sim.watchdog_state("WDT0")
        assert (state.enabled, state.tripped, state.trips) == (False, True, 1)
        dog.clear_trip()
        assert not sim.watchdog_state("WDT0").tripped
        with pytest.raises(ValueError):
            dog.set_timeout(150)
        with pytest.raises(hrx.HrxError) as failure:
            dog.operate(7)
        assert failure.value.code == api.HRXERR_INVALID_WDT_OPERATION


def test_set_and_read_blocks_are_decoded_and_spaced():
    with hrx.Board(hrx.WDT) as board, board.watchdog() as dog:
        dog.configure(3000, enable=True, warning_ms=1000)
        with pytest.raises(hrx.HrxError) as failure:
            dog.status()
        assert failure.value.code == api.HRXERR_WDTACCESS_TOOSOON
        sim.advance(ms=2100)
        assert dog.status() == hrx.WatchdogStatus(enabled=True, tripped=False, warning=True,
                                                  time_left_ms=900, timeout_ms=3000, trips=0)
        sim.advance(ms=3000)
        status = dog.status()
        assert (status.enabled, status.tripped, status.trips) == (False, True, 1)
        sim.advance(ms=2000)
        with pytest.raises(hrx.HrxError) as failure:
            dog.configure(0)
        assert failure.value.code == api.HRXERR_VALUE_OUT_OF_RANGE


def test_watchdog_only_on_a_watchdog_board():
    with hrx.Board(hrx.PIO) as board:
        with pytest.raises(hrx.HrxError) as failure:
            board.watchdog()
        assert failure.value.code == api.HRXERR_UNRECOGNISED_DEVICE
