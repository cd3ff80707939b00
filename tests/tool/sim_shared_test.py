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
import subprocess
import sys
import tempfile
import time
import unittest

import service_wire

HRX = os.environ["HRX_TOOL"]
LIMIT = 20
# Debian's interpreter has NumPy, which the package needs.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
PACKAGE = os.environ.get("HRX_PYTHON_PACKAGE")
WRITE_A = ["config", "8255", "PIO", "0", "out", "in", "keep", "then",
           "write", "PIO", "0", "port", "A", "0x77"]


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
            self.held.append(service_wire.Session(self.socket, b"filler"))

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
        self.assertIn(f"the simulator service at {self.socket} refused: 256 clients already "
                      f"(service pid {self.pid()})", refused.stderr)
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
        self.assertIn(f"does not answer within 2000 ms (service pid {pid})", silent.stderr)
        status = self.hrx("sim", "status")
        self.assertEqual(status.returncode, 1)
        self.assertIn(f"does not answer within 2000 ms (service pid {pid})", status.stderr)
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
        started = subprocess.run(as_other + [HRX, "sim", "start", "--panel"], env=self.env,
                                 capture_output=True, text=True, timeout=LIMIT)
        if started.returncode != 0 and "ermission" in started.stderr:
            self.skipTest("the build cannot be run as another user: " + started.stderr)
        self.assertEqual(started.returncode, 0, started.stderr)
        try:
            refused = self.hrx(*WRITE_A)
            self.assertEqual(refused.returncode, 1)
            self.assertIn(f"belongs to another user (uid {other})", refused.stderr)
            self.assertEqual(self.hrx("sim", "status").returncode, 1)
            # The panel's URL, with its token, goes to the service's own user alone.
            panel = self.hrx("sim", "panel")
            self.assertEqual(panel.returncode, 1)
            self.assertNotIn("token=", panel.stdout + panel.stderr)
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
        self.assertIn("does not answer: its socket is gone or not its own (service pid "
                      f"{pid})", status.stderr)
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


