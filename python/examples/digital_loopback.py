"""Digital loopback: port A of PIO0's first 8255 drives port B, which reads back every pattern.

On the simulated boards the two ports are wired together here; on a real board, connect the
lines of A to those of B. Exits 1 on the first mismatch.
"""

import sys

import hrxdll32 as hrx


def main() -> int:
    if hrx.sim.available():
        hrx.sim.wire("PIO0_550A", "PIO0_550B")
    with hrx.Board(hrx.PIO, 0) as board:
        board.init_8255_modes(a=hrx.OUT, b=hrx.IN)
        with board.port("A") as out, board.port("B") as into:
            patterns = [1 << bit for bit in range(8)] + [0x00, 0xFF, 0x55, 0xAA]
            for pattern in patterns:
                out.write(pattern)
                seen = into.read()
                if seen != pattern:
                    print(f"wrote 0x{pattern:02X}, read 0x{seen:02X}")
                    return 1
            out.write(0)
    print(f"loopback: {len(patterns)} patterns read back from port A to port B")
    return 0


if __name__ == "__main__":
    sys.exit(main())
