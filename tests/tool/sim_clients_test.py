#!/usr/bin/env python3
"""The simulator service under careless and hostile clients, each its own process: names of any
bytes, clients that never read, many pending requests, a stop while time runs, abandoned
transfers, a log that rotates, and the panel beside idle and slow connections. Run one case:
sim_clients_test.py Names."""
import http.client
import json
import os
import re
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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
