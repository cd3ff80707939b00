#!/usr/bin/env python3
"""hrx sim start, run, stop and status from the outside, on a socket of the test's own."""
import os
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HRX = os.environ["HRX_TOOL"]
LIMIT = 20


class SimService(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hrxsim-tool-")
        os.chmod(self.dir, 0o700)
        self.socket = os.path.join(self.dir, "service.sock")
        self.env = dict(os.environ, HRXSIM_SERVICE=self.socket)

    def tearDown(self):
        self.hrx("sim", "stop")
        subprocess.run(["rm", "-rf", self.dir], check=False)

    def hrx(self, *args):
        return subprocess.run([HRX, *args], env=self.env, capture_output=True, text=True,
                              timeout=LIMIT)

    def test_start_status_stop_and_their_exit_statuses(self):
        self.assertEqual(self.hrx("sim", "status").returncode, 3)
        started = self.hrx("sim", "start", "--boards", "PIO0,RLY1", "--virtual-time")
        self.assertEqual(started.returncode, 0, started.stderr)
        self.assertIn(self.socket, started.stdout)
        self.assertEqual(stat.S_IMODE(os.stat(self.socket).st_mode), 0o600)

        again = self.hrx("sim", "start")
        self.assertEqual(again.returncode, 1)
        self.assertIn("already runs", again.stderr)

        status = self.hrx("sim", "status")
        self.assertEqual(status.returncode, 0, status.stderr)
        self.assertIn("PIO0:serial=410100", status.stdout)
        self.assertIn("RLY1:", status.stdout)
        self.assertNotIn("ADC0", status.stdout)

        stopped = self.hrx("sim", "stop")
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertFalse(os.path.exists(self.socket))
        self.assertEqual(self.hrx("sim", "status").returncode, 3)
        log = open(os.path.join(self.dir, "service.log")).read()
        self.assertIn("started", log)
        self.assertIn("stopped", log)

    def test_bad_board_set_starts_nothing(self):
        bad = self.hrx("sim", "start", "--boards", "PIO0,XYZ9")
        self.assertEqual(bad.returncode, 2)
        self.assertEqual(self.hrx("sim", "status").returncode, 3)

    def test_run_in_the_foreground_stops_on_sigterm(self):
        run = subprocess.Popen([HRX, "sim", "run"], env=self.env, stderr=subprocess.PIPE,
                               text=True)
        deadline = time.monotonic() + LIMIT
        while self.hrx("sim", "status").returncode != 0:
            self.assertLess(time.monotonic(), deadline, "the service never answered")
            time.sleep(0.05)
        run.send_signal(signal.SIGTERM)
        _, err = run.communicate(timeout=LIMIT)
        self.assertEqual(run.returncode, 0)
        self.assertIn("stopped by SIGTERM", err)
        self.assertFalse(os.path.exists(self.socket))

    def test_an_acquisition_the_service_leaves_keeps_its_rows_and_plot_and_says_why(self):
        self.assertEqual(self.hrx("sim", "start").returncode, 0)
        csv = os.path.join(self.dir, "block.csv")
        plot = os.path.join(self.dir, "block.svg")
        # 20 s of samples, 1 ms apart: the service stops under it.
        acquire = subprocess.Popen([HRX, "acquire", "ADC", "0", "-n", "20000", "-p", "1000",
                                    "--no-progress", "-o", csv, "--plot", plot],
                                   env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        deadline = time.monotonic() + LIMIT
        def rows():
            with open(csv) as f:
                return len(f.readlines()) - 1  # the header

        while not os.path.exists(csv) or rows() < 2:
            self.assertLess(time.monotonic(), deadline, "no samples arrived")
            time.sleep(0.02)
        self.assertEqual(self.hrx("sim", "stop").returncode, 0)
        _, err = acquire.communicate(timeout=LIMIT)
        self.assertEqual(acquire.returncode, 1, err)
        acquired = rows()
        self.assertLess(acquired, 20000)
        lines = err.splitlines()
        # The block's own failure, not the clean-up's after it.
        self.assertEqual(lines[0], "hrx: HRXReadBlockAin: HRXERR_READBLOCK_FAILED (118), OS error "
                                   "1167 (ERROR_DEVICE_NOT_CONNECTED)", err)
        self.assertIn(f"{acquired} of 20000 samples were acquired before the block failed: the board "
                      "is no longer there (removed, or the simulator service went away); kept in "
                      f"{csv}, plot in {plot}", err)
        self.assertNotIn("HRXReleaseAPacer", err)
        with open(plot) as f:
            svg = f.read()
        self.assertTrue(svg.startswith("<svg") or svg.startswith("<?xml"), svg[:80])
        self.assertTrue(svg.rstrip().endswith("</svg>"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
