"""Every test starts on the default simulated board set (PIO0, DIO0, ADC0, WDT0, RLY0) in virtual
time, so that nothing waits on the wall clock, and ends with nothing of the library left open."""

import gc
import os

import pytest

import hrxdll32
from hrxdll32 import sim


@pytest.fixture(autouse=True)
def simulated_boards():
    sim.reset()
    sim.use_virtual_time(sim.TIME_VIRTUAL_AUTO)
    yield
    gc.collect()
    left = hrxdll32.open_resources()
    pending = sim.pending_count()
    sim.reset()
    assert left == [], f"left open: {left}"
    assert pending == 0, f"{pending} requests still pending"


@pytest.fixture
def output_dir(tmp_path):
    """Where a test writes files worth looking at afterwards (HRX_TEST_OUTPUT under ctest)."""
    folder = os.environ.get("HRX_TEST_OUTPUT")
    if not folder:
        return tmp_path
    os.makedirs(folder, exist_ok=True)
    return folder
