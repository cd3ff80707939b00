"""Paced acquisition: 2000 samples of ADC0's channel 0 at 10 kHz (the sample clock, counter 2,
at 100 us), plotted to a PNG with Matplotlib.

On the simulated boards a 50 Hz sine of 3 V on 0.5 V is put on the channel and the simulator
runs on virtual time, so the acquisition takes no wall-clock time.

    python3 paced_acquisition.py [output.png]
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import hrxdll32 as hrx  # noqa: E402

PERIOD_US = 100
COUNT = 2000


def main(output: str = "paced_acquisition.png") -> int:
    if hrx.sim.available():
        hrx.sim.use_virtual_time(hrx.sim.TIME_VIRTUAL_AUTO)
        hrx.sim.set_signal("ADC0", 0, "sine", amplitude=3.0, offset=0.5, frequency=50.0)
    with hrx.Board(hrx.ADC, 0) as board:
        samples = board.acquire(0, COUNT, PERIOD_US, range=0)
    times_ms = (np.arange(len(samples)) + 1) * PERIOD_US / 1000
    figure, axes = plt.subplots(figsize=(8, 4))
    axes.plot(times_ms, samples["volts"], linewidth=1)
    axes.set_xlabel("time (ms)")
    axes.set_ylabel("channel 0 (V)")
    axes.set_title(f"ADC0 channel 0, {COUNT} samples at {1e6 / PERIOD_US / 1000:g} kHz")
    axes.grid(True)
    figure.tight_layout()
    figure.savefig(output, dpi=100)
    plt.close(figure)
    print(f"{len(samples)} samples, {samples['volts'].min():.3f} V to "
          f"{samples['volts'].max():.3f} V, plotted to {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:2]))
