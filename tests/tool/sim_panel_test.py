#!/usr/bin/env python3
"""hrx sim start --panel and hrx sim run --panel from the outside: where the panel listens, the
URL with its token, which never reaches the log, and the addresses it refuses."""
import http.client
import os
import re
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

HRX = os.environ["HRX_TOOL"]
LIMIT = 20
URL = re.compile(r"^front panel: (http://\S+)$", re.M)


def listening_addresses(port):
    """The local addresses of the TCP sockets listening on `port` (hex, as /proc shows them)."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                lines = f.read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            local, state = line.split()[1], line.split()[3]
            address, hex_port = local.split(":")
            if int(hex_port, 16) == port and state == "0A":
                found.append(address)
    return found


class SimPanel(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hrxsim-panel-")
        os.chmod(self.dir, 0o700)
        self.env = dict(os.environ, HRXSIM_SERVICE=os.path.join(self.dir, "service.sock"))

    def tearDown(self):
        self.hrx("sim", "stop")
        subprocess.run(["rm", "-rf", self.dir], check=False)

    def hrx(self, *args):
        return subprocess.run([HRX, *args], env=self.env, capture_output=True, text=True,
                              timeout=LIMIT)

    def get(self, url):
        parts = urllib.parse.urlsplit(url)
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=LIMIT)
        connection.request("GET", parts.path + ("?" + parts.query if parts.query else ""))
        status = connection.getresponse().status
        connection.close()
        return status

    def test_start_serves_on_loopback_with_a_token_that_is_not_logged(self):
        started = self.hrx("sim", "start", "--panel")
        self.assertEqual(started.returncode, 0, started.stderr)
        url = URL.search(started.stdout).group(1)
        parts = urllib.parse.urlsplit(url)
        self.assertEqual(parts.hostname, "127.0.0.1")
        token = urllib.parse.parse_qs(parts.query)["token"][0]
        self.assertRegex(token, r"^[0-9a-f]{32}$")
        self.assertEqual(listening_addresses(parts.port), ["0100007F"])
        self.assertEqual(self.get(url), 200)
        self.assertEqual(self.get(url.split("?")[0]), 403)

        with open(os.path.join(self.dir, "service.log")) as f:
            log = f.read()
        self.assertIn("front panel at http://127.0.0.1:%d/" % parts.port, log)
        self.assertNotIn(token, log)
        status = self.hrx("sim", "status")
        self.assertNotIn(token, status.stdout)

        # A second service's panel does not start either.
        self.assertEqual(self.hrx("sim", "start", "--panel").returncode, 1)

    def test_start_at_an_address_given_and_refusals(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        started = self.hrx("sim", "start", "--panel", "127.0.0.1:%d" % port)
        self.assertEqual(started.returncode, 0, started.stderr)
        self.assertTrue(URL.search(started.stdout).group(1).startswith(
            "http://127.0.0.1:%d/?token=" % port))
        self.assertEqual(self.hrx("sim", "stop").returncode, 0)

        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            busy = self.hrx("sim", "start", "--panel", "127.0.0.1:%d" % taken.getsockname()[1])
            self.assertEqual(busy.returncode, 1)
            self.assertIn("cannot listen", busy.stderr)
        self.assertEqual(self.hrx("sim", "status").returncode, 3)

        for address in ("127.0.0.1:65536", "[::1:80", "127.0.0.1:http"):
            bad = self.hrx("sim", "start", "--panel", address)
            self.assertEqual(bad.returncode, 2, address)
            self.assertIn("--panel", bad.stderr)
            self.assertEqual(self.hrx("sim", "status").returncode, 3)

    def test_every_address_is_said_with_a_warning_and_the_url_printed_again(self):
        started = self.hrx("sim", "start", "--panel", "0.0.0.0:0")
        self.assertEqual(started.returncode, 0, started.stderr)
        url = URL.search(started.stdout).group(1)
        port = urllib.parse.urlsplit(url).port
        self.assertEqual(listening_addresses(port), ["00000000"])
        self.assertIn("warning: the front panel listens at 0.0.0.0:%d, every address" % port,
                      started.stderr)
        again = self.hrx("sim", "panel")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(URL.search(again.stdout).group(1), url)
        self.assertEqual(self.get(url), 200)
        self.assertEqual(self.hrx("sim", "stop").returncode, 0)
        self.assertEqual(self.hrx("sim", "panel").returncode, 3)
        self.assertEqual(self.hrx("sim", "start").returncode, 0)
        without = self.hrx("sim", "panel")
        self.assertEqual(without.returncode, 1)
        self.assertIn("serves no front panel", without.stderr)

    def test_run_prints_the_url_on_standard_output_only(self):
        run = subprocess.Popen([HRX, "sim", "run", "--panel"], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        url = run.stdout.readline().strip()
        self.assertTrue(url.startswith("front panel: http://127.0.0.1:"), url)
        token = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)["token"][0]
        self.assertEqual(self.hrx("sim", "stop").returncode, 0)
        out, err = run.communicate(timeout=LIMIT)
        self.assertEqual(run.returncode, 0)
        self.assertIn("front panel at", err)
        self.assertNotIn(token, err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
