#!/usr/bin/env python3
"""End-to-end tests of the hrx tool on the simulated boards, run as a user types it: output,
exit status, JSON, SVG, files, write errors, a terminal (a pseudo-terminal) with its progress
line and Ctrl-C, the man page and the bash completion.

Run as `hrx_test.py [TestCase ...]` with HRX_TOOL naming the tool (HRX_MAN_PAGE the man page
the build made, HRX_COMPLETION the completion script). Every run of the tool starts with freshly
powered-up simulated boards; runs that wait use the boards' virtual clock, but for the few that
show how the tool behaves in real time, which stay under a second.
"""
import fcntl
import json
import math
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import xml.etree.ElementTree as ElementTree

TOOL = os.environ.get("HRX_TOOL", "hrx")
MAN_PAGE = os.environ.get("HRX_MAN_PAGE", "")
COMPLETION = os.environ.get("HRX_COMPLETION", "")
SVG = "{http://www.w3.org/2000/svg}"


def hrx(*args, **kwargs):
    streams = {} if "stdout" in kwargs else {"capture_output": True}
    return subprocess.run([TOOL, *args], text=True, timeout=60, **streams, **kwargs)


def rows(path):
    with open(path) as f:
        return f.read().splitlines()


class Pty:
    """The tool on a pseudo-terminal of `columns` columns, as in a terminal window: standard
    output and error both go to it; Ctrl-C is typed as the character it is."""

    def __init__(self, args, columns=80, cwd=None, program=None):
        """`program`: the argument vector of another program to run there (a shell, say)."""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if cwd:
                os.chdir(cwd)
            argv = program or [TOOL, *args]
            os.execv(argv[0], argv)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        self.output = b""
        self.status = None

    def read_until(self, predicate, timeout=10):
        """Reads what the tool writes until predicate(output) holds; False at the time-out."""
        end = time.monotonic() + timeout
        while not predicate(self.output):
            left = end - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.fd], [], [], min(left, 0.05))
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return predicate(self.output)
                if not data:
                    return predicate(self.output)
                self.output += data
        return True

    def type_ctrl_c(self):
        os.write(self.fd, b"\x03")

    def wait_until_it_catches_ctrl_c(self, timeout=10):
        """Waits until the tool has its Ctrl-C handler in place: the work has begun."""
        mask = 1 << (signal.SIGINT - 1)
        name = os.path.basename(TOOL)[:15]
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with open("/proc/%d/status" % self.pid) as f:
                status = dict(l.rstrip("\n").split(":\t", 1) for l in f if ":\t" in l)
            # The forked child is Python, with a handler of its own, until it runs the tool.
            if status.get("Name") == name and int(status["SigCgt"], 16) & mask:
                return
            self.read_until(lambda _: False, timeout=0.02)
        raise AssertionError("the tool never caught Ctrl-C: " + self.text())

    def wait(self, timeout=10):
        self.read_until(lambda _: False, timeout=0.2)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.read_until(lambda _: False, timeout=0.1)
                os.close(self.fd)
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
            self.read_until(lambda _: False, timeout=0.05)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        raise AssertionError("the tool did not end: " + self.text())

    def text(self):
        return self.output.decode(errors="replace")


def plot_lines(path):
    """The lines of an SVG plot of the tool: (label, points) each, the points (x, y) in pixels,
    and the labels of the legend."""
    root = ElementTree.parse(path).getroot()
    lines = [(p.find(SVG + "title").text,
              [tuple(map(float, xy.split(","))) for xy in p.get("points").split()])
             for p in root.iter(SVG + "polyline")]
    legend = [t.text for t in root.find(SVG + "g[@id='legend']").iter(SVG + "text")]
    return lines, legend


def plotted_volts(y):
    """The volts of a pixel row of a plot at range 0 (+-10 V from top to bottom)."""
    return 10 - (y - 40) / 310 * 20


def hrx_json(*args):
    result = hrx("--json", *args)
    return result, json.loads(result.stdout)


class ToolTest(unittest.TestCase):
    def assertDone(self, result):
        self.assertEqual(result.returncode, 0, result.stderr)

    def assertCallFails(self, result, text):
        """A failing library call: exit status 1 and the status name on the error stream."""
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(text, result.stderr)

    def assertUsage(self, result, command, text=None):
        """Bad arguments: exit status 2, the usage of the command and where its help is."""
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn("Usage: " + command, result.stderr)
        self.assertIn("Run '%s --help' for more." % command, result.stderr)
        if text:
            self.assertIn(text, result.stderr)


