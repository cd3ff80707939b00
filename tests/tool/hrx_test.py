#!/usr/bin/env python3
"""End-to-end tests of the hrx tool on the simulated boards: output, exit status, JSON, SVG.

Run as `hrx_test.py [TestCase ...]` with HRX_TOOL naming the tool. Every run of the tool starts
with freshly powered-up simulated boards; runs that wait use the boards' virtual clock.
"""
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

TOOL = os.environ.get("HRX_TOOL", "hrx")
SVG = "{http://www.w3.org/2000/svg}"


def hrx(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60)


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

    def assertUsage(self, result, command):
        """Bad arguments: exit status 2 and the usage of the command."""
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn("Usage: " + command, result.stderr)


class Arguments(ToolTest):
    SUBCOMMANDS = ["list", "find", "info", "err", "read", "write", "bit", "config",
                   "config 8255", "config iso", "config dio", "config aout", "config relay",
                   "ain", "cal", "acquire", "counter", "pacer", "wdt", "wdt status", "wdt set",
                   "wdt refresh", "wdt op", "demo"]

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
            (["--boards", "PIO0,XYZ3", "list"], "hrx"),
            (["--signal", "3=triangle", "ain", "ADC", "0", "3"], "hrx"),
            (["--lines", "PIO0_559Z=1", "read", "PIO", "0", "port", "B"], "hrx read"),
        ]
        for args, command in cases:
            with self.subTest(args=args):
                self.assertUsage(hrx(*args), command)

    def test_kinds_are_taken_by_name_and_by_number(self):
        by_name = hrx_json("read", "DIO", "0", "iso", "B")[1]
        by_number = hrx_json("read", "18", "0", "2", "1")[1]
        self.assertEqual(by_name["device"], by_number["device"])
        self.assertEqual(by_name["device"]["path"], "\\\\.\\PCIDIO0_IS0B")

    def test_a_kind_number_the_library_does_not_know_is_refused_by_the_library(self):
        self.assertCallFails(hrx("info", "16", "0"), "HRXGetBoardId: HRXERR_UNRECOGNISED_BOARD (39)")

    def test_bad_arguments_in_a_later_command_of_a_chain_run_nothing(self):
        result = hrx("--json", "list", "then", "read", "PIO", "0", "socket")
        self.assertUsage(result, "hrx read")
        self.assertEqual(result.stdout, "")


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

    def test_err_names_codes_and_finds_codes_by_name(self):
        result = hrx("err", "0", "94", "0x82", "-1", "hrxerr_board_busy")
        self.assertDone(result)
        self.assertEqual(result.stdout.splitlines(),
                         ["0\tHRX_OK", "94\tHRX_IO_PENDING", "130\tUnknown error 130",
                          "-1\tUnknown error -1", "1\tHRXERR_BOARD_BUSY"])

    def test_err_all_lists_the_named_codes(self):
        result, data = hrx_json("err", "--all")
        self.assertDone(result)
        self.assertEqual(len(data["codes"]), 141)
        self.assertEqual(data["codes"][-1], {"code": 406, "name": "HRXERR_PCI_INVALID_CLKTYPE"})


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

    def test_a_write_to_an_input_port_fails_with_the_status_name_and_the_os_error(self):
        result = hrx("write", "PIO", "0", "port", "A", "1")
        self.assertCallFails(result,
                             "HRXWritePort: HRXERR_INVALID_IO_DIRECTION (98), OS error 1360")
        result, data = hrx_json("write", "PIO", "0", "port", "A", "1")
        self.assertEqual(data["error"], {"call": "HRXWritePort", "status": 98,
                                         "name": "HRXERR_INVALID_IO_DIRECTION",
                                         "os_error": 1360})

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

    def test_bit_writes_the_library_refuses(self):
        cases = [
            (["bit", "RLY", "0", "relay", "A", "8", "on"], "HRXERR_INVALID_BITNO (66)"),
            (["bit", "RLY", "0", "relay", "C", "0", "on"], "HRXERR_NOT_DIGITAL_OUTPUT (31)"),
            (["bit", "PIO", "0", "port", "A", "0", "2"], "HRXERR_INVALID_BITSET (67)"),
            (["bit", "DIO", "0", "iso", "A", "8", "on"], "HRXERR_INVALID_BITNO (66)"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assertCallFails(hrx(*args), "HRXWriteBit: " + text)

    def test_sixteen_bit_ports_are_read_with_16_bits(self):
        result, data = hrx_json("--lines", "DIO0_IS0C=0xBEEF", "read", "DIO", "0", "iso", "C")
        self.assertEqual((data["width"], data["value"]), (16, 0xBEEF))
        self.assertCallFails(hrx("read", "DIO", "0", "iso", "C", "--width", "8"),
                             "HRXReadPort: HRXERR_READPORT_FAILED (58), OS error 87")

    def test_a_device_the_board_lacks_does_not_open(self):
        self.assertCallFails(hrx("read", "WDT", "0", "port", "A"),
                             "HRXOpen: HRXERR_UNRECOGNISED_DEVICE (56)")
        self.assertCallFails(hrx("read", "RLY", "0", "relay", "B"),
                             "HRXOpen: HRXERR_UNRECOGNISED_PORTCODE (55)")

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
            (["config", "8255", "PIO", "0", "in", "in", "keep", "--unit", "2"],
             "HRXERR_INVALID_DEVICE_NUMBER (101)"),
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
        self.assertEqual(result.stdout,
                         "ADC0 channel 3, range 0 (+-10 V): code 8192, +2.500000 V\n")
        data = hrx_json("--signal", "1=0.05", "--signal", "9=-0.05", "ain", "ADC", "0", "1",
                        "--differential", "--range", "1")[1]
        self.assertEqual((data["mode"], data["code"]), (1, 3277))
        self.assertAlmostEqual(data["volts"], 0.1, places=4)

    def test_ain_with_a_range_code_the_library_refuses(self):
        self.assertCallFails(hrx("ain", "ADC", "0", "3", "--range", "4"),
                             "HRXReadPortAin: HRXERR_INVALID_GAIN_VALUE (7)")
        self.assertCallFails(hrx("ain", "ADC", "0", "8", "--differential"),
                             "HRXERR_INVALID_CHANNEL_NUMBER (113)")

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
        self.assertEqual(lines[1:], ["%d,%.6f,0,-4096,-1.250000" % (i, i * 200e-6)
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
            points = root.find(SVG + "polyline").get("points").split()
            self.assertEqual(len(points), 250)
            with open(csv) as f:
                rows = f.read().splitlines()
            self.assertEqual(len(rows), 251)
            self.assertEqual([int(r.split(",")[3]) for r in rows[1:]], data["samples"])

    def test_acquire_without_a_period_converts_unpaced(self):
        result = hrx("--virtual-time", "acquire", "ADC", "0", "-n", "3", "-p", "0")
        self.assertDone(result)
        self.assertEqual(result.stdout.splitlines()[1:], ["0,,0,0,0.000000", "1,,0,0,0.000000",
                                                          "2,,0,0,0.000000"])

    def test_acquire_refusals(self):
        cases = [
            (["-p", "50", "-r", "2"], "HRXReadBlockAin: HRXERR_INVALID_SAMPLE_FREQ (117)"),
            (["-p", "0", "--scan"], "HRXERR_AUTOSEL_NOT_SUPPORTED (116)"),
            (["-c", "16"], "HRXERR_INVALID_CHANNEL_NUMBER (113)"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assertCallFails(hrx("--virtual-time", "acquire", "ADC", "0", *args), text)
        self.assertCallFails(hrx("acquire", "WDT", "0"), "HRXAcquireAPacer: HRXERR_PACERCLOCKINUSE")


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

    def test_pacer_refusals(self):
        self.assertCallFails(hrx("pacer", "PIO", "0", "-p", "1048576"),
                             "HRXStartPacer: HRXERR_INVALID_PACERCLOCK (69)")
        self.assertCallFails(hrx("pacer", "WDT", "0"), "HRXInitPacer: HRXERR_PACERCLOCKINUSE (71)")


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

    def test_refusals(self):
        self.assertCallFails(hrx("wdt", "op", "WDT", "0", "9"),
                             "HRXWatchdog: HRXERR_INVALID_WDT_OPERATION (129)")
        self.assertCallFails(hrx("wdt", "set", "WDT", "0", "--timeout", "0"),
                             "HRXSetWdt: HRXERR_VALUE_OUT_OF_RANGE (16)")
        self.assertCallFails(hrx("wdt", "status", "PIO", "0"),
                             "HRXOpen: HRXERR_UNRECOGNISED_DEVICE (56)")


class Demo(ToolTest):
    def test_demo_tours_the_five_boards_and_plots_a_waveform(self):
        with tempfile.TemporaryDirectory() as folder:
            plot = os.path.join(folder, "demo.svg")
            result = hrx("demo", "--plot", plot)
            self.assertDone(result)
            for section in ["PIO:", "DIO:", "RLY:", "ADC:", "WDT:"]:
                self.assertIn("== " + section, result.stdout)
            self.assertIn("sent port write to PIO0_550A: A5", result.stdout)
            root = ElementTree.parse(plot).getroot()
            self.assertEqual(len(root.find(SVG + "polyline").get("points").split()), 400)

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
