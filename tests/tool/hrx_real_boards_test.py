#!/usr/bin/env python3
"""The hrx tool beside the shipping hrxdll32.dll, which drives the real boards (Windows, run
under Wine): every command for real boards runs and reports what the library answered, and the
simulated boards' options and the demo are refused with exit status 2 before anything runs. A
board is made present with stand-in devices: files in the Wine prefix's dosdevices folder, which
open like a board's devices and on which the OS refuses every request.

Run with HRX_TOOL naming the tool (a launcher that runs hrx.exe under Wine) and WINEPREFIX the
prefix it runs in.
"""
import os
import subprocess
import unittest

TOOL = os.environ.get("HRX_TOOL", "hrx")
DOSDEVICES = os.path.join(os.environ.get("WINEPREFIX", ""), "dosdevices")
NOT_INSTALLED = "HRXGetBoardId: HRXERR_UNRECOGNISED_BOARD (39)"
NEEDS_SIMULATOR = "needs the simulated-boards hrxdll32.dll"


def hrx(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60)


class RealBoards(unittest.TestCase):
    def test_every_command_for_real_boards_runs_and_reports_the_library(self):
        cases = [
            (["list"], 0, "no boards found"),
            (["err", "98"], 0, "HRXERR_INVALID_IO_DIRECTION"),
            (["info", "PIO", "0"], 1, NOT_INSTALLED),
            (["read", "PIO", "0", "port", "A"], 1, NOT_INSTALLED),
            (["write", "PIO", "0", "port", "A", "0x5A"], 1, NOT_INSTALLED),
            (["bit", "RLY", "0", "relay", "A", "3", "on"], 1, NOT_INSTALLED),
            (["config", "8255", "PIO", "0", "out", "in", "keep"], 1, NOT_INSTALLED),
            (["ain", "ADC", "0", "3"], 1, NOT_INSTALLED),
            (["acquire", "ADC", "0", "-n", "10", "-p", "100"], 1, NOT_INSTALLED),
            (["pacer", "PIO", "0", "--period", "10", "--time", "20"], 1, NOT_INSTALLED),
            (["wdt", "status", "WDT", "0"], 1, NOT_INSTALLED),
            (["watch", "PIO", "0", "port", "B", "--time", "100"], 1, NOT_INSTALLED),
        ]
        for args, status, text in cases:
            with self.subTest(args=args):
                result = hrx(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(text, result.stdout + result.stderr)
                self.assertNotIn(NEEDS_SIMULATOR, result.stderr)

    def test_a_board_the_os_refuses_is_reported_with_the_os_error(self):
        # PIO0's base device opens, and the OS refuses its serial number request.
        stand_in = os.path.join(DOSDEVICES, "pcipio0_0000")
        with open(stand_in, "w"):
            pass
        try:
            result = hrx("info", "PIO", "0")
        finally:
            os.remove(stand_in)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("hrx: HRXGetBoardId: ", result.stderr)
        self.assertNotIn("(39)", result.stderr)

    def test_simulator_options_and_the_demo_need_the_simulated_boards_dll(self):
        cases = [
            ["--boards", "PIO0", "list"],
            ["--signal", "2=1.5", "ain", "ADC", "0", "2"],
            ["--lines", "PIO0_550B=0x3C", "read", "PIO", "0", "port", "B"],
            ["--wire", "PIO0_550A=PIO0_550B", "list"],
            ["--seed", "3", "list"],
            ["--virtual-time", "list"],
            ["--trace", "read", "PIO", "0", "port", "A"],
            ["demo"],
            # Nothing of a chain runs when a later command asks for the simulator.
            ["list", "then", "--virtual-time", "list"],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = hrx(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(NEEDS_SIMULATOR, result.stderr)
                self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    unittest.main()
