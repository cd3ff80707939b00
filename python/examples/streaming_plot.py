"""Streaming: ADC0's channel 0 at 5 kHz, read block after block as the board delivers them, the
last second kept and plotted with Matplotlib (to a PNG; the loop could as well redraw a window).

On the simulated boards a 7 Hz sine of 4 V is put on the channel and the simulator runs on
virtual time. Ctrl-C stops the stream at once, with nothing left pending.

    python3 streaming_plot.py [output.png] [seconds]
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import hrxdll32 as hrx  # noqa: E402

RATE_HZ = 5000
BLOCK = 500  # samples per block: ten blocks a second


def main(output: str = "streaming_plot.png", seconds: str = "3") -> int:
    if hrx.sim.available():
        hrx.sim.use_virtual_time(hrx.sim.TIME_VIRTUAL_AUTO)
        hrx.sim.set_signal("ADC0", 0, "sine", amplitude=4.0, frequency=7.0)
    wanted = int(float(seconds) * RATE_HZ / BLOCK)
    window = np.zeros(RATE_HZ)  # the last second
    times = np.zeros(RATE_HZ)
    with hrx.Board(hrx.ADC, 0) as board, board.analog_input() as inputs:
        with inputs.stream(0, rate=RATE_HZ, block=BLOCK) as stream:
            for count, block in enumerate(stream, 1):
                window = np.concatenate([window[len(block):], block["volts"]])
                times = np.concatenate([times[len(block):], block.time])
                if count == wanted:
                    break
    figure, axes = plt.subplots(figsize=(8, 4))
    axes.plot(times, window, linewidth=1)
    axes.set_xlabel("time (s)")
    axes.set_ylabel("channel 0 (V)")
    axes.set_title(f"ADC0 channel 0 at {stream.rate:g} Hz, the last second")
    axes.grid(True)
    figure.tight_layout()
    figure.savefig(output, dpi=100)
    plt.close(figure)
    print(f"{stream.blocks} blocks of {BLOCK} samples streamed at {stream.rate:g} Hz; "
          f"last second {window.min():.2f} V to {window.max():.2f} V, plotted to {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
