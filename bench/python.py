#!/usr/bin/env python3
"""What the Python package's interruptible waits cost:
- how soon Ctrl-C ends a call that waits: SIGINT to the main thread while a 10 s real-time
  acquisition runs and while a pending port read waits, the time until KeyboardInterrupt is
  raised, target 100 ms;
- what a call that waits inside the library pays for running on a worker thread: a conversion
  from the main thread (on a worker) beside one from another thread (called directly).

Usage: bench/python.py LIBRARY [REPETITIONS]      (bench/run passes the library of its build)
"""
import os
import signal
import statistics
import sys
import threading
import time

STOP_TARGET_MS = 100


def stop_ms(hrx, action):
    """Runs `action` in the main thread, sends SIGINT once it waits, times the interruption."""
    sent = []

    def interrupt():
        hrx.sim.wait_pending(1, 10_000)
        time.sleep(0.05)
        sent.append(time.monotonic())
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

    helper = threading.Thread(target=interrupt)
    helper.start()
    try:
        action()
    except KeyboardInterrupt:
        took = (time.monotonic() - sent[0]) * 1000
    else:
        raise SystemExit("bench: the call was not interrupted")
    helper.join()
    return took


def conversion_us(inputs, count=2000):
    start = time.perf_counter()
    for _ in range(count):
        inputs.ain(0)
    return (time.perf_counter() - start) / count * 1e6


def main(library, repetitions="5"):
    os.environ["HRXDLL32_LIBRARY"] = library
    os.environ.setdefault("HRXSIM_SERVICE", "none")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
    import hrxdll32 as hrx

    sim = hrx.sim
    runs = int(repetitions)
    print(f"{'case':<44}{'median':>10}{'target':>10}")
    with hrx.Board(hrx.ADC) as adc, adc.analog_input() as inputs, hrx.Board(hrx.PIO) as pio, \
            pio.port("A") as port:
        block = [stop_ms(hrx, lambda: inputs.acquire(0, 100_000, period=100)) for _ in range(runs)]
        print(f"{'Ctrl-C to KeyboardInterrupt, acquisition':<44}{statistics.median(block):>8.1f}ms"
              f"{STOP_TARGET_MS:>8}ms")
        sim.set_completion(sim.REQ_PORT_READ, sim.COMPLETE_PENDING, 10**12)
        read = [stop_ms(hrx, port.read) for _ in range(runs)]
        sim.set_completion(sim.REQ_PORT_READ, sim.COMPLETE_NATURAL)
        print(f"{'Ctrl-C to KeyboardInterrupt, pending read':<44}{statistics.median(read):>8.1f}ms"
              f"{STOP_TARGET_MS:>8}ms")
        sim.use_virtual_time(sim.TIME_VIRTUAL_AUTO)
        worker = [conversion_us(inputs) for _ in range(runs)]
        direct = []
        for _ in range(runs):
            thread = threading.Thread(target=lambda: direct.append(conversion_us(inputs)))
            thread.start()
            thread.join()
        print(f"{'conversion, main thread (worker)':<44}{statistics.median(worker):>8.1f}us")
        print(f"{'conversion, other thread (direct)':<44}{statistics.median(direct):>8.1f}us")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    main(*sys.argv[1:3])