class Holder:
    """Another program that holds board 0 of `kind` open, and its 8255 port B (port A on an ADC
    board), until closed: the panel's test driver, a program of the library's own."""

    def __init__(self, test, kind):
        driver = os.environ.get("HRX_PANEL_DRIVER")
        if not driver:
            test.skipTest("HRX_PANEL_DRIVER not set")
        self.process = subprocess.Popen([driver], env=test.env, text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        test.assertEqual(self.process.stdout.readline().strip(), "ready")
        self.process.stdin.write(f"read {kind}0 0 {0 if kind == 'ADC' else 1}\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        test.assertTrue(answer.startswith("ok"), answer)
        self.name = f"panel_driver[{self.process.pid}]"

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=LIMIT)
        self.process.stdout.close()


def section(status, title):
    """The lines of `title:` in hrx sim status."""
    lines = status.splitlines()
    at = lines.index(title + ":") + 1
    end = at
    while end < len(lines) and lines[end].startswith("  "):
        end += 1
    return lines[at:end]


class OneRunsOptions(Service):
    def test_a_trace_shows_the_runs_own_requests_and_ends_with_it(self):
        self.start()
        other = Holder(self, "ADC")
        try:
            traced = self.hrx("--trace", "read", "PIO", "0", "port", "A")
            self.assertEqual(traced.returncode, 0, traced.stderr)
            requests = [l for l in traced.stdout.splitlines() if l.startswith("  driver: #")]
            self.assertTrue(requests)
            self.assertTrue(all("PIO0_" in l for l in requests), requests)
        finally:
            other.close()
        plain = self.hrx("--json", "read", "PIO", "0", "port", "A")
        self.assertNotIn("driver:", plain.stdout)
        self.assertNotIn('"trace"', plain.stdout)
        self.assertIn("trace (the front panel's): off", self.hrx("sim", "status").stdout)

    def test_options_that_change_every_programs_boards_are_refused(self):
        self.start("--boards", "PIO0,ADC0")
        for option in (["--boards", "PIO0"], ["--virtual-time"], ["--seed", "7"]):
            with self.subTest(option=option):
                run = self.hrx(*option, "list")
                self.assertEqual(run.returncode, 2)
                self.assertIn("hrx sim set " + option[0], run.stderr)
                self.assertIn("HRXSIM_SERVICE=none", run.stderr)
        # The demo's virtual clock is not switched on for every program either.
        demo = self.hrx("demo", "--plot", os.path.join(self.dir, "demo.svg"))
        self.assertEqual(demo.returncode, 2)
        self.assertIn("hrx sim set --virtual-time", demo.stderr)
        status = self.hrx("sim", "status").stdout
        self.assertIn("clock: real time", status)
        self.assertEqual(len(section(status, "boards")), 2)
        self.assertNotIn(" set the ", self.log())
        self.assertNotIn("switched the clock", self.log())

    def test_the_board_set_changes_only_by_sim_set_refused_while_another_holds_a_board(self):
        self.start()
        other = Holder(self, "ADC")
        try:
            refused = self.hrx("sim", "set", "--boards", "PIO0")
            self.assertEqual(refused.returncode, 1)
            self.assertIn("ADC0 is held by " + other.name, refused.stderr)
            self.assertEqual(len(section(self.hrx("sim", "status").stdout, "boards")), 5)
            python = self.python("import hrxdll32 as h\ntry:\n h.sim.remove_board(19, 0)\n"
                                 "except h.sim.SimError as e:\n print(e)")
            if python:
                self.assertIn("HRXSIM_ERR_HELD", python.stdout)
                self.assertIn("ADC0 is held by " + other.name, python.stdout)
        finally:
            other.close()
        self.assertIn("refused to set the boards", self.log())
        changed = self.hrx("sim", "set", "--boards", "PIO0", "--virtual-time", "--seed", "3")
        self.assertEqual(changed.returncode, 0, changed.stderr)
        status = self.hrx("sim", "status").stdout
        self.assertEqual(section(status, "boards"), ["  PIO0:serial=410100:info=0x00010029"])
        self.assertIn("clock: virtual time (automatic)", status)
        log = self.log()
        for change in ('set the boards to "PIO0"', "switched the clock to virtual time",
                       "set the noise seed to 3"):
            self.assertIn(change, log)

    def test_signals_lines_and_wires_a_run_sets_stay_and_status_lists_them(self):
        self.start()
        run = self.hrx("--signal", "3=sine,2,0,50", "--lines", "PIO0_550B=0x5A", "--wire",
                       "PIO0_551A=PIO0_551B", "list")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("0x5A", self.hrx("read", "PIO", "0", "port", "B").stdout)
        self.assertEqual(section(self.hrx("sim", "status").stdout, "inputs"),
                         ["  PIO0_550B lines 0x5A", "  PIO0_551A wired to PIO0_551B",
                          "  ADC0:3 sine 2 V, 50 Hz, offset 0 V"])

    def test_completion_changes_nothing_whatever_is_on_the_line(self):
        completion = os.environ.get("HRX_COMPLETION")
        if not completion:
            self.skipTest("HRX_COMPLETION not set")
        self.start()
        before = self.hrx("sim", "status").stdout
        words = [HRX, "--boards", "PIO3", "--virtual-time", "--seed", "9", "--trace",
                 "--signal", "0=5", "--lines", "PIO0_550B=1", "--wire", "PIO0_550A=PIO0_550C",
                 "read", "PIO", ""]
        script = ("source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _hrx; "
                  "printf '%%s\\n' \"${COMPREPLY[@]}\"") % (
                      completion, " ".join("'%s'" % w for w in words), len(words) - 1)
        offered = subprocess.run(["bash", "-c", script], env=self.env, capture_output=True,
                                 text=True, timeout=LIMIT)
        self.assertEqual([w for w in offered.stdout.split() if not w.startswith("-")], ["3"],
                         offered.stderr)
        after = self.hrx("sim", "status").stdout
        for title in ("boards", "inputs"):
            self.assertEqual(section(after, title), section(before, title))
        self.assertIn("clock: real time", after)
        self.assertNotIn(" set the ", self.log())


class TimeModes(Service):
    def test_every_command_runs_in_a_virtual_time_services_time(self):
        self.start("--virtual-time", "--panel")
        began = time.monotonic()
        pacer = self.hrx("pacer", "PIO", "0", "--period", "10", "--time", "1000")
        self.assertIn("ticks: 100", pacer.stdout, pacer.stderr)
        embedded = self.hrx("--virtual-time", "pacer", "PIO", "0", "--period", "10", "--time",
                            "1000", env=dict(self.env, HRXSIM_SERVICE="none"))
        self.assertEqual(pacer.stdout, embedded.stdout)
        wdt = self.hrx("wdt", "set", "WDT", "0", "--timeout", "500", "then", "sleep", "600",
                       "then", "wdt", "status", "WDT", "0")
        self.assertIn("slept 600 ms of virtual time", wdt.stdout)
        self.assertIn("tripped; timeout 500 ms; 1 trip", wdt.stdout, wdt.stderr)
        demo = self.hrx("demo", "--plot", os.path.join(self.dir, "demo.svg"))
        self.assertEqual(demo.returncode, 0, demo.stderr)
        self.assertLess(time.monotonic() - began, 10)
        status = self.hrx("sim", "status").stdout
        self.assertIn("clock: virtual time (automatic)", status)
        self.assertIn("trace (the front panel's): off", status)
        self.assertRegex(status, r"front panel: http://127\.0\.0\.1:\d+/\n")
        self.assertNotIn("token", status)


class Holders(Service):
    def test_a_held_board_names_its_holder(self):
        self.start()
        other = Holder(self, "PIO")
        try:
            read = self.hrx("read", "PIO", "0", "port", "B")
            self.assertEqual(read.returncode, 1)
            self.assertIn("PIO0 is held by " + other.name, read.stderr)
            self.assertNotIn("is not installed: hrx list", read.stderr)
            python = self.python("import hrxdll32 as h\ntry:\n h.Board('PIO')\n"
                                 "except h.HrxError as e:\n print(e)")
            if python:
                self.assertIn("PIO0 is held by " + other.name, python.stdout)
        finally:
            other.close()
        embedded = self.hrx("pacer", "PIO", "0", "--period", "1", "--time", "0", "then",
                            "read", "PIO", "0", "port", "B",
                            env=dict(self.env, HRXSIM_SERVICE="none"))
        self.assertEqual(embedded.returncode, 0, embedded.stderr)

    def test_watch_observes_without_holding_while_another_program_writes(self):
        self.start()
        self.assertEqual(self.hrx("config", "8255", "PIO", "0", "out", "in", "keep").returncode, 0)
        watch = subprocess.Popen([HRX, "watch", "PIO", "0", "port", "A", "--interval", "10",
                                  "--time", "3000"], env=self.env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        try:
            time.sleep(0.5)
            written = self.hrx("write", "PIO", "0", "port", "A", "0x5A")
            self.assertEqual(written.returncode, 0, written.stderr)
            self.assertNotIn("PCIPIO0", self.hrx("sim", "status").stdout.split("clients:")[1])
            out, err = watch.communicate(timeout=LIMIT)
        finally:
            watch.kill()
        self.assertEqual(watch.returncode, 0, err)
        self.assertIn("PIO0 8255 port A (unit 0): 0x00", out)
        self.assertIn("PIO0 8255 port A (unit 0): 0x5A", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
