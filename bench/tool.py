#!/usr/bin/env python3
"""What the hrx tool's stops, chains and plots cost:
- how soon a signal stops `hrx acquire`: SIGINT and SIGTERM sent while a 10 M-sample block in
  virtual time (acquired at once) is written out as rows, and while a real-time acquisition
  runs; the time from the signal to the tool's exit, target 100 ms;
- the peak memory of a chain of 3,001 commands beside that of one;
- the size of the SVG plot of 10 M samples (a few thousand points a line, whatever the length).

Usage: bench/tool.py HRX [REPETITIONS]      (bench/run passes the tool of its build)
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

STOP_TARGET_MS = 100


def stop_ms(tool, args, folder, number, started):
    """Starts the tool, waits until `started(folder)`, sends the signal and times the exit."""
    process = subprocess.Popen([tool, *args], cwd=folder, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    end = time.monotonic() + 30
    while not started(folder):
        if time.monotonic() > end:
            process.kill()
            raise SystemExit("bench: the acquisition never started")
        time.sleep(0.005)
    sent = time.monotonic()
    process.send_signal(number)
    process.wait(timeout=60)
    took = (time.monotonic() - sent) * 1000
    if process.returncode != 128 + number:
        raise SystemExit("bench: exit status %d after signal %d" % (process.returncode, number))
    return took


def size_of(name):
    return lambda folder: os.path.exists(os.path.join(folder, name)) and \
        os.path.getsize(os.path.join(folder, name)) > 4000000


def peak_kb(tool, args):
    process = subprocess.Popen([tool, *args], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("bench: %s failed" % " ".join(args[:3]))
    return usage.ru_maxrss


def main():
    tool = os.path.abspath(sys.argv[1])
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    rows = ["--virtual-time", "acquire", "ADC", "0", "-n", "10000000", "-p", "23", "-o",
            "big.csv", "--plot", "big.svg"]
    realtime = ["acquire", "ADC", "0", "--continuous", "-p", "100", "-o", "stream.csv"]
    cases = [("signal while rows are written (virtual time)", rows, size_of("big.csv")),
             ("signal while acquiring (real time)", realtime,
              lambda folder: os.path.exists(os.path.join(folder, "stream.csv")))]
    print("%-48s %8s %8s %8s" % ("hrx stop", "median", "max", "target"))
    for name, args, started in cases:
        for number in (signal.SIGINT, signal.SIGTERM):
            times = []
            for _ in range(repetitions):
                with tempfile.TemporaryDirectory() as folder:
                    times.append(stop_ms(tool, args, folder, number, started))
            label = "%s, %s" % (name, signal.Signals(number).name)
            mark = "" if statistics.median(times) <= STOP_TARGET_MS else "  MISSED"
            print("%-48s %6.1fms %6.1fms %6dms%s" % (label, statistics.median(times), max(times),
                                                    STOP_TARGET_MS, mark))

    one = peak_kb(tool, ["read", "PIO", "0", "port", "A"])
    chain = ["read", "PIO", "0", "port", "A"]
    for _ in range(3000):
        chain += ["then", "read", "PIO", "0", "port", "A"]
    print("%-48s %8d KB" % ("peak memory, one command", one))
    print("%-48s %8d KB" % ("peak memory, a chain of 3,001 commands", peak_kb(tool, chain)))

    with tempfile.TemporaryDirectory() as folder:
        plot = os.path.join(folder, "big.svg")
        subprocess.run([tool, "--virtual-time", "--signal", "0=noise,5", "acquire", "ADC", "0",
                        "-n", "10000000", "-p", "23", "-o", "none", "--plot", plot], check=True,
                       stdout=subprocess.DEVNULL)
        print("%-48s %8d KB" % ("SVG plot of 10 M samples", os.path.getsize(plot) // 1024))


if __name__ == "__main__":
    main()
