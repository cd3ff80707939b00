"""hrxdll32 from Python: the PCI data-acquisition boards' library over ctypes.

Two layers over one shared library (found as `library()` says):

- `hrxdll32.api`: the 37 functions one to one, the records and the constants of hrxdll32.h.
- this package: boards() and Board(kind, number), whose devices, pacer and sample clock are
  context managers that give back what they opened; every failing call raises HrxError or one
  of its kinds (NotFoundError, BusyError, ClosedError, HrxTimeoutError; a block acquisition
  that ends early, IncompleteAcquisitionError with the samples acquired), naming the board and
  device; analog input in volts and codes, block acquisition into NumPy arrays.

Every call that waits for the board takes `timeout=` in seconds, and Ctrl-C ends it: its
request is cancelled, nothing stays pending, and an interrupted acquisition's KeyboardInterrupt
carries the samples acquired in `samples`. Boards, devices and buffers may be shared between
threads: a device's calls take turns, and close() from another thread ends the call under way
with ClosedError.

`hrxdll32.sim` drives the simulated boards behind the Linux library. For example::

    import hrxdll32 as hrx

    with hrx.Board(hrx.PIO, 0) as board:
        board.init_8255_modes(a=hrx.OUT, b=hrx.IN)
        with board.port("A") as a, board.port("B") as b:
            a.write(0x5A)
            print(hex(b.read()))
"""

from . import api, sim
from ._core import (AcquisitionClosedError, AcquisitionTimeoutError, BusyError, ClosedError,
                    HrxError, HrxTimeoutError, IncompleteAcquisitionError, NotFoundError,
                    Resource, open_resources, status_text)
from ._library import ENVIRONMENT_VARIABLE, Library, LibraryNotFoundError, library
from ._version import __version__
from .boards import (ADC, BIPOLAR, C_IN, C_LOWER_OUT, C_OUT, C_UPPER_OUT, DIO, IN,
                     ISO_IN, ISO_INVERTED_IN, ISO_INVERTED_OUT, ISO_OUT, KEEP, KIND_NAMES, OUT,
                     PIO, RLY, UNIPOLAR, WDT, Board, BoardInfo, boards, find_board, find_serial)
from .buffers import Buffer
from .analog import (RANGE_GAINS, RANGE_SPANS, SAMPLE_DTYPE, Samples, Scan, range_code,
                     range_span, rate_of, sample_period, volts_of)
from .devices import (AnalogInput, AnalogOutput, Calibration, Counter, Device, DigitalPort,
                      Sample, Stream, Watchdog, WatchdogStatus)
from .pacer import READ, WRITE, BlockTransfer, Pacer, SampleClock

# The exceptions are shown, caught and pickled under the package's own name.
for _error in (HrxError, NotFoundError, BusyError, ClosedError, HrxTimeoutError,
               IncompleteAcquisitionError, AcquisitionTimeoutError, AcquisitionClosedError):
    _error.__module__ = __name__
LibraryNotFoundError.__module__ = __name__

__all__ = [
    "api", "sim", "HrxError", "NotFoundError", "BusyError", "ClosedError", "HrxTimeoutError",
    "IncompleteAcquisitionError", "AcquisitionTimeoutError", "AcquisitionClosedError",
    "Resource", "open_resources",
    "status_text",
    "ENVIRONMENT_VARIABLE", "Library", "LibraryNotFoundError", "library",
    "PIO", "DIO", "ADC", "WDT", "RLY", "KIND_NAMES", "IN", "OUT", "KEEP", "C_IN", "C_LOWER_OUT",
    "C_UPPER_OUT", "C_OUT", "ISO_IN", "ISO_OUT", "ISO_INVERTED_IN", "ISO_INVERTED_OUT",
    "BIPOLAR", "UNIPOLAR", "Board", "BoardInfo", "boards", "find_board", "find_serial", "Buffer",
    "RANGE_GAINS", "RANGE_SPANS", "SAMPLE_DTYPE", "Samples", "Scan", "Stream", "range_code",
    "range_span", "rate_of", "sample_period", "AnalogInput", "AnalogOutput", "Calibration", "Counter",
    "Device", "DigitalPort", "Sample", "Watchdog", "WatchdogStatus", "volts_of",
    "READ", "WRITE", "BlockTransfer", "Pacer", "SampleClock",
]
