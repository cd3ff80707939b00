#!/usr/bin/env python3
"""The simulator service as the one device every program of the user reaches: programs that are
refused or not answered are told why and never fall back to boards of their own, and the service
is found by its lock file when its socket is gone. Every case runs the tool (and Python) as
separate processes against a service of the test's own, each step under a time limit."""
import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HRX = os.environ["HRX_TOOL"]
LIMIT = 20
# Debian's interpreter has NumPy, which the package needs.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
PACKAGE = os.environ.get("HRX_PYTHON_PACKAGE")
WRITE_A = ["config", "8255", "PIO", "0", "out", "in", "keep", "then",
           "write", "PIO", "0", "port", "A", "0x77"]


def hello_frame(program=b"filler"):
    """A HELLO of this program, as the library sends it."""
    payload = struct.pack("<IHHIH", 0x53585248, 1, 64, os.getpid(), len(program)) + program
    return struct.pack("<IHHI", 12 + len(payload), 1, 0, 1) + payload


def ended(pid):
    """Whether process `pid` has exited (a zombie nobody has reaped yet counts)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class Service(unittest.TestCase):
    """A service at a socket of the test's own, stopped (and continued) when the test ends."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hrxsim-shared-")
        os.chmod(self.dir, 0o700)
        self.socket = os.path.join(self.dir, "service.sock")
        self.env = dict(os.environ, HRXSIM_SERVICE=self.socket)
        self.held = []

    def tearDown(self):
        for s in self.held:
            s.close()
        pid = self.pid()
        if pid and not ended(pid):
            os.kill(pid, signal.SIGCONT)
        self.hrx("sim", "stop")
        shutil.rmtree(self.dir, ignore_errors=True)

    def hrx(self, *args, env=None, limit=LIMIT):
        return subprocess.run([HRX, *args], env=env or self.env, capture_output=True, text=True,
                              timeout=limit)

    def start(self, *args):
        started = self.hrx("sim", "start", *args)
        self.assertEqual(started.returncode, 0, started.stderr)
        return started

    def pid(self):
        """The pid in the service's lock file, 0 when there is none."""
        try:
            with open(self.socket + ".lock") as f:
                return int(f.read().strip() or 0)
        except (OSError, ValueError):
            return 0

    def await_end(self, pid):
        """Waits for process `pid` to end: its lock goes as it exits, a moment before."""
        deadline = time.monotonic() + 5
        while not ended(pid):
            self.assertLess(time.monotonic(), deadline, "the service never ended")
            time.sleep(0.02)

    def log(self):
        with open(os.path.join(self.dir, "service.log")) as f:
            return f.read()

    def fill(self, count):
        """Connects `count` clients that say HELLO and hold their sessions."""
        for _ in range(count):
            s = socket.socket(socket.AF_UNIX)
            s.settimeout(LIMIT)
            s.connect(self.socket)
            s.sendall(hello_frame())
            self.assertGreater(len(s.recv(64)), 0)
            self.held.append(s)

    def read_a(self):
        """PIO0 port A as the service's boards hold it."""
        run = self.hrx("read", "PIO", "0", "port", "A")
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout

    def python(self, code):
        """Runs `code` with the hrxdll32 package in a process of its own; None when the package
        cannot load this build's library (a sanitized one)."""
        if not PACKAGE:
            return None
        return subprocess.run([PYTHON, "-c", code], env=dict(self.env, PYTHONPATH=PACKAGE),
                              capture_output=True, text=True, timeout=LIMIT)


