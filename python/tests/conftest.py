"""Every test starts on the default simulated board set (PIO0, DIO0, ADC0, WDT0, RLY0) in virtual
time, so that nothing waits on the wall clock, and ends with nothing of the library left open:
neither in the package's own register nor in the library (every device of every installed board
opens again afterwards)."""

import gc

import pytest

import hrxdll32
from hrxdll32 import sim
from held import devices_still_held


@pytest.fixture(autouse=True)
def simulated_boards():
    sim.reset()
    sim.use_virtual_time(sim.TIME_VIRTUAL_AUTO)
    yield
    gc.collect()
    left = hrxdll32.open_resources()
    pending = sim.pending_count()
    held = devices_still_held()
    sim.reset()
    assert left == [], f"left open: {left}"
    assert held == [], f"still held in the library: {held}"
    assert pending == 0, f"{pending} requests still pending"
