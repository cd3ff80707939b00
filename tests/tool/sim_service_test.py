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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