class Arguments(ToolTest):
    SUBCOMMANDS = ["list", "find", "info", "err", "read", "write", "bit", "watch", "config",
                   "config 8255", "config iso", "config dio", "config aout", "config relay",
                   "ain", "cal", "acquire", "counter", "pacer", "wdt", "wdt status", "wdt set",
                   "wdt refresh", "wdt op", "sleep", "demo"]

    def test_every_subcommand_has_help(self):
        for command in self.SUBCOMMANDS:
            with self.subTest(command=command):
                result = hrx(*command.split(), "--help")
                self.assertDone(result)
                self.assertIn("Usage: hrx " + command, result.stdout)

    def test_bad_arguments_print_the_usage_and_exit_2(self):
        cases = [
            ([], "hrx"),
            (["frobnicate"], "hrx"),
            (["read", "XYZ", "0", "port", "A"], "hrx read"),
            (["read", "PIO", "0", "socket"], "hrx read"),
            (["read", "PIO", "256", "port"], "hrx read"),
            (["read", "PIO", "0", "port", "A", "-w", "12"], "hrx read"),
            (["write", "PIO", "0", "port", "A"], "hrx write"),
            (["write", "PIO", "0", "port", "A", "300"], "hrx write"),
            (["write", "ADC", "0", "aout", "0", "0x10000"], "hrx write"),
            (["bit", "PIO", "0", "port", "A", "3", "maybe"], "hrx bit"),
            (["config", "8255", "PIO", "0", "out", "sideways", "keep"], "hrx config 8255"),
            (["config"], "hrx config"),
            (["acquire", "ADC", "0", "-n", "many"], "hrx acquire"),
            (["err", "HRXERR_NO_SUCH_THING"], "hrx err"),
            (["wdt", "op", "WDT", "0", "explode"], "hrx wdt op"),
            (["--boards", "PIO0,XYZ3", "list"], "hrx list"),
            (["--signal", "3=triangle", "ain", "ADC", "0", "3"], "hrx ain"),
            (["--lines", "PIO0_559Z=1", "read", "PIO", "0", "port", "B"], "hrx read"),
        ]
        for args, command in cases:
            with self.subTest(args=args):
                self.assertUsage(hrx(*args), command)

    def test_units_ports_and_counts_out_of_range_are_refused_naming_the_range(self):
        """Before the library sees them, as usage errors that run nothing."""
        cases = [
            (["write", "ADC", "0", "aout", "4", "1"], "hrx write",
             "port 4 is out of range for aout: 0 to 3"),
            (["read", "PIO", "0", "port", "A", "-u", "2"], "hrx read",
             "--unit 2 is out of range: 0 to 1 on PIO boards"),
            (["read", "DIO", "0", "iso", "C", "--unit", "1"], "hrx read",
             "--unit 1 is out of range: 0 on DIO boards"),
            (["read", "PIO", "0", "8254", "A"], "hrx read",
             "'8254' is out of range: 8255/port 0, counter 1, iso/isolated 2, ain 3, aout 4, "
             "watchdog/wdt 5, relay 6"),
            (["read", "RLY", "0", "relay", "B"], "hrx read",
             "port B is out of range for relay: A or C"),
            (["bit", "PIO", "0", "port", "3", "0", "on"], "hrx bit",
             "port 3 is out of range for 8255: A, B or C"),
            (["watch", "PIO", "0", "counter", "3"], "hrx watch",
             "port 3 is out of range for counter: 0 to 2"),
            (["ain", "ADC", "0", "0", "-u", "1"], "hrx ain", "--unit 1 is out of range: 0 on ADC"),
            (["acquire", "ADC", "0", "-n", "1073741825"], "hrx acquire",
             "'1073741825' is out of range: 0 to 1073741824"),
            # Numbers beyond the argument's type name the range as well.
            (["acquire", "ADC", "0", "-c", "300"], "hrx acquire",
             "channel 300 is out of range: 0 to 15"),
            (["read", "PIO", "0", "port", "A", "-u", "70000"], "hrx read",
             "--unit: '70000' is out of range: 0, or 0 to 1 on PIO boards"),
            (["config", "aout", "ADC", "0", "70000", "1", "1", "1"], "hrx config aout",
             "output0: '70000' is out of range: 0 to 65535"),
            (["find", "--serial", "99999999999"], "hrx find",
             "'99999999999' is out of range: 0 to 4294967295"),
            (["read", "PIO", "0", "port", "A", "-w", "12"], "hrx read",
             "--width: '12' is no width: 8 or 16"),
            (["acquire", "ADC", "0", "-n", "5", "-n", "6"], "hrx acquire",
             "--samples is given 2 times: it takes one value"),
            (["config", "8255", "PIO", "0", "in", "in", "keep", "--unit", "2"],
             "hrx config 8255", "--unit 2 is out of range: 0 to 1 on PIO boards"),
            (["config", "dio", "DIO", "0", "-u", "1"], "hrx config dio",
             "--unit 1 is out of range: 0 on DIO boards"),
            (["wdt", "status", "WDT", "0", "-u", "1"], "hrx wdt status",
             "--unit 1 is out of range: 0 on WDT boards"),
        ]
        for args, command, text in cases:
            with self.subTest(args=args):
                result = hrx("list", "then", *args)
                self.assertUsage(result, command, text)
                self.assertEqual(result.stdout, "")

    def test_help_states_the_range_of_every_unit_and_count(self):
        cases = [(["acquire"], "Samples in the block, 0 to 1073741824"),
                 (["acquire"], "stop after this many ms of samples, 1 to 86400000 ms"),
                 (["acquire"], "Device number of the analog input group: 0"),
                 (["read"], "Device number: 0, or 0 to 1 on PIO boards for their two 8255s"),
                 (["read"], "relay group A or C"),
                 (["config", "8255"], "Unit of the 8255: 0, or 0 to 1 on PIO boards"),
                 (["config", "iso"], "Unit of the isolated ports: 0 (default 0)"),
                 (["config", "aout"], "Unit of the analog outputs: 0 (default 0)"),
                 (["config", "relay"], "Unit of the relays: 0 (default 0)"),
                 (["wdt", "set"], "Device number of the watchdog: 0")]
        for command, text in cases:
            with self.subTest(command=command, text=text):
                self.assertIn(text, " ".join(hrx(*command, "--help").stdout.split()))

    def test_a_board_is_taken_as_hrx_list_names_it(self):
        self.assertEqual(hrx_json("info", "PIO0")[1]["board"], "PIO0")
        self.assertEqual(hrx_json("read", "dio0", "iso", "B")[1]["device"]["path"],
                         "\\\\.\\PCIDIO0_IS0B")
        result, data = hrx_json("--boards", "PIO0,ADC2", "acquire", "ADC2", "-n", "2", "then",
                                "find", "ADC2")
        self.assertDone(result)
        self.assertEqual([d.get("board") for d in data], ["ADC2", "ADC2"])
        self.assertUsage(hrx("info", "PIO0", "0"), "hrx info", "unexpected argument '0'")
        # Only in a board kind's place: an option's value stays as it is.
        self.assertEqual([b["board"] for b in hrx_json("--boards", "PIO0", "list")[1]["boards"]],
                         ["PIO0"])

    def test_typing_errors_of_then_and_of_short_options_get_the_nearest_word(self):
        cases = [(["list", "thne", "info", "ADC", "0"], "hrx list",
                  "unexpected argument 'thne'; did you mean 'then'?"),
                 (["read", "PIO", "0", "port", "A", "hten", "list"], "hrx read",
                  "did you mean 'then'?"),
                 (["read", "PIO", "0", "thne", "list"], "hrx read", "did you mean 'then'?"),
                 (["acquire", "ADC", "0", "-N", "5"], "hrx acquire",
                  "unknown option '-N'; did you mean '-n'?"),
                 (["acquire", "ADC", "0", "-samples", "5"], "hrx acquire",
                  "did you mean '--samples'?")]
        for args, command, text in cases:
            with self.subTest(args=args):
                self.assertUsage(hrx(*args), command, text)
        # One letter off is no typing error of a one-letter option.
        result = hrx("acquire", "ADC", "0", "-x", "5")
        self.assertUsage(result, "hrx acquire", "unknown option '-x'")
        self.assertNotIn("did you mean", result.stderr)

    def test_kinds_are_taken_by_name_and_by_number(self):
        by_name = hrx_json("read", "DIO", "0", "iso", "B")[1]
        by_number = hrx_json("read", "18", "0", "2", "1")[1]
        self.assertEqual(by_name["device"], by_number["device"])
        self.assertEqual(by_name["device"]["path"], "\\\\.\\PCIDIO0_IS0B")

    def test_a_kind_number_the_library_does_not_know_is_refused_by_the_library(self):
        self.assertCallFails(hrx("info", "16", "0"), "HRXGetBoardId: HRXERR_UNRECOGNISED_BOARD (39)")

    def test_bad_arguments_in_a_later_command_of_a_chain_run_nothing(self):
        # Whether the words parse or the value is wrong for the board kind or the port.
        later = [
            (["read", "PIO", "0", "socket"], "hrx read"),
            (["write", "PIO", "0", "port", "A", "256"], "hrx write"),
            (["write", "PIO", "0", "port", "A", "1V"], "hrx write"),
            (["bit", "RLY", "0", "relay", "A", "8", "on"], "hrx bit"),
            (["pacer", "WDT", "0"], "hrx pacer"),
            (["wdt", "status", "PIO", "0"], "hrx wdt status"),
            (["acquire", "ADC", "0", "-p", "5"], "hrx acquire"),
            (["ain", "PIO", "0", "0"], "hrx ain"),
            (["err", "HRXERR_NOPE"], "hrx err"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            csv = os.path.join(folder, "a.csv")
            for args, command in later:
                with self.subTest(args=args):
                    result = hrx("acquire", "ADC", "0", "-o", csv, "then", *args)
                    self.assertUsage(result, command)
                    self.assertEqual(result.stdout, "")
                    self.assertFalse(os.path.exists(csv))

    def test_unknown_commands_and_options_are_named_with_the_nearest_valid_one(self):
        cases = [
            (["lsit"], "hrx", "unknown command 'lsit'; did you mean 'list'?"),
            (["aquire", "ADC", "0"], "hrx", "unknown command 'aquire'; did you mean 'acquire'?"),
            (["wdt", "stauts", "WDT", "0"], "hrx wdt",
             "unknown command 'stauts'; did you mean 'status'?"),
            (["config", "8256", "PIO", "0"], "hrx config",
             "unknown command '8256'; did you mean '8255'?"),
            (["read", "PIO", "0", "port", "A", "--widht", "8"], "hrx read",
             "unknown option '--widht'; did you mean '--width'?"),
            (["acquire", "ADC", "0", "--sampels", "5"], "hrx acquire",
             "unknown option '--sampels'; did you mean '--samples'?"),
            (["--virtaul-time", "list"], "hrx",
             "unknown option '--virtaul-time'; did you mean '--virtual-time'?"),
            (["read", "PIO", "0", "prot", "A"], "hrx read", "did you mean 'port'?"),
            (["read", "PIO", "0", "port", "A", "then", "wirte", "PIO", "0", "port", "A", "1"],
             "hrx", "unknown command 'wirte'; did you mean 'write'?"),
            (["bit", "RLY", "0", "relay", "A", "3", "onn"], "hrx bit", "did you mean 'on'?"),
            (["err", "HRXERR_BORD_BUSY"], "hrx err", "did you mean 'HRXERR_BOARD_BUSY'?"),
            (["help"], "hrx", "unknown command 'help'; for help: hrx --help"),
            ([], "hrx", "a command is needed: list, find, info, err, read, write,"),
            (["wdt"], "hrx wdt", "a command is needed: status, set, refresh or op"),
        ]
        for args, command, text in cases:
            with self.subTest(args=args):
                result = hrx(*args)
                self.assertUsage(result, command, text)
                self.assertLess(len(result.stderr.splitlines()), 5)  # no page of help
        result = hrx("frobnicate")
        self.assertUsage(result, "hrx", "unknown command 'frobnicate'")
        self.assertNotIn("did you mean", result.stderr)

    def test_nonsense_is_refused_with_what_is_wrong(self):
        cases = [
            (["--signal", "0=nan", "ain", "ADC", "0", "0"], "hrx ain", "'nan' is no voltage"),
            (["--signal", "0=sine,inf,0,50", "ain", "ADC", "0", "0"], "hrx ain",
             "the amplitude 'inf' is no finite number"),
            (["--signal", "0=sine,1,0,-5", "ain", "ADC", "0", "0"], "hrx ain",
             "the frequency -5 is negative"),
            (["--lines", "PIO0_550B=0x1FF", "read", "PIO", "0", "port", "B"], "hrx read",
             "0x1FF does not fit the 8 lines of PIO0_550B (0 to 0xFF)"),
            (["--lines", "DIO0_IS0C=0x10000", "read", "DIO", "0", "iso", "C"], "hrx read",
             "does not fit the 16 lines of DIO0_IS0C (0 to 0xFFFF)"),
            (["acquire", "ADC", "0", "-o", ""], "hrx acquire", "-o needs a file name"),
            (["acquire", "ADC", "0", "--plot", ""], "hrx acquire", "--plot needs a file name"),
            (["acquire", "ADC", "0", "-o", "a.csv", "--plot", "./a.csv"], "hrx acquire",
             "-o a.csv and --plot ./a.csv are one file"),
            (["write", "PIO", "0", "port", "A", "2.5V"], "hrx write",
             "volts (2.5V) are for the analog outputs"),
            (["--seed", "-1", "list"], "hrx list", "'-1' is no seed (0 to 18446744073709551615)"),
            (["--wire", "PIO0_550A=PIO0_550Z", "list"], "hrx list",
             "no digital port named 'PIO0_550Z'"),
            (["--wire", "PIO0_550A=PIO0_550A", "list"], "hrx list",
             "a port is not wired to itself"),
            (["--wire", "ADC0_AO09=ADC0:1", "list"], "hrx list",
             "no analog output named 'ADC0_AO09'"),
            (["--wire", "ADC0_AO00=ADC0:16", "list"], "hrx list", "channel '16' is not 0 to 15"),
            (["--wire", "ADC0_AO00=PIO0:1", "list"], "hrx list", "no analog inputs on 'PIO0'"),
            (["list", "extra"], "hrx list",
             "unexpected argument 'extra': the command takes no more"),
            (["read", "PIO", "0", "port", "A", "B", "C"], "hrx read",
             "unexpected arguments 'B C': the command takes no more"),
            (["acquire", "ADC", "0", "-n"], "hrx acquire", "--samples needs a value (UINT)"),
            (["--boards", "list"], "hrx", "--boards took 'list' as its value: give --boards a "
                                          "value, then the command"),
            (["--signal", "0=1", "--boards"], "hrx", "--boards needs a value"),
        ]
        for args, command, text in cases:
            with self.subTest(args=args):
                self.assertUsage(hrx(*args), command, text)

    def test_an_empty_board_set_is_no_boards(self):
        result, data = hrx_json("--boards", "", "list")
        self.assertDone(result)
        self.assertEqual(data["boards"], [])


class Boards(ToolTest):
    def test_list_enumerates_the_default_boards(self):
        result, data = hrx_json("list")
        self.assertDone(result)
        self.assertEqual([b["board"] for b in data["boards"]],
                         ["PIO0", "DIO0", "ADC0", "WDT0", "RLY0"])
        self.assertEqual(data["boards"][0]["serial"], 410100)
        self.assertEqual(data["found_by"], "HRXEnumerateBoards")

    def test_list_without_a_board_0_identifies_each_board(self):
        result, data = hrx_json("--boards", "RLY1,ADC2:serial=77", "list")
        self.assertDone(result)
        self.assertEqual(data["found_by"], "HRXGetBoardId")
        self.assertEqual([(b["board"], b["serial"]) for b in data["boards"]],
                         [("ADC2", 77), ("RLY1", 450101)])

    def test_list_of_no_boards_is_empty(self):
        result, data = hrx_json("--boards", "none", "list")
        self.assertDone(result)
        self.assertEqual(data["boards"], [])
        self.assertIn("no boards found", hrx("--boards", "none", "list").stdout)

    def test_find_by_kind_and_number_and_by_serial(self):
        self.assertEqual(hrx_json("find", "ADC", "0")[1]["serial"], 430100)
        self.assertEqual(hrx_json("find", "--serial", "450100")[1]["board"], "RLY0")
        self.assertCallFails(hrx("find", "PIO", "5"), "HRXERR_PCI_BOARD_NOT_FOUND (402)")

    def test_info_shows_the_identity_and_the_devices_that_open(self):
        result, data = hrx_json("info", "ADC", "0")
        self.assertDone(result)
        self.assertEqual((data["serial"], data["type"], data["path"]),
                         (430100, 43, "\\\\.\\PCIADC0_0000"))
        self.assertEqual(data["counter_paths"][2], "\\\\.\\PCIADC0_5402")
        paths = [d["path"][-4:] for d in data["devices"]]
        self.assertEqual(paths, ["550A", "550B", "550C", "5400", "5401", "5402", "AI00", "AO00",
                                 "AO01", "AO02", "AO03"])
        self.assertEqual([d["path"][-4:] for d in hrx_json("info", "WDT", "0")[1]["devices"]],
                         ["WD00"])

    def test_info_on_a_board_that_is_not_installed_fails(self):
        self.assertCallFails(hrx("info", "PIO", "9"), "HRXERR_UNRECOGNISED_BOARD (39)")

    def test_err_names_codes_finds_codes_by_name_and_says_what_they_mean(self):
        result = hrx("err", "0", "94", "0x82", "-1", "hrxerr_board_busy", "131")
        self.assertDone(result)
        self.assertEqual(result.stdout.splitlines(),
                         ["0\tHRX_OK\tThe call succeeded.",
                          "94\tHRX_IO_PENDING\tThe request is under way: HRXWait completes it.",
                          "130\tUnknown error 130\tThe board driver refused the relay "
                          "configuration request.",
                          "-1\tUnknown error -1\tNo status of hrxdll32 has this code.",
                          "1\tHRXERR_BOARD_BUSY\tThe board is busy with another operation.",
                          "131\tUnknown error 131\tNo status of hrxdll32 has this code."])

    def test_err_all_lists_every_named_code_with_one_sentence(self):
        result, data = hrx_json("err", "--all")
        self.assertDone(result)
        self.assertEqual(len(data["codes"]), 141)
        self.assertEqual(data["codes"][-1], {"code": 406, "name": "HRXERR_PCI_INVALID_CLKTYPE",
                                             "description": "The clock type is not valid."})
        for entry in data["codes"]:
            with self.subTest(code=entry["code"]):
                sentence = entry.get("description", "")
                self.assertRegex(sentence, r"^[A-Z0-9].*\.$")
                self.assertEqual(sentence.count(". "), 0)
        self.assertEqual(len({e["description"] for e in data["codes"]}), 141)

    def test_info_lists_the_capabilities_of_the_boards_kind(self):
        result, data = hrx_json("info", "ADC", "0")
        self.assertDone(result)
        caps = data["capabilities"]
        self.assertEqual((caps["analog_inputs"]["channels"],
                          caps["analog_inputs"]["differential_channels"],
                          caps["analog_inputs"]["bits"]), (16, 8, 16))
        self.assertEqual([(r["range"], r["full_scale_volts"], r["shortest_period_us"])
                          for r in caps["analog_inputs"]["ranges"]],
                         [(0, 10.0, 23), (1, 1.0, 24), (2, 0.1, 100), (3, 0.01, 1000)])
        self.assertAlmostEqual(caps["analog_inputs"]["ranges"][0]["volts_per_count"], 10 / 32768)
        self.assertEqual(caps["analog_inputs"]["longest_period_us"], 16384)
        self.assertEqual((caps["counters"], caps["pacer_period_ms"]), (3, [1, 1048575]))
        self.assertEqual(caps["analog_outputs"]["outputs"], 4)
        text = hrx("info", "ADC", "0").stdout
        for line in ["range 0      +-10 V    full scale, 1 count 305.2 uV  shortest period 23 us",
                     "range 3      +-10 mV   full scale, 1 count 0.3052 uV shortest period 1000 us",
                     "pacer clock     counters 0 and 1: period 1 to 1048575 ms"]:
            self.assertIn(line, text)
        wdt = hrx_json("info", "WDT", "0")[1]["capabilities"]
        self.assertEqual((wdt["counters"], wdt["watchdog"]["timeout_ms"]), (0, [1, 3600000]))
        self.assertIn("counters        none (no pacer clock)", hrx("info", "WDT", "0").stdout)
        pio = hrx_json("info", "PIO", "0")[1]["capabilities"]
        self.assertEqual([u["unit"] for u in pio["8255"]], [0, 1])


class Ports(ToolTest):
    def test_a_written_port_reads_back_in_a_chain(self):
        result, data = hrx_json("config", "8255", "PIO", "0", "out", "in", "keep", "then",
                                "write", "PIO", "0", "port", "A", "0b01011010", "--readback",
                                "then", "read", "PIO", "0", "port", "A")
        self.assertDone(result)
        self.assertEqual([d["command"] for d in data], ["config 8255", "write", "read"])
        self.assertEqual(data[0]["directions"], [1, 0, 3])
        self.assertEqual((data[1]["value"], data[1]["readback"], data[2]["value"]), (90, 90, 90))

    def test_text_output_shows_the_value_in_hex_decimal_and_binary(self):
        result = hrx("--lines", "PIO0_551C=0x81", "read", "PIO", "0", "port", "C", "--unit", "1")
        self.assertDone(result)
        self.assertEqual(result.stdout, "PIO0 8255 port C (unit 1): 0x81  129  0b10000001\n")

    def test_a_wire_carries_one_port_to_another(self):
        result, data = hrx_json("--wire", "PIO0_550A=PIO0_551B", "config", "8255", "PIO", "0",
                                "out", "in", "keep", "then", "write", "PIO", "0", "port", "A",
                                "0xC3", "then", "read", "PIO", "0", "port", "B", "-u", "1")
        self.assertDone(result)
        self.assertEqual(data[2]["value"], 0xC3)

    def test_a_write_to_an_input_port_fails_with_what_it_means_and_the_way_forward(self):
        result = hrx("write", "PIO", "0", "port", "A", "0x5A")
        self.assertCallFails(result, "HRXWritePort: HRXERR_INVALID_IO_DIRECTION (98), OS error "
                                     "1360 (ERROR_GENERIC_NOT_MAPPED)")
        way = ("PIO0 8255 port A (unit 0) is an input: make it an output first, e.g. "
               "hrx config 8255 PIO 0 out keep keep then write PIO 0 port A 0x5A")
        self.assertIn(way, result.stderr)
        self.assertIn("a write to an input", result.stderr)
        result, data = hrx_json("write", "PIO", "0", "port", "A", "0x5A")
        self.assertEqual(data["error"], {
            "call": "HRXWritePort", "status": 98, "name": "HRXERR_INVALID_IO_DIRECTION",
            "description": "The port's direction does not allow it: a write to an input, or to "
                           "an input bit.",
            "os_error": 1360, "os_error_name": "ERROR_GENERIC_NOT_MAPPED", "hint": way})
        # The way forward works as it stands.
        self.assertDone(hrx(*way.split(", e.g. hrx ")[1].split()))

    def test_each_port_names_its_own_way_forward(self):
        cases = [
            (["write", "PIO", "0", "port", "C", "1", "-u", "1"],
             "hrx config 8255 PIO 0 keep keep out --unit 1 then write PIO 0 port C --unit 1 1"),
            (["bit", "PIO", "0", "port", "B", "3", "on"],
             "hrx config 8255 PIO 0 keep out keep then bit PIO 0 port B 3 on"),
            (["write", "DIO", "0", "iso", "B", "7"], "hrx config dio DIO 0 then write DIO 0 iso B 7"),
            (["write", "RLY", "0", "relay", "C", "1"],
             "RLY0 relay group C (unit 0) holds the 16 inputs of the relay board: the relays are "
             "group A"),
            (["write", "PIO", "0", "port", "A", "1", "--width", "16"],
             "hrx config 8255 PIO 0 out keep keep then write PIO 0 port A 1"),
            # Devices that are no ports: the command that works them.
            (["read", "ADC", "0", "ain", "0"], "ADC0 analog inputs (unit 0) is no port: take "
             "samples with hrx ain ADC 0 CHANNEL, or hrx acquire ADC 0"),
            (["write", "PIO", "0", "counter", "1", "5"], "PIO0 counter 1 (unit 0) is no port: "
             "park it with hrx counter PIO 0 1, or run the pacer clock with hrx pacer PIO 0"),
            (["read", "WDT", "0", "wdt", "0"],
             "WDT0 watchdog (unit 0) is no port: drive it with hrx wdt status|set|refresh|op WDT 0"),
            (["info", "ADC", "1"], "ADC1 is not installed: hrx list shows the boards that are"),
        ]
        for args, way in cases:
            with self.subTest(args=args):
                result = hrx(*args)
                self.assertEqual(result.returncode, 1)
                self.assertIn(way, result.stderr)

    def test_a_value_too_wide_for_the_port_is_refused_with_the_ports_range(self):
        self.assertUsage(hrx("write", "PIO", "0", "port", "A", "256"), "hrx write",
                         "value 256 does not fit PIO0 8255 port A (unit 0), 8 bits wide: 0 to 0xFF")
        self.assertUsage(hrx("write", "DIO", "0", "iso", "C", "0x10000"), "hrx write",
                         "16 bits wide: 0 to 0xFFFF")
        # No advice to widen what cannot be widened: the 16-bit write the driver refuses says
        # how wide the port is.
        result = hrx("config", "8255", "PIO", "0", "out", "in", "keep", "then", "write", "PIO",
                      "0", "port", "A", "1", "--width", "16")
        self.assertCallFails(result, "HRXWritePort16: HRXERR_WRITEPORT_FAILED (59), OS error 87")
        self.assertIn("PIO0 8255 port A (unit 0) is 8 bits wide: leave out --width", result.stderr)

    def test_a_chain_stops_at_the_first_failure(self):
        result, data = hrx_json("read", "PIO", "0", "port", "A", "then", "write", "PIO", "0",
                                "port", "A", "1", "then", "read", "PIO", "0", "port", "B")
        self.assertEqual(result.returncode, 1)
        self.assertEqual([d["command"] for d in data], ["read", "write"])
        self.assertIn("error", data[1])

    def test_relay_bits_read_back(self):
        result, data = hrx_json("bit", "RLY", "0", "relay", "A", "3", "on", "then",
                                "bit", "RLY", "0", "relay", "A", "0", "set", "--readback", "then",
                                "bit", "RLY", "0", "relay", "A", "3", "off", "-r")
        self.assertDone(result)
        self.assertEqual((data[1]["readback"], data[2]["readback"]), (0x09, 0x01))

    def test_bit_writes_refused(self):
        self.assertCallFails(hrx("bit", "RLY", "0", "relay", "C", "0", "on"),
                             "HRXWriteBit: HRXERR_NOT_DIGITAL_OUTPUT (31)")
        cases = [
            (["bit", "RLY", "0", "relay", "A", "8", "on"], "bit 8 is out of range: 0 to 7"),
            (["bit", "DIO", "0", "iso", "A", "8", "on"], "bit 8 is out of range: 0 to 7"),
            (["bit", "DIO", "0", "iso", "C", "16", "on"], "'16' is out of range: 0 to 15"),
            (["bit", "PIO", "0", "port", "A", "0", "2"], "'2' is out of range: 0 to 1"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assertUsage(hrx(*args), "hrx bit", text)
        self.assertDone(hrx("config", "iso", "DIO", "0", "in", "in", "out", "then", "bit",
                            "DIO", "0", "iso", "C", "15", "on"))

    def test_analog_outputs_take_volts(self):
        result, data = hrx_json("--wire", "ADC0_AO00=ADC0:1", "write", "ADC", "0", "aout", "0",
                                "-2.5V", "then", "ain", "ADC", "0", "1", "then", "write", "ADC",
                                "0", "aout", "0", "250mV")
        self.assertDone(result)
        self.assertEqual((data[0]["value"], data[0]["volts"], data[0]["scale"]),
                         (0xE000, -2.5, "bipolar"))
        self.assertEqual(data[1]["code"], -8192)
        self.assertEqual(data[2]["value"], 819)
        # A unipolar output, as the chain configured it or as --unipolar says.
        result, data = hrx_json("config", "aout", "ADC", "0", "unipolar", "1", "1", "1", "then",
                                "write", "ADC", "0", "aout", "0", "2.5V", "then", "write", "ADC",
                                "0", "aout", "1", "2.5V", "--unipolar")
        self.assertDone(result)
        self.assertEqual((data[1]["value"], data[1]["scale"]), (16384, "unipolar"))
        self.assertEqual(data[2]["value"], 16384)
        cases = [(["12V"], "12V is beyond the bipolar output's range: -10 to +9.99969 V "
                           "(--unipolar for 0 to 9.99985 V)"),
                 (["10V"], "beyond the bipolar output's range"),
                 (["-0.5V", "--unipolar"], "-0.5V is beyond the unipolar output's range"),
                 (["2.5Volts"], "'2.5Volts' is no value"),
                 (["xV"], "'xV' is no voltage")]
        for args, text in cases:
            with self.subTest(args=args):
                self.assertUsage(hrx("write", "ADC", "0", "aout", "0", *args), "hrx write", text)

    def test_watch_prints_each_change_of_a_port(self):
        result, data = hrx_json("--virtual-time", "config", "8255", "PIO", "0", "out", "in",
                                "keep", "then", "pacer", "PIO", "0", "-p", "10", "-t", "0", "-f",
                                "2=0", "--keep-running", "then", "watch", "PIO", "0", "port", "A",
                                "--interval", "5", "--time", "50")
        self.assertDone(result)
        self.assertTrue(data[1]["running"])
        watch = data[2]
        self.assertEqual([(round(c["time_s"], 3), c["value"]) for c in watch["changes"]],
                         [(0.01 * i, i) for i in range(6)])
        self.assertEqual((watch["reads"], watch["watched_ms"]), (11, 50))
        # --time 0 is one read.
        self.assertEqual(hrx_json("watch", "PIO", "0", "port", "B", "-t", "0")[1]["reads"], 1)
        result = hrx("--virtual-time", "--lines", "PIO0_550B=0x3C", "watch", "PIO", "0", "port",
                     "B", "-t", "1000")
        self.assertDone(result)
        self.assertEqual(result.stdout,
                         "     0.000 s  PIO0 8255 port B (unit 0): 0x3C  60  0b00111100\n")

    def test_sleep_lets_the_watchdog_trip(self):
        result, data = hrx_json("--virtual-time", "wdt", "set", "WDT", "0", "-t", "500", "then",
                                "sleep", "499", "then", "wdt", "status", "WDT", "0", "then",
                                "sleep", "2", "then", "wdt", "status", "WDT", "0")
        self.assertDone(result)
        self.assertEqual((data[1]["ms"], data[1]["virtual_time"]), (499, True))
        self.assertEqual((data[2]["enabled"], data[2]["tripped"]), (True, False))
        self.assertEqual((data[4]["tripped"], data[4]["trips"]), (True, 1))
        self.assertUsage(hrx("sleep", "-5"), "hrx sleep")
        self.assertUsage(hrx("sleep", "86400001"), "hrx sleep", "out of range: 0 to 86400000 ms")

    def test_sixteen_bit_ports_are_read_with_16_bits(self):
        result, data = hrx_json("--lines", "DIO0_IS0C=0xBEEF", "read", "DIO", "0", "iso", "C")
        self.assertEqual((data["width"], data["value"]), (16, 0xBEEF))
        self.assertCallFails(hrx("read", "DIO", "0", "iso", "C", "--width", "8"),
                             "HRXReadPort: HRXERR_READPORT_FAILED (58), OS error 87")

    def test_a_device_the_board_lacks_does_not_open(self):
        self.assertCallFails(hrx("read", "WDT", "0", "port", "A"),
                             "HRXOpen: HRXERR_UNRECOGNISED_DEVICE (56)")
        self.assertCallFails(hrx("read", "WDT", "0", "counter", "1"),
                             "HRXOpen: HRXERR_UNRECOGNISED_DEVICE (56)")

    def test_trace_shows_the_requests_sent(self):
        result, data = hrx_json("--trace", "read", "PIO", "0", "port", "A")
        self.assertDone(result)
        self.assertEqual(len(data["trace"]), 2)
        self.assertIn("PIO0_550A", data["trace"][1])


class Configuration(ToolTest):
    def test_each_configuration_request(self):
        cases = [
            (["config", "iso", "DIO", "0", "out", "in-inverted", "in"], "HRXInitIsoDigModes"),
            (["config", "dio", "DIO", "0"], "HRXInitPCIDio"),
            (["config", "aout", "ADC", "0", "bipolar", "unipolar", "1", "2"], "HRXInitAOutModes"),
            (["config", "relay", "RLY", "0"], "HRXInitPCIRelay"),
        ]
        for args, call in cases:
            with self.subTest(args=args):
                result, data = hrx_json(*args)
                self.assertDone(result)
                self.assertEqual(data["call"], call)

    def test_configurations_the_library_or_the_board_refuses(self):
        cases = [
            (["config", "8255", "PIO", "0", "2", "in", "keep"],
             "HRXInit8255Modes: HRXERR_UNSUPPORTED_A_DIRECTION (105)"),
            (["config", "8255", "PIO", "0", "in", "in", "keep", "--mode", "1"],
             "HRXERR_UNSUPPORTED_8255_MODE (104)"),
            (["config", "aout", "ADC", "0", "1", "1", "1", "3"],
             "HRXInitAOutModes: HRXERR_ILLEGAL_COMBINATION (110)"),
            (["config", "relay", "PIO", "0"], "HRXInitPCIRelay: Unknown error 130 (130)"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assertCallFails(hrx(*args), text)


class Analog(ToolTest):
    def test_ain_shows_code_and_volts(self):
        result = hrx("--signal", "3=2.5", "ain", "ADC", "0", "3")
        self.assertDone(result)
        self.assertEqual(result.stdout, "ADC0 channel 3, range 0 (+-10 V): code 8192, +2.5000 V\n")
        data = hrx_json("--signal", "1=0.05", "--signal", "9=-0.05", "ain", "ADC", "0", "1",
                        "--differential", "--range", "1")[1]
        self.assertEqual((data["mode"], data["code"]), (1, 3277))
        self.assertAlmostEqual(data["volts"], 0.1, places=4)

    def test_ain_refuses_ranges_and_channels_the_board_lacks_naming_those_it_has(self):
        self.assertUsage(hrx("ain", "ADC", "0", "3", "--range", "4"), "hrx ain",
                         "'4' is out of range: 0 (+-10 V), 1 (+-1 V), 2 (+-0.1 V) or 3 (+-10 mV)")
        self.assertUsage(hrx("ain", "ADC", "0", "8", "--differential"), "hrx ain",
                         "channel (differential) 8 is out of range: 0 to 7")
        self.assertUsage(hrx("ain", "ADC", "0", "16"), "hrx ain",
                         "channel: '16' is out of range: 0 to 15")
        self.assertUsage(hrx("ain", "DIO", "0", "0"), "hrx ain",
                         "DIO boards have no analog inputs; the boards with analog inputs: ADC")

    def test_a_signal_is_what_it_says_in_every_spelling(self):
        """A constant is its value however it is written; a shape missing a part is refused
        with its form, not taken as 0 V."""
        codes = [("1.5", 4915), ("constant,1.5", 4915), ("dc,1.5", 4915), ("noise,0,1.5", 4915),
                 ("square,1,0.5,10", 4915)]
        for spelling, code in codes:
            with self.subTest(signal=spelling):
                data = hrx_json("--virtual-time", "--signal", "0=" + spelling, "ain", "ADC", "0",
                                "0")[1]
                self.assertEqual(data["code"], code)
        refused = [("sine,5", "'sine,5' is no sine: sine,AMPLITUDE,OFFSET,HZ (e.g. sine,5,0,50)"),
                   ("sine,5,0", "is no sine: sine,AMPLITUDE,OFFSET,HZ"),
                   ("ramp,1,0,0", "the frequency 0 makes no ramp: a ramp's frequency is above 0"),
                   ("constant", "'constant' is no constant: constant,VOLTS"),
                   ("constant,1,2", "is no constant: constant,VOLTS"),
                   ("noise", "'noise' is no noise: noise,AMPLITUDE[,OFFSET]"),
                   ("noise,1,0,50", "is no noise"),
                   ("triangle", "'triangle' is no signal: VOLTS, or constant,VOLTS, sine,")]
        for spelling, text in refused:
            with self.subTest(signal=spelling):
                self.assertUsage(hrx("--signal", "0=" + spelling, "ain", "ADC", "0", "0"),
                                 "hrx ain", text)

    def test_volts_have_the_digits_the_ranges_step_needs(self):
        """Neighbouring codes never print alike, and no digit is printed that the step does
        not give: 4 at +-10 V (305 uV a count) to 7 at +-10 mV (0.305 uV)."""
        for range_code, digits in [(0, 4), (1, 5), (2, 6), (3, 7)]:
            with self.subTest(range=range_code):
                step = 10 ** -range_code * 10 / 32768
                signals = [a for c in range(4) for a in ("--signal", "%d=%r" % (c, c * step))]
                result = hrx("--virtual-time", *signals, "acquire", "ADC", "0", "-r",
                             str(range_code), "-c", "0-3", "-n", "4", "-p", "1000")
                self.assertDone(result)
                fields = [row.split(",") for row in result.stdout.splitlines()[1:]]
                self.assertEqual([int(f[3]) for f in fields], [0, 1, 2, 3])
                volts = [f[4] for f in fields]
                self.assertEqual(len(set(volts)), 4, volts)
                self.assertEqual({len(v.split(".")[1]) for v in volts}, {digits})

    def test_cal_reports_the_calibration_values(self):
        result, data = hrx_json("cal", "ADC", "0", "--range", "2")
        self.assertDone(result)
        self.assertLessEqual(abs(data["offset"]), 20)
        self.assertLessEqual(abs(data["gain"] - 32768), 100)

    def test_acquire_writes_csv_with_a_header(self):
        result = hrx("--virtual-time", "--signal", "0=-1.25", "acquire", "ADC", "0", "-n", "5",
                     "-p", "200")
        self.assertDone(result)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "sample,time_s,channel,code,volts")
        self.assertEqual(lines[1:], ["%d,%.6f,0,-4096,-1.2500" % (i, i * 200e-6)
                                     for i in range(5)])

    def test_acquire_with_a_scan_names_each_samples_channel(self):
        signals = ["--signal", "0=1", "--signal", "1=2", "--signal", "2=3"]
        result, data = hrx_json("--virtual-time", *signals, "acquire", "ADC", "0", "-c", "2",
                                "--scan", "-n", "6", "-p", "100")
        self.assertDone(result)
        self.assertEqual(data["samples"], [3277, 6554, 9830] * 2)

    def test_acquire_plots_every_sample_in_well_formed_svg(self):
        with tempfile.TemporaryDirectory() as folder:
            plot = os.path.join(folder, "wave.svg")
            csv = os.path.join(folder, "wave.csv")
            result, data = hrx_json("--virtual-time", "--signal", "0=sine,5,0,50", "acquire",
                                    "ADC", "0", "-n", "250", "-p", "100", "--plot", plot,
                                    "-o", csv)
            self.assertDone(result)
            self.assertEqual(data["count"], 250)
            root = ElementTree.parse(plot).getroot()
            self.assertEqual(root.tag, SVG + "svg")
            (_, points), = plot_lines(plot)[0]
            self.assertEqual(len(points), 250)
            with open(csv) as f:
                rows = f.read().splitlines()
            self.assertEqual(len(rows), 251)
            self.assertEqual([int(r.split(",")[3]) for r in rows[1:]], data["samples"])

    def test_a_scan_plots_a_line_per_channel_named_in_the_legend(self):
        signals = [a for c in range(4) for a in ("--signal", "%d=%d" % (c, c - 2))]
        with tempfile.TemporaryDirectory() as folder:
            plot = os.path.join(folder, "scan.svg")
            self.assertDone(hrx("--virtual-time", *signals, "acquire", "ADC", "0", "-c", "0-3",
                                "-n", "400", "-p", "100", "-o", os.devnull, "--plot", plot))
            lines, legend = plot_lines(plot)
            self.assertEqual(legend, ["channel 0", "channel 1", "channel 2", "channel 3"])
            self.assertEqual([label for label, _ in lines], legend)
            for channel, (label, points) in enumerate(lines):
                with self.subTest(channel=channel):
                    self.assertEqual(len(points), 100)  # every sample of its own channel
                    self.assertEqual({round(plotted_volts(y), 2) for _, y in points},
                                     {channel - 2.0})
                    xs = [x for x, _ in points]
                    self.assertEqual(xs, sorted(xs))

    def test_a_long_plot_stays_small_and_keeps_every_peak(self):
        """A million samples of noise: a few thousand points a line, the file small, and the
        lowest and highest sample of the CSV are on the plot."""
        with tempfile.TemporaryDirectory() as folder:
            plot, csv = os.path.join(folder, "long.svg"), os.path.join(folder, "long.csv")
            self.assertDone(hrx("--virtual-time", "--signal", "0=noise,8", "acquire", "ADC", "0",
                                "-n", "1000000", "-p", "23", "-o", csv, "--plot", plot))
            self.assertLess(os.path.getsize(plot), 100000)
            (_, points), = plot_lines(plot)[0]
            self.assertLessEqual(len(points), 3200)
            self.assertGreaterEqual(len(points), 630)  # a point or more in each pixel column
            with open(csv) as f:
                volts = [float(line.split(",")[4]) for line in list(f)[1:]]
            plotted = [plotted_volts(y) for _, y in points]
            self.assertAlmostEqual(min(plotted), min(volts), delta=0.04)  # a pixel: 0.065 V
            self.assertAlmostEqual(max(plotted), max(volts), delta=0.04)
            # The axis runs from the first sample to the last, 23 s later.
            with open(plot) as f:
                self.assertIn(">20</text>", f.read())

    def test_a_continuous_acquisition_is_plotted_too(self):
        with tempfile.TemporaryDirectory() as folder:
            plot = os.path.join(folder, "stream.svg")
            result, data = hrx_json("--virtual-time", "--signal", "0=sine,5,0,50", "acquire",
                                    "ADC", "0", "--continuous", "--time", "2000", "-o",
                                    os.path.join(folder, "stream.csv"), "--plot", plot)
            self.assertDone(result)
            self.assertEqual((data["count"], data["plot"]), (20000, plot))
            (_, points), = plot_lines(plot)[0]
            self.assertLessEqual(len(points), 3200)

    def test_acquire_without_a_period_converts_unpaced(self):
        result = hrx("--virtual-time", "acquire", "ADC", "0", "-n", "3", "-p", "0")
        self.assertDone(result)
        self.assertEqual(result.stdout.splitlines()[1:], ["0,,0,0,0.0000", "1,,0,0,0.0000",
                                                          "2,,0,0,0.0000"])

    def test_acquire_refuses_with_the_real_ranges(self):
        cases = [
            (["-p", "22"], "--period 22 is out of range: 23 to 16384 us, at range 0"),
            (["-p", "23", "-r", "1"], "--period 23 is out of range: 24 to 16384 us, at range 1"),
            (["-p", "99", "-r", "2"], "--period 99 is out of range: 100 to 16384 us, at range 2"),
            (["-p", "999", "-r", "3"], "--period 999 is out of range: 1000 to 16384 us"),
            (["-p", "16385"], "--period 16385 is out of range: 23 to 16384 us, at range 0"),
            (["-p", "99999999999", "-r", "2"], "out of range: 100 to 16384 us, at range 2"),
            (["-p", "0", "--scan"], "a channel scan needs a sample period: -p 23 to 16384 us"),
            (["-c", "16"], "channel 16 is out of range: 0 to 15"),
            (["-c", "1-3"], "the board's scan starts at channel 0"),
            (["-c", "x"], "'x' is no channel list"),
            (["--continuous", "-n", "5"], "--continuous takes no --samples"),
            (["--time", "5"], "--time goes with --continuous"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assertUsage(hrx("--virtual-time", "acquire", "ADC", "0", *args),
                                 "hrx acquire", text)
        self.assertUsage(hrx("acquire", "WDT", "0"), "hrx acquire",
                         "WDT boards have no analog inputs")
        # The shortest periods are those the library takes.
        for period, range_code in [("23", "0"), ("24", "1"), ("100", "2"), ("1000", "3")]:
            with self.subTest(period=period):
                self.assertDone(hrx("--virtual-time", "acquire", "ADC", "0", "-n", "2", "-p",
                                    period, "-r", range_code))
        # Without -p a range whose shortest period is above the default of 100 us takes it.
        result, data = hrx_json("--virtual-time", "acquire", "ADC", "0", "-n", "2", "-r", "3")
        self.assertDone(result)
        self.assertEqual(data["period_us"], 1000)

    def test_help_gives_the_ranges_the_checks_use(self):
        cases = [
            (["acquire"], "-p,--period UINT            Sample period in microseconds: 23 to 16384 "
                          "us at range 0, 24 at range 1, 100 at range 2, 1000 at range 3; 0 "
                          "converts unpaced"),
            (["acquire"], "Range code: 0 (+-10 V), 1 (+-1 V), 2 (+-0.1 V) or 3 (+-10 mV)"),
            (["pacer"], "Pacer period, 1 to 1048575 ms"),
            (["wdt", "set"], "Time-out, 1 to 3600000 ms"),
            (["wdt", "op"], "timeout 4 (value: the time-out, 1 to 255 x 100 ms)"),
            (["counter"], "Counter 0 to 2"),
            (["read"], "Board number, 0 to 9"),
            (["bit"], "Bit number: 0 to 7, or 0 to 15 on the 16-bit ports"),
        ]
        for command, text in cases:
            with self.subTest(command=command):
                self.assertIn(text, " ".join(hrx(*command, "--help").stdout.split()).replace(
                    "UINT Sample", "UINT            Sample"))

    def test_scan_with_a_channel_list(self):
        signals = ["--signal", "0=1", "--signal", "1=2", "--signal", "2=3", "--signal", "3=4"]
        result, data = hrx_json("--virtual-time", *signals, "acquire", "ADC", "0", "-c", "0-3",
                                "-n", "8", "-p", "100")
        self.assertDone(result)
        self.assertEqual(data["flags"], 0x80)
        self.assertEqual(data["samples"], [3277, 6554, 9830, 13107] * 2)
        self.assertEqual(data["samples"], hrx_json("--virtual-time", *signals, "acquire", "ADC",
                                                   "0", "-c", "3", "--scan", "-n", "8", "-p",
                                                   "100")[1]["samples"])


class Reproducible(ToolTest):
    COMMANDS = [
        ["--virtual-time", "--signal", "0=sine,5,0,50", "acquire", "ADC", "0", "-n", "2"],
        ["--virtual-time", "--signal", "0=noise,2", "--signal", "1=ramp,1,0,300", "acquire",
         "ADC", "0", "-c", "1", "--scan", "-n", "40", "-p", "23"],
        ["--virtual-time", "--trace", "ain", "ADC", "0", "0", "then", "pacer", "PIO", "0",
         "-p", "2", "-t", "10"],
    ]

    def test_the_same_command_prints_the_same_bytes_on_every_run(self):
        for args in self.COMMANDS:
            with self.subTest(args=args):
                first, second = hrx(*args), hrx(*args)
                self.assertDone(first)
                self.assertEqual((first.stdout, first.stderr), (second.stdout, second.stderr))

    def test_the_demo_and_a_traced_block_print_the_same_bytes_on_every_run(self):
        """Buffer addresses change from run to run: the trace names them instead."""
        traced = ["--virtual-time", "--trace", "acquire", "ADC", "0", "-n", "3", "-o", "-",
                  "then", "acquire", "ADC", "0", "-n", "2"]
        traced_json = ["--json", "--virtual-time", "--trace", "acquire", "ADC", "0", "-n", "2"]
        for args in [traced, traced_json, ["demo", "--plot", "demo.svg"], ["--json", "demo"]]:
            with self.subTest(args=args):
                runs = []
                for _ in range(2):
                    with tempfile.TemporaryDirectory() as folder:
                        result = hrx(*args, cwd=folder)
                        self.assertDone(result)
                        files = {}
                        for name in os.listdir(folder):
                            with open(os.path.join(folder, name), "rb") as f:
                                files[name] = f.read()
                        runs.append((result.stdout, result.stderr, files))
                self.assertEqual(runs[0], runs[1])
                self.assertIn("<buffer#1>", runs[0][0])
        trace = hrx("--virtual-time", "--trace", "acquire", "ADC", "0", "-n", "3", "-o",
                    os.devnull).stdout
        block = [l for l in trace.splitlines() if "ADC0_AI00" in l][0]
        self.assertRegex(block, r" block in\[(16|20)\] 00 00 00 80 00 00 00 00 <buffer#1> 03 00 "
                                r"00 00( <buffer#1 high>)? -> ")

    def test_virtual_time_starts_at_0(self):
        data = hrx_json("--virtual-time", "--signal", "0=sine,5,0,50", "acquire", "ADC", "0",
                        "-n", "2")[1]
        # Samples at 100 us and 200 us of a 50 Hz sine of 5 V.
        self.assertEqual(data["samples"], [round(5 * math.sin(2 * math.pi * 50 * t) * 3276.8)
                                           for t in (100e-6, 200e-6)])

    def test_the_seed_changes_the_noise_and_only_the_noise(self):
        noise = ["--virtual-time", "--signal", "0=noise,5", "acquire", "ADC", "0", "-n", "50"]
        default = hrx_json(*noise)[1]["samples"]
        self.assertEqual(hrx_json("--seed", "0", *noise)[1]["samples"], default)
        seeded = hrx_json("--seed", "12345", *noise)[1]["samples"]
        self.assertNotEqual(seeded, default)
        self.assertEqual(hrx_json("--seed", "12345", *noise)[1]["samples"], seeded)
        sine = ["--virtual-time", "--signal", "0=sine,5,0,50", "acquire", "ADC", "0", "-n", "5"]
        self.assertEqual(hrx_json("--seed", "9", *sine)[1]["samples"],
                         hrx_json(*sine)[1]["samples"])


class Files(ToolTest):
    """Nothing acquired is lost: files are checked first, rows are written as they arrive, and
    every write error ends the tool with status 1 and the system's reason."""

    def test_output_files_are_checked_before_anything_is_acquired(self):
        with tempfile.TemporaryDirectory() as folder:
            csv = os.path.join(folder, "ok.csv")
            result = hrx("acquire", "ADC", "0", "-n", "20000", "-p", "100", "-o", csv, "--plot",
                         "/proc/x.svg")
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, "hrx: cannot write /proc/x.svg: No such file or "
                                            "directory\n")
            self.assertEqual(os.listdir(folder), [])
            # The files of every command of a chain are checked before the first one runs.
            result, data = hrx_json("acquire", "ADC", "0", "-n", "20000", "-o", csv, "then",
                                    "acquire", "ADC", "0", "-o", "/proc/y.csv")
            self.assertEqual(result.returncode, 1)
            self.assertEqual(data, [{"command": "acquire", "error": {
                "message": "cannot write /proc/y.csv: No such file or directory"}}])
            self.assertEqual(os.listdir(folder), [])
            result = hrx("acquire", "ADC", "0", "-o", os.path.join(folder, "no", "a.csv"))
            self.assertEqual(result.returncode, 1)
            self.assertIn("cannot write " + os.path.join(folder, "no", "a.csv") +
                          ": No such file or directory", result.stderr)
            self.assertEqual(hrx("demo", "--plot", "/proc/demo.svg").returncode, 1)

    def test_a_failed_acquisition_leaves_no_file_it_made(self):
        with tempfile.TemporaryDirectory() as folder:
            csv = os.path.join(folder, "a.csv")
            result = hrx("--virtual-time", "acquire", "ADC", "1", "-o", csv, "--plot", csv + ".svg")
            self.assertCallFails(result, "HRXGetBoardId: HRXERR_UNRECOGNISED_BOARD (39)")
            self.assertEqual(os.listdir(folder), [])
            # A file that was there keeps what it held; a run that works replaces all of it.
            with open(csv, "w") as f:
                f.write("kept\n" * 1000)
            self.assertEqual(hrx("--virtual-time", "acquire", "ADC", "1", "-o", csv,
                                 "--plot", csv + ".svg").returncode, 1)
            self.assertEqual(rows(csv), ["kept"] * 1000)
            self.assertDone(hrx("--virtual-time", "acquire", "ADC", "0", "-n", "2", "-o", csv))
            self.assertEqual(len(rows(csv)), 3)
        # Nor a CSV header on standard output.
        result = hrx("--virtual-time", "acquire", "ADC", "1")
        self.assertCallFails(result, "HRXGetBoardId: HRXERR_UNRECOGNISED_BOARD (39)")
        self.assertEqual(result.stdout, "")

    def test_outputs_are_told_apart_by_file_not_by_name(self):
        """-o, --plot and standard output must be three files, however they are named; the
        refusal changes nothing. Character devices are for any number of writers."""
        with tempfile.TemporaryDirectory() as folder:
            path = lambda name: os.path.join(folder, name)
            with open(path("a.csv"), "w") as f:
                f.write("kept\n")
            os.link(path("a.csv"), path("hard.svg"))
            os.mkdir(path("sub"))
            cases = [
                (["-o", path("a.csv"), "--plot", path("hard.svg")],
                 "-o %s and --plot %s are one file" % (path("a.csv"), path("hard.svg"))),
                (["-o", path("new.csv"), "--plot", path("sub/../new.csv")], "are one file"),
            ]
            for args, text in cases:
                with self.subTest(args=args):
                    self.assertUsage(hrx("--virtual-time", "acquire", "ADC", "0", *args),
                                     "hrx acquire", text)
                    self.assertEqual(rows(path("a.csv")), ["kept"])
                    self.assertFalse(os.path.exists(path("new.csv")))
            with open(path("out.txt"), "w") as out:
                result = hrx("--virtual-time", "acquire", "ADC", "0", "-o", path("out.txt"),
                             stdout=out, stderr=subprocess.PIPE)
            result.stdout = ""
            self.assertUsage(result, "hrx acquire",
                             "-o %s is the file standard output goes to" % path("out.txt"))
            self.assertDone(hrx("--virtual-time", "acquire", "ADC", "0", "-o", os.devnull,
                                "--plot", os.devnull))

    @unittest.skipIf("wine" in os.path.basename(TOOL), "symbolic links are the POSIX build's")
    def test_a_symbolic_link_is_written_through_and_never_replaced(self):
        with tempfile.TemporaryDirectory() as folder:
            link, target = os.path.join(folder, "link.csv"), os.path.join(folder, "target.csv")
            os.symlink("target.csv", link)
            # A failure leaves the link dangling as it was: what the tool made goes, not the link.
            self.assertEqual(hrx("--virtual-time", "acquire", "ADC", "1", "-o", link).returncode, 1)
            self.assertEqual((os.readlink(link), os.listdir(folder)), ("target.csv", ["link.csv"]))
            self.assertDone(hrx("--virtual-time", "acquire", "ADC", "0", "-n", "2", "-o", link))
            self.assertEqual(os.readlink(link), "target.csv")
            self.assertEqual(len(rows(target)), 3)
            # Two outputs, one of them through a link to the other.
            os.symlink("plot-target.svg", os.path.join(folder, "plot.svg"))
            self.assertUsage(hrx("--virtual-time", "acquire", "ADC", "0", "-o",
                                 os.path.join(folder, "plot-target.svg"), "--plot",
                                 os.path.join(folder, "plot.svg")), "hrx acquire", "one file")
            self.assertEqual(sorted(os.listdir(folder)), ["link.csv", "plot.svg", "target.csv"])

    def test_none_is_no_output_and_a_dash_standard_output(self):
        with tempfile.TemporaryDirectory() as folder:
            result = hrx("--virtual-time", "acquire", "ADC", "0", "-n", "5", "-o", "none",
                         "--plot", "none", cwd=folder)
            self.assertDone(result)
            self.assertEqual(result.stdout, "acquired 5 samples of ADC0 channel 0, range 0 "
                                            "(+-10 V), every 100 us, no CSV\n")
            result = hrx("--virtual-time", "acquire", "ADC", "0", "-n", "5", "-o",
                         os.path.join(folder, "a.csv"), "--plot", "-", cwd=folder)
            self.assertDone(result)
            self.assertEqual(ElementTree.fromstring(result.stdout).tag, SVG + "svg")
            self.assertIn(", plot on standard output", result.stderr)
            self.assertDone(hrx("demo", "--plot", "none", cwd=folder))
            self.assertEqual(os.listdir(folder), ["a.csv"])
        for args, command, text in [
                (["acquire", "ADC", "0", "--plot", "-"], "hrx acquire",
                 "--plot - needs -o FILE or -o none: the CSV goes to standard output"),
                (["--json", "acquire", "ADC", "0", "--plot", "-"], "hrx acquire",
                 "--plot - with --json: the JSON report is on standard output"),
                (["demo", "--plot", "-"], "hrx demo", "the tour's text is on standard output")]:
            with self.subTest(args=args):
                self.assertUsage(hrx(*args), command, text)

    def test_write_errors_exit_1_with_the_systems_reason(self):
        with open("/dev/full", "w") as full:
            for args in [["list"], ["--virtual-time", "acquire", "ADC", "0", "-n", "100000",
                                    "-p", "23"], ["--json", "list"], ["err", "--all"],
                         ["--help"], ["info", "ADC", "0", "then", "read", "PIO", "0", "port",
                                      "A"]]:
                with self.subTest(args=args):
                    result = hrx(*args, stdout=full, stderr=subprocess.PIPE)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr, "hrx: cannot write standard output: No "
                                                    "space left on device\n")
        with tempfile.TemporaryDirectory() as folder:
            link = os.path.join(folder, "full.csv")
            os.symlink("/dev/full", link)
            result = hrx("--virtual-time", "acquire", "ADC", "0", "-n", "100000", "-o", link)
            self.assertEqual(result.returncode, 1)
            self.assertIn("cannot write " + link + ": No space left on device", result.stderr)

    def test_a_closed_pipe_ends_the_acquisition_with_status_1(self):
        reader = subprocess.Popen(["head", "-n", "3"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        writer = subprocess.run([TOOL, "--virtual-time", "acquire", "ADC", "0", "--continuous"],
                                stdout=reader.stdin, stderr=subprocess.PIPE, text=True,
                                timeout=60)
        reader.stdin.close()
        self.assertEqual(reader.stdout.read().decode().splitlines()[0],
                         "sample,time_s,channel,code,volts")
        reader.wait()
        self.assertEqual(writer.returncode, 1)
        self.assertIn("hrx: cannot write standard output: Broken pipe", writer.stderr)

    @unittest.skipIf("wine" in os.path.basename(TOOL), "named pipes are the POSIX build's")
    def test_a_named_pipe_as_the_output_gets_every_row(self):
        with tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, "rows")
            os.mkfifo(fifo)
            reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE, text=True)
            self.assertDone(hrx("--virtual-time", "acquire", "ADC", "0", "-n", "5", "-o", fifo))
            self.assertEqual(len(reader.communicate(timeout=60)[0].splitlines()), 6)

    def test_csv_to_standard_output_with_a_dash(self):
        result = hrx("--virtual-time", "acquire", "ADC", "0", "-n", "2", "-o", "-")
        self.assertDone(result)
        self.assertEqual(len(result.stdout.splitlines()), 3)


class Terminal(ToolTest):
    """The tool on a terminal: the progress line, and Ctrl-C in the middle of the work."""

    FRAME = re.compile(r"acquire +(\d+)% (\[#*\.*\] )?(\d+)/(\d+) ([\d.]+ [kM]?S/s) "
                       r"((\d+:)?\d\d:\d\d|--:--) left")

    def frames(self, text):
        """The progress lines drawn in place: each after a carriage return, up to the erase."""
        return [f.split("\x1b[K")[0] for f in text.split("\r")[1:] if "\x1b[K" in f]

    def test_the_progress_line_fits_the_terminal_and_is_redrawn_in_place(self):
        for columns in (50, 80, 120):
            with self.subTest(columns=columns), tempfile.TemporaryDirectory() as folder:
                term = Pty(["acquire", "ADC", "0", "-n", "6000", "-p", "100", "-o",
                                 os.path.join(folder, "a.csv")], columns=columns)
                self.assertEqual(term.wait(), 0, term.text())
                frames = self.frames(term.text())
                self.assertGreaterEqual(len(frames), 3, term.text())
                for frame in frames:
                    self.assertLess(len(frame), columns)
                    match = self.FRAME.fullmatch(frame)
                    self.assertTrue(match, frame)
                    self.assertEqual(match.group(4), "6000")
                    self.assertEqual(bool(match.group(2)), columns > 60)
                self.assertEqual(self.FRAME.fullmatch(frames[-1]).group(1), "100")
                percents = [int(self.FRAME.fullmatch(f).group(1)) for f in frames]
                self.assertEqual(percents, sorted(percents))
                self.assertEqual(term.text().count("\n"), 2)  # the line ends once; the summary

    def test_no_progress_line_off_a_terminal_or_with_no_progress(self):
        with tempfile.TemporaryDirectory() as folder:
            result = hrx("acquire", "ADC", "0", "-n", "4000", "-p", "100", "-o",
                         os.path.join(folder, "a.csv"))
            self.assertDone(result)
            self.assertNotIn("\r", result.stdout + result.stderr)
            term = Pty(["acquire", "ADC", "0", "-n", "4000", "-p", "100", "--no-progress",
                             "-o", os.path.join(folder, "a.csv")])
            self.assertEqual(term.wait(), 0)
            self.assertNotIn("\r\x1b", term.text().replace("\r\n", "\n"))
            # Rows on the terminal: no line to tear them.
            term = Pty(["acquire", "ADC", "0", "-n", "4000", "-p", "100"])
            self.assertEqual(term.wait(), 0)
            self.assertNotIn("\x1b[K", term.text())
            self.assertIn("\r\n3999,0.399900,0,", term.text())

    def test_ctrl_c_keeps_every_row_acquired_and_exits_130(self):
        with tempfile.TemporaryDirectory() as folder:
            csv = os.path.join(folder, "ok.csv")
            plot = os.path.join(folder, "ok.svg")
            term = Pty(["--signal", "0=sine,5,0,50", "acquire", "ADC", "0", "-n", "1000000",
                             "-p", "100", "-o", csv, "--plot", plot])
            # Rows are in the file while the block runs.
            self.assertTrue(term.read_until(lambda _: os.path.exists(csv) and
                                            len(rows(csv)) > 1000), term.text())
            term.type_ctrl_c()
            self.assertEqual(term.wait(), 130, term.text())
            said = re.search(r"hrx: interrupted: acquired (\d+) samples of ADC0 channel 0, range "
                             r"0 \(\+-10 V\), every 100 us, kept in (\S+), plot in (\S+)",
                             term.text())
            self.assertTrue(said, term.text())
            self.assertEqual((said.group(2), said.group(3)), (csv, plot))
            lines = rows(csv)
            self.assertEqual(len(lines) - 1, int(said.group(1)))
            self.assertEqual([int(l.split(",")[0]) for l in lines[1:]],
                             list(range(len(lines) - 1)))
            # The plot is of the rows kept: each of them up to 3200, thinned beyond.
            (_, points), = plot_lines(plot)[0]
            self.assertEqual(len(points), min(len(lines) - 1, 3200))

    SIGNALS = [(signal.SIGINT, 130, "interrupted"), (signal.SIGTERM, 143, "terminated"),
               (signal.SIGHUP, 129, "hung up")]

    def test_each_signal_stops_the_rows_of_a_block_with_its_status_and_keeps_them(self):
        """In virtual time the block is acquired at once and its rows take seconds to write:
        the signal stops them where they are, and the plot is of the rows kept."""
        for number, status, word in self.SIGNALS:
            with self.subTest(signal=word), tempfile.TemporaryDirectory() as folder:
                csv = os.path.join(folder, "big.csv")
                plot = os.path.join(folder, "big.svg")
                term = Pty(["--virtual-time", "--signal", "0=sine,5,0,50", "acquire", "ADC", "0",
                            "-n", "10000000", "-p", "23", "-o", csv, "--plot", plot])
                # The progress line is drawn while the rows are written (under a sanitizer,
                # acquiring the block takes a while first).
                def writing(out):
                    counts = [self.FRAME.fullmatch(f) for f in self.frames(out.decode())]
                    return any(c and int(c.group(3)) > 0 for c in counts)
                self.assertTrue(term.read_until(writing, timeout=120), term.text())
                if number == signal.SIGINT:
                    term.type_ctrl_c()
                else:
                    os.kill(term.pid, number)
                self.assertEqual(term.wait(), status, term.text())
                said = re.search(word + r": acquired (\d+) samples of ADC0 channel 0, range 0 "
                                 r"\(\+-10 V\), every 23 us, kept in (\S+), plot in (\S+)\r\n",
                                 term.text())
                self.assertTrue(said, term.text())
                count = int(said.group(1))
                self.assertLess(count, 10000000)  # stopped while rows were still to write
                with open(csv) as f:
                    self.assertEqual(sum(1 for _ in f) - 1, count)
                self.assertEqual(ElementTree.parse(plot).getroot().tag, SVG + "svg")
                # The progress line's last state is the count kept.
                frames = self.frames(term.text())
                self.assertEqual(self.FRAME.fullmatch(frames[-1]).group(3), str(count))

    def test_ctrl_c_behind_a_pipe_exits_130_with_the_count(self):
        """Ctrl-C reaches the reader of the pipe as well: the closed pipe is its doing, not a
        write error."""
        with tempfile.TemporaryDirectory() as folder:
            copy = os.path.join(folder, "copy.csv")
            line = ("trap 'true' INT; '%s' acquire ADC 0 -n 1000000 -p 100 | tee '%s' >/dev/null;"
                    " echo \"status ${PIPESTATUS[0]}\"") % (TOOL, copy)
            term = Pty([], program=["/bin/bash", "-c", line])
            self.assertTrue(term.read_until(lambda _: os.path.exists(copy) and
                                            os.path.getsize(copy) > 20000), term.text())
            term.type_ctrl_c()
            self.assertEqual(term.wait(), 0, term.text())
            self.assertIn("status 130", term.text())
            self.assertNotIn("Broken pipe", term.text())
            said = re.search(r"hrx: interrupted: acquired (\d+) samples", term.text())
            self.assertTrue(said, term.text())
            self.assertLessEqual(len(rows(copy)) - 1, int(said.group(1)))

    def test_a_signal_ignored_by_the_caller_stays_ignored(self):
        """nohup: a hang-up does not stop a tool started not to hear it."""
        result = subprocess.Popen([TOOL, "sleep", "400"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True,
                                  preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        time.sleep(0.2)
        result.send_signal(signal.SIGHUP)
        out, err = result.communicate(timeout=60)
        self.assertEqual((result.returncode, out), (0, "slept 400 ms\n"), err)

    def test_ctrl_c_stops_a_continuous_acquisition_and_a_watch(self):
        with tempfile.TemporaryDirectory() as folder:
            csv = os.path.join(folder, "stream.csv")
            term = Pty(["acquire", "ADC", "0", "-c", "0-3", "--continuous", "-p", "100",
                             "-o", csv])
            self.assertTrue(term.read_until(lambda _: os.path.exists(csv) and
                                            len(rows(csv)) > 500), term.text())
            term.type_ctrl_c()
            self.assertEqual(term.wait(), 130, term.text())
            said = re.search(r"interrupted: acquired (\d+) samples", term.text())
            self.assertEqual(len(rows(csv)) - 1, int(said.group(1)))
            self.assertEqual([l.split(",")[2] for l in rows(csv)[1:9]], ["0", "1", "2", "3"] * 2)
        for args, text in [(["watch", "PIO", "0", "port", "A"], "interrupted: watched "),
                           (["sleep", "60000"], "interrupted: slept "),
                           (["pacer", "PIO", "0", "-t", "60000"], "interrupted: the pacer clock ran")]:
            with self.subTest(args=args):
                term = Pty(args)
                term.wait_until_it_catches_ctrl_c()
                term.type_ctrl_c()
                self.assertEqual(term.wait(), 130, term.text())
                self.assertIn(text, term.text())

    def test_ctrl_c_in_a_chain_stops_the_chain(self):
        with tempfile.TemporaryDirectory() as folder:
            term = Pty(["--json", "sleep", "60000", "then", "list"], cwd=folder)
            term.wait_until_it_catches_ctrl_c()
            term.type_ctrl_c()
            self.assertEqual(term.wait(), 130)
            # The terminal echoes ^C; the interruption is said on standard error.
            said = "hrx: interrupted: slept "
            self.assertIn(said, term.text())
            data = json.loads("\n".join(l for l in term.text().replace("^C", "").splitlines()
                                         if not l.startswith("hrx: interrupted")))
            self.assertEqual([d["command"] for d in data], ["sleep"])
            self.assertTrue(data[0]["interrupted"])


class Continuous(ToolTest):
    def test_a_continuous_acquisition_is_the_block_of_the_same_samples(self):
        with tempfile.TemporaryDirectory() as folder:
            stream, block = os.path.join(folder, "s.csv"), os.path.join(folder, "b.csv")
            signal_ = ["--virtual-time", "--signal", "0=sine,5,0,50"]
            self.assertDone(hrx(*signal_, "acquire", "ADC", "0", "--continuous", "--time",
                                "1000", "-p", "100", "-o", stream))
            self.assertDone(hrx(*signal_, "acquire", "ADC", "0", "-n", "10000", "-p", "100",
                                "-o", block))
            self.assertEqual(rows(stream), rows(block))
            self.assertEqual(len(rows(stream)), 10001)

    def test_an_unpaced_continuous_acquisition_runs_for_its_time(self):
        result, data = hrx_json("--virtual-time", "acquire", "ADC", "0", "--continuous",
                                "--time", "100", "-p", "0", "-o", os.devnull)
        self.assertDone(result)
        self.assertEqual(data["count"], 100000 // 23 + 1)  # at the conversion time, 23 us
        self.assertNotIn("samples", data)  # a stream's rows are in its file, not in memory
        self.assertUsage(hrx("--json", "acquire", "ADC", "0", "--continuous"), "hrx acquire",
                         "--continuous with --json needs -o FILE")


class Json(ToolTest):
    def test_bad_arguments_are_reported_in_json_too(self):
        result, data = hrx_json("read", "PIO", "0", "socket")
        self.assertUsage(result, "hrx read")
        self.assertEqual(data["command"], "read")
        self.assertIn("'socket' is no device kind", data["error"]["message"])
        self.assertEqual(data["error"]["usage"],
                         "Usage: hrx read [OPTIONS] kind board device [port]")
        result, data = hrx_json("lsit")
        self.assertEqual(data["error"]["message"], "unknown command 'lsit'; did you mean 'list'?")
        result, data = hrx_json("list", "then", "pacer", "PIO", "0", "-p", "0")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(len(data), 1)
        self.assertIn("out of range", data[0]["error"]["message"])

    def test_a_chain_is_an_array_however_many_of_its_commands_ran(self):
        result, data = hrx_json("write", "PIO", "0", "port", "A", "1", "then", "list")
        self.assertEqual(result.returncode, 1)
        self.assertIsInstance(data, list)
        self.assertEqual([d["command"] for d in data], ["write"])
        self.assertIsInstance(hrx_json("list")[1], dict)


class Installation(ToolTest):
    def test_the_man_page_is_made_from_the_help(self):
        if not MAN_PAGE:
            self.skipTest("no man page in this build (help2man missing)")
        with open(MAN_PAGE) as f:
            page = f.read()
        self.assertIn(".SH NAME\nhrx \\- drive the data-acquisition boards", page)
        for section in ["SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXAMPLES", '"EXIT STATUS"',
                        '"VIRTUAL TIME"']:
            self.assertIn(".SH " + section, page)
        # Every command at every level has its own part, with its usage and its arguments.
        for command in Arguments.SUBCOMMANDS + ["sim", "sim start", "sim run", "sim stop",
                                                "sim status"]:
            with self.subTest(command=command):
                part = page.split('.SS "hrx %s:"\n' % command)
                self.assertEqual(len(part), 2)
                self.assertIn("Usage: hrx %s" % command, part[1].split(".SS")[0]
                              .replace("\\-", "-"))
        config = page.split('.SS "hrx config 8255:"')[1].split(".SS")[0].replace("\\-", "-")
        for text in ["c DIR REQUIRED", ",--unit N", "0 to 1 on PIO boards"]:
            self.assertIn(text, config)
        self.assertIn("1 to 1048575 ms", page)
        # The service is in the description: runs share its boards.
        description = page.split(".SH DESCRIPTION")[1].split(".SH")[0]
        self.assertIn("Without a simulator service", description)
        self.assertIn("hrx sim start", description)

    def bash_complete(self, *words, cwd=None):
        """The completions bash offers for the last of `words` (a word being typed)."""
        script = ("source /usr/share/bash-completion/bash_completion 2>/dev/null; "
                  "source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _hrx; "
                  "printf '%%s\\n' \"${COMPREPLY[@]}\"") % (
                      COMPLETION, " ".join("'%s'" % w for w in (TOOL,) + words), len(words))
        result = subprocess.run(["bash", "-c", script], capture_output=True, text=True,
                                timeout=60, cwd=cwd)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.split()

    def test_bash_completes_commands_options_and_board_names(self):
        if not COMPLETION:
            self.skipTest("HRX_COMPLETION not set")
        self.assertEqual(self.bash_complete("ac"), ["acquire"])
        self.assertEqual(sorted(self.bash_complete("wdt", "s")), ["set", "status"])
        words = self.bash_complete("read", "")
        self.assertEqual([w for w in words if not w.startswith("-")],
                         ["PIO", "DIO", "ADC", "WDT", "RLY"])
        self.assertIn("--width", words)
        self.assertEqual(self.bash_complete("--boards", "ADC1,ADC3", "info", "ADC", "")[:2],
                         ["1", "3"])
        self.assertEqual(self.bash_complete("read", "PIO", "0", "relay", "")[:2], ["A", "C"])
        self.assertEqual(self.bash_complete("acquire", "ADC", "0", "--sa"), ["--samples"])
        self.assertEqual(self.bash_complete("list", "then", "in"), ["info"])
        self.assertNotIn("__complete", self.bash_complete(""))

    def test_bash_completes_what_each_argument_takes(self):
        if not COMPLETION:
            self.skipTest("HRX_COMPLETION not set")
        words = lambda *line: [w for w in self.bash_complete(*line) if not w.startswith("--")]
        cases = [
            # The devices the board has, and the ports of the device.
            (["read", "RLY", "0", ""], ["counter", "relay"]),
            (["read", "ADC", "0", ""], ["8255", "port", "counter", "ain", "aout"]),
            (["read", "RLY", "0", "relay", ""], ["A", "C", "then"]),
            # The board kinds a command takes.
            (["acquire", ""], ["ADC"]),
            (["config", "iso", ""], ["DIO"]),
            (["wdt", "set", ""], ["WDT"]),
            # The names each argument takes: directions, options, values.
            (["config", "8255", "PIO", "0", ""], ["in", "out", "keep"]),
            (["config", "8255", "PIO", "0", "out", "in", ""], ["keep", "in", "low", "high", "out"]),
            (["config", "aout", "ADC", "0", "u"], ["unipolar"]),
            (["bit", "RLY", "0", "relay", "A", "3", "o"], ["on", "off"]),
            (["counter", "PIO", "0", "1", "--input", ""], ["external", "held"]),
            # A board as hrx list names it.
            (["read", "PIO0", ""], ["8255", "port", "counter"]),
            (["info", "ADC0", ""], ["then"]),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(words(*line), expected)
        # File names where a file goes, with - and none.
        with tempfile.TemporaryDirectory() as folder:
            for name in ("wave.csv", "wave.svg"):
                open(os.path.join(folder, name), "w").close()
            os.mkdir(os.path.join(folder, "runs"))
            self.assertEqual(sorted(self.bash_complete("acquire", "ADC", "0", "-o", "",
                                                       cwd=folder)),
                             ["-", "none", "runs", "wave.csv", "wave.svg"])
            self.assertEqual(self.bash_complete("acquire", "ADC", "0", "--plot", "wave.s",
                                                cwd=folder), ["wave.svg"])
            self.assertEqual(self.bash_complete("demo", "--plot", "r", cwd=folder), ["runs"])


class Counters(ToolTest):
    def test_counter_parks_a_counter(self):
        result, data = hrx_json("counter", "PIO", "0", "2", "--input", "external")
        self.assertDone(result)
        self.assertEqual((data["counter"], data["input"]), (2, 2))
        self.assertCallFails(hrx("counter", "PIO", "0", "1", "-i", "3"),
                             "HRXProgramCounter: HRXERR_INVALID_COUNTER_INPUT (124)")
        self.assertCallFails(hrx("counter", "ADC", "0", "0"), "HRXERR_INVALID_COUNTER (35)")

    def test_pacer_ticks_once_per_period_in_virtual_time(self):
        cases = [("10", "1000", 40000, 100), ("1", "250", 4000, 250), ("1000", "5000", 4000000, 5)]
        for period, time, counts, ticks in cases:
            with self.subTest(period=period):
                result, data = hrx_json("--virtual-time", "pacer", "RLY", "0", "-p", period,
                                        "-t", time)
                self.assertDone(result)
                self.assertEqual((data["counts"], data["ticks"]), (counts, ticks))

    def test_pacer_functions_act_on_every_tick(self):
        result, data = hrx_json("--virtual-time", "config", "8255", "PIO", "0", "out", "in",
                                "keep", "then", "pacer", "PIO", "0", "-p", "1", "-t", "12",
                                "--function", "2=0", "then", "read", "PIO", "0", "port", "A")
        self.assertDone(result)
        self.assertEqual(data[1]["functions"], [{"function": 2, "value": 0, "value_back": 1}])
        self.assertEqual((data[1]["ticks"], data[2]["value"]), (12, 12))
        self.assertCallFails(hrx("pacer", "PIO", "0", "-t", "0", "-f", "9"),
                             "HRXAddPacerFunction: HRXERR_FAILED_ADD_ACTION (83)")
        self.assertUsage(hrx("pacer", "PIO", "0", "-f", "two"), "hrx pacer")

    def test_pacer_runs_in_real_time(self):
        result, data = hrx_json("pacer", "PIO", "0", "-p", "1", "-t", "20")
        self.assertDone(result)
        self.assertIn("ticks", data)

    def test_pacer_refusals_name_the_range(self):
        self.assertUsage(hrx("pacer", "PIO", "0", "-p", "1048576"), "hrx pacer",
                         "'1048576' is out of range: 1 to 1048575 ms")
        self.assertUsage(hrx("pacer", "PIO", "0", "--period", "0"), "hrx pacer",
                         "'0' is out of range: 1 to 1048575 ms")
        self.assertUsage(hrx("pacer", "WDT", "0"), "hrx pacer",
                         "WDT boards have no counters, so no pacer clock; the boards with "
                         "counters: PIO, DIO, ADC and RLY")
        self.assertUsage(hrx("counter", "PIO", "0", "3"), "hrx counter",
                         "'3' is out of range: 0 to 2")
        result, data = hrx_json("--virtual-time", "pacer", "PIO", "0", "-p", "1048575", "-t", "0")
        self.assertDone(result)
        self.assertEqual(data["counts"], 64763 * 64763)


class Watchdog(ToolTest):
    def test_set_then_status(self):
        result, data = hrx_json("wdt", "set", "WDT", "0", "--timeout", "500", "--warning", "100",
                                "then", "wdt", "status", "WDT", "0")
        self.assertDone(result)
        self.assertEqual(data[0]["block"],
                         "F4 01 00 00 01 00 00 00 64 00 00 00 00 00 00 00 00 00 00 00")
        status = data[1]
        self.assertEqual((status["enabled"], status["tripped"], status["timeout_ms"],
                          status["trips"]), (True, False, 500, 0))

    def test_operations(self):
        result, data = hrx_json("wdt", "op", "WDT", "0", "timeout", "3", "then", "wdt", "op",
                                "WDT", "0", "enable", "then", "wdt", "refresh", "WDT", "0",
                                "then", "wdt", "status", "WDT", "0")
        self.assertDone(result)
        self.assertEqual((data[3]["enabled"], data[3]["timeout_ms"]), (True, 300))

    def test_refusals_name_the_range(self):
        cases = [
            (["op", "WDT", "0", "9"], "hrx wdt op", "'9' is out of range: 0 to 4"),
            (["op", "WDT", "0", "timeout", "0"], "hrx wdt op",
             "value 0 is out of range: 1 to 255 x 100 ms"),
            (["set", "WDT", "0", "--timeout", "0"], "hrx wdt set",
             "'0' is out of range: 1 to 3600000 ms"),
            (["set", "WDT", "0", "--timeout", "500", "--warning", "500"], "hrx wdt set",
             "--warning 500 is out of range: 0 to 499 ms, or 0 for none"),
            (["status", "PIO", "0"], "hrx wdt status",
             "PIO boards have no watchdog; the boards with a watchdog: WDT"),
        ]
        for args, command, text in cases:
            with self.subTest(args=args):
                self.assertUsage(hrx("wdt", *args), command, text)
        self.assertCallFails(hrx("wdt", "status", "WDT", "1"),
                             "HRXGetBoardId: HRXERR_UNRECOGNISED_BOARD (39)")


class Demo(ToolTest):
    def test_the_demo_tours_the_boards_it_is_given(self):
        result = hrx("--boards", "none", "demo")
        self.assertEqual(result.returncode, 1)
        self.assertIn("no boards to tour", result.stderr)
        with tempfile.TemporaryDirectory() as folder:
            result = hrx("--boards", "PIO0,WDT0", "demo", "--plot", os.path.join(folder, "d.svg"))
            self.assertDone(result)
            self.assertIn("== PIO:", result.stdout)
            self.assertIn("(ADC0 is not installed: this part of the tour is left out)",
                          result.stdout)
            self.assertIn("library calls on 2 boards.", result.stdout)
            self.assertEqual(os.listdir(folder), [])

    def test_demo_tours_the_five_boards_and_plots_a_waveform(self):
        with tempfile.TemporaryDirectory() as folder:
            plot = os.path.join(folder, "demo.svg")
            result = hrx("demo", "--plot", plot)
            self.assertDone(result)
            for section in ["PIO:", "DIO:", "RLY:", "ADC:", "WDT:"]:
                self.assertIn("== " + section, result.stdout)
            self.assertIn("sent port write to PIO0_550A: A5", result.stdout)
            (_, points), = plot_lines(plot)[0]
            self.assertEqual(len(points), 400)

            result, data = hrx_json("demo", "--plot", plot)
            self.assertDone(result)
            self.assertEqual(data["samples"], 400)
            calls = [s for s in data["steps"] if "call" in s]
            self.assertTrue(all(s["requests"] is not None for s in calls))
            self.assertIn({"device": "PIO0_550B", "kind": "port write", "sent": "01",
                           "answer": "refused with OS error 1360"},
                          [r for s in calls for r in s["requests"]])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=1)
