"""What the analog inputs give, in the units and shapes of data acquisition: sample rates in Hz
beside periods in microseconds, input ranges as voltage spans beside their codes, a block's
samples with their time axis and over-range flags, a scan of several channels as (channels,
samples), and the output codes of volts."""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Any, Iterable

import numpy as np

from ._core import checked_int

# Range codes of the analog inputs and their gains: full scale is +-10 V / gain.
RANGE_GAINS = (1, 10, 100, 1000)
FULL_SCALE_VOLTS = 10.0
# The span (+- volts) of each range code.
RANGE_SPANS = tuple(FULL_SCALE_VOLTS / gain for gain in RANGE_GAINS)
# Sample periods in microseconds (4 counts of counter 2's 4 MHz clock each): 5 to 16384, and
# at each range code no shorter than the input amplifier settles.
PERIOD_LIMITS_US = (5, 16384)
SHORTEST_PERIOD_US = (23, 24, 100, 1000)
CHANNELS = 16  # single-ended; 8 differential

# The structured dtype of a block's samples.
SAMPLE_DTYPE = np.dtype([("code", "<i2"), ("volts", "<f8")])
# The codes at the ends of the converter's scale: a sample there may have been clipped.
CODE_LIMITS = (-32768, 32767)


def range_code(range: Any) -> int:
    """The range code of `range`: a code 0 to 3 as it is (any other integer is left for the
    library to refuse), or a span in volts, 10.0, 1.0, 0.1 or 0.01 (+-10 V to +-10 mV)."""
    if isinstance(range, bool):
        raise TypeError("range must be a range code or a span in volts, not bool")
    if isinstance(range, (int, np.integer)) and not 0 <= range <= 3 and range not in RANGE_SPANS:
        return checked_int("range", range, 0, 0xFF)
    if isinstance(range, (int, np.integer)) and 0 <= range <= 3:
        return int(range)
    if isinstance(range, (int, float, np.floating)):
        for code, span in enumerate(RANGE_SPANS):
            if math.isclose(float(range), span, rel_tol=1e-9):
                return code
        raise ValueError(f"range must be a code 0 to 3 or a span of "
                         f"{', '.join(f'{s:g}' for s in RANGE_SPANS)} V, not {range!r}")
    raise TypeError(f"range must be a range code or a span in volts, not {type(range).__name__}")


def range_span(range: Any) -> float:
    """The span of a range (code or volts): the input voltage of full scale, +- this."""
    return RANGE_SPANS[checked_int("range", range_code(range), 0, 3)]


def volts_of(code: Any, range: Any = 0) -> Any:
    """The input voltage of a sample code (or an array of them) at range `range`: the boards
    code +-10 V / gain in signed 16 bits."""
    scale = range_span(range) / 32768.0
    return np.asarray(code) * scale if isinstance(code, np.ndarray) else code * scale


def sample_period(rate: float | None = None, period: int | None = None, range: Any = 0,
                  scanned: int = 1) -> int:
    """The sample period in microseconds for exactly one of `rate` (samples per second of each
    of `scanned` channels; the nearest period the board can do) or `period` (as it is: 0 for
    none, the converter's fastest; others the library checks). ValueError for a rate outside
    what the board can do at that range."""
    if (rate is None) == (period is None):
        raise TypeError("give exactly one of rate (Hz) and period (microseconds)")
    if period is not None:
        return checked_int("period", period, 0, 0xFFFF)
    if isinstance(rate, bool) or not isinstance(rate, (int, float, np.integer, np.floating)):
        raise TypeError(f"rate must be a number of Hz, not {type(rate).__name__}")
    code = range_code(range)
    shortest = SHORTEST_PERIOD_US[code] if code < 4 else PERIOD_LIMITS_US[0]
    longest = PERIOD_LIMITS_US[1]
    fastest, slowest = 1e6 / (shortest * scanned), 1e6 / (longest * scanned)
    if not (rate > 0 and math.isfinite(rate)):
        raise ValueError(f"rate must be a positive number of Hz, not {rate!r}")
    wanted = 1e6 / (float(rate) * scanned)
    # The nearest period the board can do; a rate beyond its ends by less than half a
    # microsecond's worth still gets the end.
    nearest = int(math.floor(wanted + 0.5))
    if not shortest <= nearest <= longest:
        raise ValueError(f"rate {rate:g} Hz is outside what the board does at range code {code}"
                         f"{' with ' + str(scanned) + ' channels' if scanned > 1 else ''}: "
                         f"{slowest:.6g} to {fastest:.6g} Hz")
    return nearest


def rate_of(period: int, scanned: int = 1) -> float | None:
    """Samples per second of each of `scanned` channels at a period in microseconds; None for
    period 0 (the converter's own, unpaced rate)."""
    return 1e6 / (period * scanned) if period else None


