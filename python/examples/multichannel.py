"""Several channels at once: channels 0, 1 and 3 of ADC0, 500 scans at 1 kHz each, as
(channels, samples) with a time axis, plotted with Matplotlib and written as CSV.

On the simulated boards channel 0 carries a 10 Hz sine, channel 1 a 5 Hz square wave and
channel 3 a constant 2.5 V; the simulator runs on virtual time.

    python3 multichannel.py [output.png]
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import hrxdll32 as hrx  # noqa: E402

CHANNELS = [0, 1, 3]


def main(output: str = "multichannel.png") -> int:
    if hrx.sim.available():
        hrx.sim.use_virtual_time(hrx.sim.TIME_VIRTUAL_AUTO)
        hrx.sim.set_signal("ADC0", 0, "sine", amplitude=3.0, frequency=10.0)
        hrx.sim.set_signal("ADC0", 1, "square", amplitude=1.0, offset=-2.0, frequency=5.0)
        hrx.sim.set_signal("ADC0", 3, "constant", offset=2.5)
    with hrx.Board(hrx.ADC, 0) as board:
        scan = board.acquire(CHANNELS, 500, rate=1000, range=10.0)
    figure, axes = plt.subplots(figsize=(8, 4))
    for label, volts in zip(scan.labels, scan.volts):
        axes.plot(scan.time, volts, linewidth=1, label=label)
    axes.set_xlabel("time (s)")
    axes.set_ylabel("volts")
    axes.set_title(f"ADC0, {len(scan)} scans at {scan.rate:g} Hz (+-{scan.span:g} V)")
    axes.legend()
    axes.grid(True)
    figure.tight_layout()
    figure.savefig(output, dpi=100)
    plt.close(figure)
    table = np.column_stack([scan.time, scan.volts.T])
    np.savetxt(output.rsplit(".", 1)[0] + ".csv", table, delimiter=",", fmt="%.6f",
               header="time," + ",".join(scan.labels), comments="")
    means = ", ".join(f"{label} {volts.mean():+.2f} V" for label, volts in zip(scan.labels,
                                                                            scan.volts))
    print(f"{scan.volts.shape[0]} channels x {len(scan)} scans at {scan.rate:g} Hz: {means}; "
          f"{int(scan.over_range.sum())} over range; plotted to {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:2]))
