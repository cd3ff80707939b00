"""Watchdog refresher: arms WDT0's watchdog with a 1 s time-out and refreshes it every 500 ms
for a number of rounds (10 by default), then disables it. Should the program stop refreshing,
the watchdog trips.

On the simulated boards time is virtual: each wait advances the simulator's clock instead of
sleeping, and the program checks at the end that the watchdog never tripped.

    python3 watchdog_refresher.py [rounds]
"""

import sys
import time

import hrxdll32 as hrx

TIMEOUT_MS = 1000
REFRESH_MS = 500


def wait_ms(milliseconds: int) -> None:
    if hrx.sim.available():
        hrx.sim.advance(ms=milliseconds)
    else:
        time.sleep(milliseconds / 1000)


def main(rounds: int = 10) -> int:
    if hrx.sim.available():
        hrx.sim.use_virtual_time(hrx.sim.TIME_VIRTUAL)
    with hrx.Board(hrx.WDT, 0) as board, board.watchdog() as dog:
        dog.set_timeout(TIMEOUT_MS)
        dog.clear_trip()
        dog.enable()
        for _ in range(rounds):
            wait_ms(REFRESH_MS)
            dog.refresh()
        # The read block may come 2000 ms after the last set or read at the earliest.
        status = dog.status()
        dog.disable()
    print(f"refreshed {rounds} times every {REFRESH_MS} ms; the watchdog "
          f"{'tripped' if status.tripped else 'never tripped'} (trips: {status.trips})")
    return 1 if status.tripped else 0


if __name__ == "__main__":
    sys.exit(main(*map(int, sys.argv[1:2])))