class Samples(np.ndarray):
    """A block's samples: the structured array of "code" (int16) and "volts" (float64), with
    what the block was taken with: `channel`, `range`, `period` (microseconds, 0 unpaced),
    `rate` (Hz, None unpaced), `span` (+- volts), `time` (seconds from the request to each
    sample) and `over_range` (samples at an end of the scale). A field ("code", "volts") is a
    plain array."""

    channel: int = 0
    range: int = 0
    period: int = 0
    first: int = 0  # index of the first sample in the acquisition it is part of

    def __array_finalize__(self, source: Any) -> None:
        for name in ("channel", "range", "period", "first"):
            setattr(self, name, getattr(source, name, 0))

    def __getitem__(self, key: Any) -> Any:
        item = super().__getitem__(key)
        if isinstance(key, str) and isinstance(item, np.ndarray):
            return item.view(np.ndarray)
        return item

    @property
    def rate(self) -> float | None:
        return rate_of(self.period)

    @property
    def span(self) -> float:
        return range_span(self.range)

    @property
    def time(self) -> np.ndarray:
        """Seconds from the block request to each sample: the board takes sample i one period
        after sample i - 1, the first one period after the request (zeros when unpaced)."""
        return (np.arange(len(self)) + self.first + 1) * (self.period * 1e-6)

    @property
    def over_range(self) -> np.ndarray:
        codes = self["code"]
        return (codes == CODE_LIMITS[0]) | (codes == CODE_LIMITS[1])


def make_samples(codes: np.ndarray, channel: int, range: int, period: int,
                 first: int = 0) -> Samples:
    samples = np.empty(len(codes), dtype=SAMPLE_DTYPE).view(Samples)
    samples.channel, samples.range, samples.period, samples.first = channel, range, period, first
    structured = samples.view(np.ndarray)
    structured["code"] = codes
    structured["volts"] = volts_of(codes, range) if range < 4 else 0.0
    return samples


@dataclass(frozen=True)
class Scan:
    """Several channels acquired together, as (channels, samples): `codes` (int16) and `volts`
    (float64), row k for `channels[k]` (labelled `labels[k]`), with the `time` axis of the
    scans in seconds, `over_range` flags, `period` (microseconds per conversion), `rate`
    (scans per second, each channel's rate) and `range`. scan[channel] is that channel's row
    in volts; np.asarray(scan) the volts."""

    channels: tuple[int, ...]
    codes: np.ndarray
    volts: np.ndarray
    time: np.ndarray
    period: int
    rate: float | None
    range: int

    @property
    def labels(self) -> tuple[str, ...]:
        return tuple(f"AI{channel}" for channel in self.channels)

    @property
    def over_range(self) -> np.ndarray:
        return (self.codes == CODE_LIMITS[0]) | (self.codes == CODE_LIMITS[1])

    @property
    def span(self) -> float:
        return range_span(self.range)

    def __getitem__(self, channel: int) -> np.ndarray:
        try:
            return self.volts[self.channels.index(channel)]
        except ValueError:
            raise KeyError(f"channel {channel} is not in this scan {self.channels}") from None

    def __len__(self) -> int:
        return self.volts.shape[1]

    def __array__(self, dtype: Any = None, copy: Any = None) -> np.ndarray:
        return self.volts if dtype is None else self.volts.astype(dtype)


def channel_list(channels: Iterable[int], differential: bool) -> tuple[int, ...]:
    """The channels of a scan, checked: distinct, each within the board's channels."""
    if isinstance(channels, (int, np.integer)):
        channels = (channels,)
    listed = tuple(checked_int("channel", c, 0, (CHANNELS // (2 if differential else 1)) - 1)
                   for c in channels)
    if not listed:
        raise ValueError("a scan needs at least one channel")
    if len(set(listed)) != len(listed):
        raise ValueError(f"channels must be distinct, not {listed}")
    return listed


def make_scan(codes: np.ndarray, channels: tuple[int, ...], range: int, period: int,
              first_scan: int = 0) -> Scan:
    """The samples of a board scan of channels 0 to max(channels), cut to whole scans, as the
    rows of `channels`."""
    width = max(channels) + 1
    scans = len(codes) // width
    grid = codes[:scans * width].reshape(scans, width).T[list(channels)]
    volts = volts_of(grid, range) if range < 4 else np.zeros(grid.shape)
    # A scan's time is its first conversion's: one period after the one before.
    time = (np.arange(scans) + first_scan) * (width * period * 1e-6) + period * 1e-6
    return Scan(channels, np.ascontiguousarray(grid), np.ascontiguousarray(volts), time, period,
                rate_of(period, width), range)


def output_code(volts: float, unipolar: bool) -> int:
    """The 16-bit code of an analog output for `volts`: bipolar +-10 V in signed 16 bits,
    unipolar 0 to 10 V in unsigned 16 bits (the nearest code; ValueError outside)."""
    if isinstance(volts, bool) or not isinstance(volts, (int, float, np.integer, np.floating)):
        raise TypeError(f"volts must be a number, not {type(volts).__name__}")
    if unipolar:
        code, low, high = round(float(volts) * 6553.6), 0, 0xFFFF
        limits = "0 to 10 V (unipolar)"
    else:
        code, low, high = round(float(volts) * 3276.8), -32768, 32767
        limits = "-10 to +10 V (bipolar)"
    if not math.isfinite(volts) or not low <= code <= high:
        raise ValueError(f"{volts!r} V is outside the output's {limits}")
    return code & 0xFFFF


def output_volts(code: int, unipolar: bool) -> float:
    """The voltage of an analog output code."""
    if unipolar:
        return code * 10.0 / 65536.0
    return (code - 0x10000 if code & 0x8000 else code) * 10.0 / 32768.0