class NoPrivateBoards(Service):
    def test_a_full_service_refuses_with_its_reason_and_nothing_falls_back(self):
        self.start()
        self.fill(256)
        refused = self.hrx(*WRITE_A)
        self.assertEqual(refused.returncode, 1, refused.stdout)
        self.assertIn(f"the simulator service at {self.socket} (pid {self.pid()}) refused: "
                      "256 clients already", refused.stderr)
        status = self.hrx("sim", "status")
        self.assertEqual(status.returncode, 1)
        self.assertIn("refused: 256 clients already", status.stderr)
        listed = self.hrx("list")
        self.assertEqual(listed.returncode, 1, listed.stdout)
        self.assertIn("256 clients already", listed.stderr)
        python = self.python("import hrxdll32 as h\ntry:\n h.Board('PIO')\n"
                             "except h.HrxError as e:\n print(e)\n"
                             "print(h.sim.service_error())")
        if python:
            self.assertEqual(python.returncode, 0, python.stderr)
            self.assertIn("HRXERR_UNRECOGNISED_BOARD", python.stdout)
            self.assertEqual(python.stdout.count("refused: 256 clients already"), 2,
                             python.stdout)
        # Once a client leaves, the write reaches the shared board: it was never made elsewhere.
        self.held.pop().close()
        time.sleep(0.2)
        self.assertIn("0x00", self.read_a())
        written = self.hrx(*WRITE_A)
        self.assertEqual(written.returncode, 0, written.stderr)
        self.assertIn("0x77", self.read_a())

    def test_a_stopped_service_does_not_answer_and_is_named_by_its_pid(self):
        self.start()
        pid = self.pid()
        os.kill(pid, signal.SIGSTOP)
        began = time.monotonic()
        silent = self.hrx(*WRITE_A)
        self.assertLess(time.monotonic() - began, 6)
        self.assertEqual(silent.returncode, 1)
        self.assertIn(f"(pid {pid}) does not answer", silent.stderr)
        status = self.hrx("sim", "status")
        self.assertEqual(status.returncode, 1)
        self.assertIn(f"(pid {pid}) does not answer", status.stderr)
        os.kill(pid, signal.SIGCONT)
        self.assertIn("0x00", self.read_a())

    def test_a_stale_socket_or_none_means_the_embedded_boards(self):
        stale = socket.socket(socket.AF_UNIX)
        stale.bind(self.socket)
        stale.close()
        for env in (self.env, dict(self.env, HRXSIM_SERVICE="none")):
            run = self.hrx(*WRITE_A, "then", "list", env=env)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("the simulated boards of this run", run.stdout)
        status = self.hrx("sim", "status")
        self.assertEqual(status.returncode, 3)
        self.assertIn("no service runs", status.stderr)

    def test_another_users_service_is_refused(self):
        if os.getuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to run a service as another user")
        other = pwd.getpwnam("nobody").pw_uid
        os.chown(self.dir, other, other)
        as_other = ["setpriv", f"--reuid={other}", f"--regid={other}", "--clear-groups"]
        started = subprocess.run(as_other + [HRX, "sim", "start"], env=self.env,
                                 capture_output=True, text=True, timeout=LIMIT)
        if started.returncode != 0 and "ermission" in started.stderr:
            self.skipTest("the build cannot be run as another user: " + started.stderr)
        self.assertEqual(started.returncode, 0, started.stderr)
        try:
            refused = self.hrx(*WRITE_A)
            self.assertEqual(refused.returncode, 1)
            self.assertIn(f"belongs to another user (uid {other})", refused.stderr)
            self.assertEqual(self.hrx("sim", "status").returncode, 1)
        finally:
            subprocess.run(as_other + [HRX, "sim", "stop"], env=self.env, capture_output=True,
                           timeout=LIMIT)


class Lifetime(Service):
    def test_a_removed_socket_is_put_back(self):
        self.start()
        os.unlink(self.socket)
        deadline = time.monotonic() + 5
        while not os.path.exists(self.socket):
            self.assertLess(time.monotonic(), deadline, "the socket never came back")
            time.sleep(0.05)
        self.assertEqual(self.hrx("sim", "status").returncode, 0)
        self.assertIn("was removed or replaced: listening there again", self.log())

    def test_stop_finds_a_service_by_its_lock_file_when_it_cannot_be_reached(self):
        self.start()
        pid = self.pid()
        os.kill(pid, signal.SIGSTOP)
        os.unlink(self.socket)
        status = self.hrx("sim", "status")
        self.assertEqual(status.returncode, 1)
        self.assertIn(f"(pid {pid}) does not answer: its socket is gone", status.stderr)
        again = self.hrx("sim", "start")
        self.assertEqual(again.returncode, 1)
        self.assertIn(f"already runs at {self.socket} (pid {pid})", again.stderr)
        stopped = self.hrx("sim", "stop")
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertIn(f"simulator service (pid {pid}) at {self.socket} stopped", stopped.stdout)
        self.assertEqual(self.hrx("sim", "status").returncode, 3)
        self.await_end(pid)

    def test_a_socket_that_cannot_be_put_back_stops_the_service_cleanly(self):
        self.start()
        pid = self.pid()
        os.unlink(self.socket)
        os.mkdir(self.socket)
        deadline = time.monotonic() + 5
        while self.hrx("sim", "status").returncode != 3:
            self.assertLess(time.monotonic(), deadline, "the service never stopped")
            time.sleep(0.1)
        self.assertIn("is gone and cannot be put back", self.log())
        self.await_end(pid)

    def test_run_ends_with_130_on_ctrl_c_and_the_help_lists_3(self):
        run = subprocess.Popen([HRX, "sim", "run"], env=self.env, stderr=subprocess.PIPE,
                               text=True)
        deadline = time.monotonic() + LIMIT
        while self.hrx("sim", "status").returncode != 0:
            self.assertLess(time.monotonic(), deadline, "the service never answered")
            time.sleep(0.05)
        run.send_signal(signal.SIGINT)
        run.communicate(timeout=LIMIT)
        self.assertEqual(run.returncode, 130)
        self.assertIn("3 no simulator service runs", self.hrx("--help").stdout)
        self.assertIn("Ctrl-C (exit 130)", self.hrx("sim", "--help").stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
