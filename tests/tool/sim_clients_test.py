#!/usr/bin/env python3
"""The simulator service under careless and hostile clients, each its own process: names of any
bytes, clients that never read, many pending requests, a stop while time runs, abandoned
transfers, a log that rotates, and the panel beside idle and slow connections. Run one case:
sim_clients_test.py Names."""
import http.client
import json
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_wire as wire  # noqa: E402

HRX = os.environ["HRX_TOOL"]
LIMIT = 20
URL = re.compile(r"^front panel: (http://\S+)$", re.M)
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S")


class ServiceCase(unittest.TestCase):
    """A service of the test's own, started by the tool on a private socket."""

    start_arguments = ()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hrxsim-clients-")
        os.chmod(self.dir, 0o700)
        self.socket = os.path.join(self.dir, "service.sock")
        self.log = os.path.join(self.dir, "service.log")
        self.env = dict(os.environ, HRXSIM_SERVICE=self.socket)
        started = self.hrx("sim", "start", *self.start_arguments)
        self.assertEqual(started.returncode, 0, started.stderr)
        found = URL.search(started.stdout.decode())
        self.panel = urllib.parse.urlsplit(found.group(1)) if found else None

    def tearDown(self):
        self.hrx("sim", "stop")
        subprocess.run(["rm", "-rf", self.dir], check=False)

    def hrx(self, *args, timeout=LIMIT):
        return subprocess.run([HRX, *args], env=self.env, capture_output=True, timeout=timeout)

    def session(self, program=b"test"):
        return wire.Session(self.socket, program)

    def service_pid(self):
        session = self.session()
        pid = session.service_pid
        session.close()
        return pid

    @staticmethod
    def threads(pid):
        return len(os.listdir(f"/proc/{pid}/task"))

    @staticmethod
    def memory_files(pid):
        """The memory files (shared buffers) the process has mapped."""
        with open(f"/proc/{pid}/maps") as f:
            return sum(1 for line in f if "/memfd:" in line)

    @staticmethod
    def ends_within(process, seconds):
        """True once the process behind the pidfd has ended, within `seconds`."""
        return bool(select.select([process], [], [], seconds)[0])

    def eventually(self, condition, seconds=LIMIT):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def log_text(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", errors="strict")

    def panel_get(self, path):
        connection = http.client.HTTPConnection(self.panel.hostname, self.panel.port,
                                                timeout=LIMIT)
        connection.request("GET", path + ("&" if "?" in path else "?") + self.panel.query)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, body


class Names(ServiceCase):
    """Program names of any bytes reach the log, the status and the panel's trace escaped."""

    start_arguments = ("--panel", "--trace")
    NAMES = {
        b"relay-\xe9": "relay-\\xE9",
        b"\xed\xa0\x80": "\\xED\\xA0\\x80",
        b"two\n2000-01-01 00:00:00.000 forged": "two\\x0A2000-01-01 00:00:00.000 forged",
        b"\x1b[2J\x1b]0;title\x07": "\\x1B[2J\\x1B]0;title\\x07",
        "\u202eevil".encode(): "\\u202Eevil",
    }

    def test_names_of_any_bytes_are_shown_escaped_everywhere(self):
        sessions = []
        for program in self.NAMES:
            session = self.session(program)
            channel = session.attach()
            handle = channel.open(b"\\\\.\\PCIPIO0_550A")
            kind, _, _ = channel.control(handle, wire.READ_PORT, 1, 1)
            self.assertEqual(kind, 0)
            sessions.append((session, channel))

        status, body = self.panel_get("/state")
        self.assertEqual(status, 200)
        state = json.loads(body.decode("utf-8", errors="strict"))
        clients = {row["client"] for row in state["trace"]["requests"]}
        for shown in self.NAMES.values():
            self.assertIn(f"{shown}[{os.getpid()}]", clients)

        text = self.hrx("sim", "status")
        self.assertEqual(text.returncode, 0, text.stderr)
        shown = text.stdout.decode("utf-8", errors="strict")
        self.assertNotIn("\x1b", shown)
        for escaped in self.NAMES.values():
            self.assertIn(f"({escaped})", shown)
        as_json = self.hrx("sim", "status", "--json")
        self.assertEqual(as_json.returncode, 0, as_json.stderr)
        lines = json.loads(as_json.stdout.decode("utf-8", errors="strict"))["status"]
        self.assertTrue(any("relay-\\xE9" in line for line in lines))

        for session, channel in sessions:
            channel.close()
            session.close()
        self.assertEqual(self.hrx("sim", "status").returncode, 0)
        with open(self.log, "rb") as f:
            log = f.read().decode("utf-8", errors="strict")
        for line in log.splitlines():
            self.assertRegex(line, LOG_LINE)
        self.assertNotIn("\n2000-01-01", log)
        self.assertIn("(two\\x0A2000-01-01 00:00:00.000 forged) connected", log)


class Unread(ServiceCase):
    """Clients that send requests and never read the answers are held back and disconnected;
    a client that reads is served all along."""

    def test_clients_that_never_read_are_held_back_then_disconnected(self):
        lazy = []
        for _ in range(4):
            session = self.session(b"lazy")
            channels = [session.attach() for _ in range(16)]
            for channel in channels:
                channel.sock.setblocking(False)
            lazy.append((session, channels))
        good = self.session(b"good").attach()
        requests = wire.frame(wire.STATUS) * 200
        start = time.monotonic()
        while time.monotonic() - start < 3:
            for _, channels in lazy:
                for channel in channels:
                    try:
                        channel.sock.send(requests)
                    except (BlockingIOError, BrokenPipeError, ConnectionResetError):
                        pass
            # Answered while the others' answers pile up.
            good.call(wire.PING, b"", wire.PONG, timeout=2)
        for session, _ in lazy:
            self.assertTrue(session.closed_by_peer(LIMIT))
        self.assertEqual(self.log_text().count("does not read its answers"), len(lazy))
        good.call(wire.PING, b"", wire.PONG, timeout=2)


class Pending(ServiceCase):
    """Pending requests of any number hold no thread each."""

    def test_a_thousand_pending_conversions_leave_the_threads_as_they_were(self):
        pid = self.service_pid()
        before = self.threads(pid)
        session = self.session()
        channel = session.attach()
        self.assertEqual(channel.simcall(wire.OP_USE_VIRTUAL_TIME,
                                         struct.pack("<i", wire.TIME_VIRTUAL))[0], 0)
        ain = channel.open(b"\\\\.\\PCIADC0_AI00")
        for request in range(1, 1025):
            channel.send(wire.Channel.control_frame(ain, wire.READ_PORT, 4, request,
                                                    bytes([0, 0, 0])))
        for _ in range(1024):
            self.assertEqual(struct.unpack_from("<I", channel.expect(wire.ANSWER))[0], 1)
        self.assertIn(b", 1024 pending", self.hrx("sim", "status").stdout)
        self.assertEqual(self.threads(pid), before)
        session.close()
        channel.close()
        self.assertTrue(self.eventually(
            lambda: b" pending" not in self.hrx("sim", "status").stdout.replace(b" 0 pending", b"")))
        self.assertEqual(self.threads(pid), before)


class Stop(ServiceCase):
    """A stop always stops: no time a client runs holds the service after its client is gone or
    after `hrx sim stop`."""

    def advance_for_ever(self, program):
        """A client whose advance would run a fast pacer for 30 years of virtual time."""
        session = self.session(program)
        channel = session.attach()
        self.assertEqual(channel.simcall(wire.OP_USE_VIRTUAL_TIME,
                                         struct.pack("<i", wire.TIME_VIRTUAL))[0], 0)
        self.assertEqual(channel.simcall(wire.OP_START_PACER,
                                         wire.text(b"PIO0") + struct.pack("<I", 40))[0], 0)
        channel.send(wire.frame(wire.SIMCALL, struct.pack("<HQ", wire.OP_ADVANCE_NS, 10**18)))
        return session, channel

    def test_an_advance_whose_client_went_away_holds_nothing(self):
        session, channel = self.advance_for_ever(b"advancer")
        time.sleep(0.2)
        channel.close()
        session.close()
        # The next client's time runs at once.
        other = self.session().attach()
        self.assertEqual(other.simcall(wire.OP_ADVANCE_NS, struct.pack("<Q", 1000))[0], 0)

    def test_sim_stop_during_an_advance_ends_the_process(self):
        process = os.pidfd_open(self.service_pid())
        self.advance_for_ever(b"advancer")
        time.sleep(0.2)
        stopped = self.hrx("sim", "stop")
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertIn(b"stopped", stopped.stdout)
        self.assertTrue(self.ends_within(process, 0))
        self.assertFalse(os.path.exists(self.socket))

    def test_sigterm_ends_the_service_during_an_advance(self):
        pid = self.service_pid()
        process = os.pidfd_open(pid)
        self.advance_for_ever(b"advancer")
        time.sleep(0.2)
        os.kill(pid, signal.SIGTERM)
        self.assertTrue(self.ends_within(process, 2))
        self.assertIn("stopped by SIGTERM", self.log_text())
        self.assertFalse(os.path.exists(self.socket))

    def test_sim_stop_of_a_service_that_does_not_answer_ends_it_and_says_how(self):
        pid = self.service_pid()
        process = os.pidfd_open(pid)
        os.kill(pid, signal.SIGSTOP)
        stopped = self.hrx("sim", "stop")
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertIn(b"sending SIGTERM", stopped.stderr)
        self.assertIn(f"(pid {pid}) at {self.socket} stopped".encode(), stopped.stdout)
        self.assertTrue(self.ends_within(process, 0))

    def test_sim_stop_kills_what_listens_at_the_socket_and_will_not_end(self):
        self.assertEqual(self.hrx("sim", "stop").returncode, 0)
        # Something of this user at the socket that answers nothing and ignores SIGTERM.
        squatter = subprocess.Popen([sys.executable, "-c", (
            "import signal, socket, sys, time\n"
            "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
            "s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(8)\n"
            "print('ready', flush=True)\n"
            "time.sleep(60)\n"), self.socket], stdout=subprocess.PIPE)
        self.assertEqual(squatter.stdout.readline(), b"ready\n")
        stopped = self.hrx("sim", "stop")
        self.assertEqual(stopped.returncode, 0, stopped.stderr)
        self.assertIn(b"sending SIGTERM", stopped.stderr)
        self.assertIn(b"sending SIGKILL", stopped.stderr)
        self.assertIn(b"killed by SIGKILL", stopped.stdout)
        self.assertEqual(squatter.wait(timeout=LIMIT), -signal.SIGKILL)


class Abandoned(ServiceCase):
    """The memory files of transfers abandoned by their clients go at once, whatever else is
    pending."""

    start_arguments = ("--boards", "PIO0,ADC0,ADC1")

    def test_killed_clients_blocks_give_their_memory_files_back_while_a_conversion_waits(self):
        pid = self.service_pid()
        control = self.session().attach()
        # Another client's conversion on ADC1 stays pending for an hour.
        self.assertEqual(control.simcall(wire.OP_SET_COMPLETION, struct.pack(
            "<iiQ", wire.REQ_CONVERSION, wire.COMPLETE_PENDING, 3600 * 10**9))[0], 0)
        waiting = subprocess.Popen([HRX, "ain", "ADC", "1", "0"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pending = lambda: control.simcall(wire.OP_PENDING_COUNT)[0]  # noqa: E731
        self.assertTrue(self.eventually(lambda: pending() == 1))
        for _ in range(8):
            # A block of 1,000,000 samples (2 MB) at 1 ms: about 17 minutes.
            block = subprocess.Popen([HRX, "acquire", "ADC", "0", "-n", "1000000", "-p", "1000",
                                      "--no-progress", "-o", "/dev/null"], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.assertTrue(self.eventually(lambda: self.memory_files(pid) > 0))
            block.kill()
            block.wait()
            self.assertTrue(self.eventually(lambda: self.memory_files(pid) == 0))
        self.assertEqual(pending(), 1)
        waiting.kill()
        waiting.wait()


class Time(ServiceCase):
    """Times a client gives are checked: an advance past the clock's range is refused."""

    def test_an_advance_past_the_clocks_range_is_refused_and_moves_nothing(self):
        channel = self.session().attach()
        self.assertEqual(channel.simcall(wire.OP_USE_VIRTUAL_TIME,
                                         struct.pack("<i", wire.TIME_VIRTUAL))[0], 0)
        self.assertEqual(channel.simcall(wire.OP_ADVANCE_NS, struct.pack("<Q", 5000))[0], 0)
        now = struct.unpack("<Q", channel.simcall(wire.OP_NOW_NS)[1])[0]
        for ns in (2**64 - 1, 2**64 - 1 - now):
            self.assertEqual(channel.simcall(wire.OP_ADVANCE_NS, struct.pack("<Q", ns))[0],
                             wire.ERR_ARGUMENT)
        self.assertEqual(struct.unpack("<Q", channel.simcall(wire.OP_NOW_NS)[1])[0], now)


class Log(ServiceCase):
    """The log stays bounded: past 1 MiB it moves to service.log.1, which the next replaces."""

    def test_the_log_rotates_into_one_file(self):
        name = b"n" * 255
        rotated = self.log + ".1"
        for round_ in range(2):
            first = os.stat(rotated).st_ino if os.path.exists(rotated) else None
            while not os.path.exists(rotated) or os.stat(rotated).st_ino == first:
                for _ in range(200):
                    self.session(name).close()
                self.hrx("sim", "status")
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["service.log", "service.log.1", "service.sock", "service.sock.lock"])
        for path in (self.log, rotated):
            self.assertLessEqual(os.path.getsize(path), (1 << 20) + 4096)
        for line in self.log_text().splitlines():
            self.assertRegex(line, LOG_LINE)


class Panel(ServiceCase):
    """The panel's one listener: idle and slow connections hold up nobody, and go after a while."""

    start_arguments = ("--panel",)

    def connect(self):
        import socket
        return socket.create_connection((self.panel.hostname, self.panel.port), timeout=LIMIT)

    def timed_get(self, path):
        start = time.monotonic()
        status, _ = self.panel_get(path)
        return status, time.monotonic() - start

    def test_idle_and_slow_connections_delay_no_request_with_the_token(self):
        idle = [self.connect() for _ in range(64)]
        slow = [self.connect() for _ in range(12)]
        head = (f"GET /state?{self.panel.query} HTTP/1.1\r\n"
                f"Host: {self.panel.hostname}:{self.panel.port}\r\n").encode()
        # One byte at a time, never the end of the head.
        for at in range(0, 40):
            for s in slow:
                s.send(head[at:at + 1])
            time.sleep(0.005)
        answers = [self.timed_get("/panel.css") for _ in range(3)]
        self.assertTrue(all(status == 200 for status, _ in answers))
        self.assertLess(min(seconds for _, seconds in answers), 0.1)
        status, seconds = self.timed_get("/state")
        self.assertEqual(status, 200)
        self.assertLess(seconds, 2)
        # More connections than the panel keeps: the oldest waiting ones go, requests are
        # still answered.
        crowd = [self.connect() for _ in range(250)]
        self.assertEqual(self.timed_get("/panel.css")[0], 200)
        self.assertEqual(idle[0].recv(1), b"")
        # Those left go once their request has not come in time.
        for s in slow[-1:] + crowd[-1:]:
            s.settimeout(LIMIT)
            self.assertEqual(s.recv(1), b"")
        for s in idle + slow + crowd:
            s.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
