#!/usr/bin/env python3
"""The front panel in a real headless browser (Debian's chromium through chromium-driver and
Selenium): the page shows each change a program makes to the boards, a click on an input lamp
changes what the library reads in that program, the forms reach the boards, boards added and
removed appear and vanish, and requests without the token or from a foreign Host are refused.
Keeps screenshots of the default board set and of the boards at work.

Usage: panel_browser_test.py --driver PANEL_DRIVER [--service HRX] --artifacts DIR
PANEL_DRIVER drives the boards through the library with commands on its standard input
(panel_driver.cpp). With --service, `HRX sim start --panel` serves the panel from the service
and the driver is another process, a client of that service; without it the driver serves the
panel over its own boards.
"""
import argparse
import http.client
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

ARGS = None
WAIT_S = 10


class Driver:
    """The program that drives the boards; commands go to its standard input."""

    def __init__(self, path, arguments, env):
        self.process = subprocess.Popen([path] + arguments, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1, env=env)
        self.first_line = self.process.stdout.readline().strip()

    def run(self, command):
        self.process.stdin.write(command + "\n")
        answer = self.process.stdout.readline().strip()
        if not answer.startswith("ok"):
            raise AssertionError("%s: %s" % (command, answer))
        return answer[3:]

    def fails(self, command):
        self.process.stdin.write(command + "\n")
        return self.process.stdout.readline().startswith("error")

    def close(self):
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.close()
            self.process.wait(timeout=WAIT_S)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


class Boards:
    """Where the panel is served and the program that drives the boards."""

    def __init__(self):
        self.env = dict(os.environ)
        self.service = None
        if ARGS.service:
            self.folder = tempfile.TemporaryDirectory(prefix="hrx-panel-")
            self.env["HRXSIM_SERVICE"] = os.path.join(self.folder.name, "service.sock")
            started = subprocess.run([ARGS.service, "sim", "start", "--panel"], env=self.env,
                                     capture_output=True, text=True, timeout=30)
            if started.returncode != 0:
                raise RuntimeError("hrx sim start --panel: " + started.stderr)
            self.service = ARGS.service
            self.url = next(line.split(": ", 1)[1] for line in started.stdout.splitlines()
                            if line.startswith("front panel: "))
            self.driver = Driver(ARGS.driver, [], self.env)
            if self.driver.first_line != "ready":
                raise RuntimeError("the driver said %r" % self.driver.first_line)
        else:
            self.driver = Driver(ARGS.driver, ["--panel"], self.env)
            self.url = self.driver.first_line
        if not self.url.startswith("http://127.0.0.1:"):
            raise RuntimeError("no URL on loopback: %r" % self.url)

    def close(self):
        self.driver.close()
        if self.service:
            subprocess.run([self.service, "sim", "stop"], env=self.env, capture_output=True,
                           timeout=30)
            self.folder.cleanup()


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1280,800", "--hide-scrollbars", "--no-first-run",
                 "--disable-extensions", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class PanelInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.boards = Boards()
        cls.host = cls.boards.driver
        cls.driver = browser()
        # The window's inner size is what the page gets: 1280x800.
        cls.driver.set_window_size(1280, 800)
        inner = cls.driver.execute_script("return [window.innerWidth, window.innerHeight]")
        cls.driver.set_window_size(1280 + 1280 - inner[0], 800 + 800 - inner[1])
        cls.driver.get(cls.boards.url)
        cls.wait_for(lambda d: len(d.find_elements(By.CSS_SELECTOR, "[data-board]")) == 5,
                     "the boards")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.boards.close()

    @classmethod
    def wait_for(cls, condition, what="the page"):
        return WebDriverWait(cls.driver, WAIT_S, poll_frequency=0.02).until(
            condition, message="waiting for " + what)

    def attr(self, selector, name):
        # Read in one step in the page: the element may be replaced between two steps.
        return self.driver.execute_script(
            "const e = document.querySelector(arguments[0]);"
            "return e ? e.getAttribute(arguments[1]) : null", selector, name)

    def boards_shown(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('[data-board]')].map(b => b.dataset.board)")

    def wait_attr(self, selector, name, value):
        self.wait_for(lambda d: self.attr(selector, name) == value,
                      "%s %s=%s (is %s)" % (selector, name, value, self.attr(selector, name)))

    def test_1_default_boards_fit_the_screen(self):
        os.makedirs(ARGS.artifacts, exist_ok=True)
        self.driver.save_screenshot(os.path.join(ARGS.artifacts, "panel-default.png"))
        self.assertEqual(self.boards_shown(), ["PIO0", "DIO0", "ADC0", "WDT0", "RLY0"])
        self.assertIn("410100",
                      self.driver.find_element(By.CSS_SELECTOR, '[data-board="PIO0"]').text)
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, '[data-line^="PIO0_"]')),
                         48)
        self.assertEqual(self.attr('[data-line="DIO0_IS0C:15"]', "data-dir"), "in")
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, '[data-ain^="ADC0:"]')), 16)
        self.assertEqual(self.attr('[data-wdt="WDT0"]', "data-state"), "disabled")
        size = self.driver.execute_script(
            "const e = document.documentElement;"
            "return [e.scrollWidth, e.scrollHeight, innerWidth, innerHeight]")
        self.assertLessEqual(size[0], size[2], "no horizontal scrolling at 1280x800")
        self.assertLessEqual(size[1], size[3], "no vertical scrolling at 1280x800")

    def test_2_shows_what_a_program_does(self):
        self.host.run("trace 1")
        self.host.run("initrelay RLY0")
        self.host.run("bit RLY0 6 0 3 1")  # relay 3 energised
        self.wait_attr('[data-line="RLY0_RL0A:3"]', "data-level", "1")
        self.assertEqual(self.attr('[data-line="RLY0_RL0A:3"]', "data-dir"), "out")
        self.assertEqual(self.attr('[data-line="RLY0_RL0A:2"]', "data-level"), "0")

        self.host.run("config8255 PIO0 0 1 0 3")  # port A out, B in
        self.host.run("write PIO0 0 0 5A")
        for bit in range(8):
            line = '[data-line="PIO0_550A:%d"]' % bit
            self.wait_attr(line, "data-dir", "out")
            self.wait_attr(line, "data-level", str((0x5A >> bit) & 1))
        self.assertEqual(self.attr('[data-line="PIO0_550B:0"]', "data-dir"), "in")

        self.host.run("signal ADC0 2 0 0 2.5 0")  # constant 2.5 V
        self.wait_attr('[data-ain="ADC0:2"]', "data-volts", "2.5")
        self.host.run("signal ADC0 4 1 3 0 2")  # a 2 Hz sine of 3 V moves
        seen = set()
        self.wait_for(lambda d: seen.add(self.attr('[data-ain="ADC0:4"]', "data-volts")) or
                      len(seen) >= 3, "the sine to move")
        self.assertTrue(all(abs(float(v)) <= 3.0 for v in seen), seen)

        self.host.run("pacer PIO0 10")
        first = int(self.attr('[data-pacer="PIO0"]', "data-ticks"))
        self.wait_for(lambda d: int(self.attr('[data-pacer="PIO0"]', "data-ticks")) > first + 5,
                      "pacer ticks")

        self.host.run("wdt WDT0 3")  # 300 ms, never refreshed
        self.wait_for(lambda d: self.attr('[data-wdt="WDT0"]', "data-state") in
                      ("enabled", "warning", "tripped"), "the watchdog armed")
        self.wait_attr('[data-wdt="WDT0"]', "data-state", "tripped")
        self.driver.save_screenshot(os.path.join(ARGS.artifacts, "panel-at-work.png"))

    def test_3_a_click_on_an_input_lamp_changes_what_the_library_reads(self):
        self.assertEqual(self.host.run("read DIO0 0 1"), "0")  # DIO0 8255 port B, an input
        lamp = self.driver.find_element(By.CSS_SELECTOR, '[data-line="DIO0_550B:2"]')
        self.assertEqual(lamp.get_attribute("data-dir"), "in")
        lamp.click()
        self.wait_attr('[data-line="DIO0_550B:2"]', "data-level", "1")
        self.assertEqual(self.host.run("read DIO0 0 1"), "4")
        self.driver.find_element(By.CSS_SELECTOR, '[data-line="DIO0_550B:7"]').click()
        self.wait_attr('[data-line="DIO0_550B:7"]', "data-level", "1")
        self.assertEqual(self.host.run("read DIO0 0 1"), "132")
        lamp.click()
        self.wait_attr('[data-line="DIO0_550B:2"]', "data-level", "0")
        self.assertEqual(self.host.run("read DIO0 0 1"), "128")

    def test_4_forms_set_a_signal_and_inject_a_fault(self):
        self.driver.find_element(By.CSS_SELECTOR, '[data-ain="ADC0:5"]').click()
        form = self.driver.find_element(By.ID, "signal-form")
        self.assertEqual(Select(form.find_element(By.NAME, "channel")).first_selected_option.text,
                         "5")
        Select(form.find_element(By.NAME, "shape")).select_by_visible_text("square")
        for name, value in (("amplitude", "1.5"), ("offset", "0.5"), ("frequency", "4")):
            field = form.find_element(By.NAME, name)
            field.clear()
            field.send_keys(value)
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.wait_attr('[data-ain="ADC0:5"]', "data-shape", "square")
        self.wait_for(lambda d: self.attr('[data-ain="ADC0:5"]', "data-volts") in ("2", "-1"),
                      "the square's level")

        fault = self.driver.find_element(By.ID, "fault-form")
        Select(fault.find_element(By.NAME, "device")).select_by_visible_text("DIO0_550B")
        Select(fault.find_element(By.NAME, "kind")).select_by_visible_text("read")
        count = fault.find_element(By.NAME, "count")
        count.clear()
        count.send_keys("2")
        fault.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.wait_for(lambda d: fault.find_element(By.CLASS_NAME, "message").text == "done",
                      "the fault injected")
        self.assertTrue(self.host.fails("read DIO0 0 1"))
        self.driver.find_element(By.ID, "clear-faults").click()
        self.wait_for(lambda d: fault.find_element(By.CLASS_NAME, "message").text == "done",
                      "the faults cleared")
        self.host.run("read DIO0 0 1")

    def test_5_the_trace_lists_requests_newest_first_with_their_client(self):
        # The page's button switches the panel's trace off and on again. The program switched
        # on its own boards' trace; through the service a program's trace is its own, and the
        # service's trace, which the page shows, is switched on by the page.
        toggle = self.driver.find_element(By.ID, "trace-toggle")
        if ARGS.service:
            self.wait_attr("#trace-toggle", "data-on", "0")
            toggle.click()
        self.wait_attr("#trace-toggle", "data-on", "1")
        for on in ("0", "1"):
            toggle.click()
            self.wait_attr("#trace-toggle", "data-on", on)
        self.host.run("read PIO0 0 2")
        self.host.run("read PIO0 0 1")
        self.wait_for(lambda d: self.attr("#trace-rows tr", "data-device") == "PIO0_550B",
                      "the last request first")
        rows = self.driver.execute_script(
            "return [...document.querySelectorAll('#trace-rows tr')].map("
            "r => [Number(r.dataset.sequence), r.dataset.kind, r.dataset.device,"
            " r.lastChild.textContent])")
        sequences = [r[0] for r in rows]
        self.assertGreater(len(sequences), 1)
        self.assertEqual(sequences, sorted(sequences, reverse=True))
        self.assertEqual(rows[0][1:3], ["read", "PIO0_550B"])
        self.assertEqual(rows[1][1:3], ["read", "PIO0_550C"])
        # Through the service the client is the program that sent the request; the panel's
        # own process names none.
        client = "[%d]" % self.host.process.pid if ARGS.service else "-"
        self.assertIn(client, rows[0][3])

    def test_6_boards_added_and_removed_appear_and_vanish(self):
        self.host.run("remove RLY0")
        self.wait_for(lambda d: not d.find_elements(By.CSS_SELECTOR, '[data-board="RLY0"]'),
                      "RLY0 gone")
        self.host.run("add RLY1 451234")
        self.wait_for(lambda d: d.find_elements(By.CSS_SELECTOR, '[data-board="RLY1"]'),
                      "RLY1 shown")
        self.assertIn("451234",
                      self.driver.find_element(By.CSS_SELECTOR, '[data-board="RLY1"]').text)
        self.assertEqual(self.attr('[data-line="RLY1_RL0A:0"]', "data-dir"), "out")
        self.host.run("remove RLY1")
        self.host.run("add RLY0 450100")
        self.wait_for(lambda d: self.boards_shown() == ["PIO0", "DIO0", "ADC0", "WDT0", "RLY0"],
                      "the default boards again")

    def test_7_requests_without_the_token_or_from_another_host_are_refused(self):
        url = urllib.parse.urlsplit(self.boards.url)
        token = urllib.parse.parse_qs(url.query)["token"][0]
        wrong = ("0" if token[0] != "0" else "1") + token[1:]
        line = '{"device":"DIO0_550B","bit":0,"level":1}'
        json_type = {"Content-Type": "application/json"}
        cases = [
            ("GET", "/?token=" + token, {}, None, 200),
            ("GET", "/", {}, None, 403),
            ("GET", "/state", {}, None, 403),
            ("GET", "/events?token=" + wrong, {}, None, 403),
            ("GET", "/?token=" + token, {"Host": "rebound.example:%d" % url.port}, None, 403),
            ("GET", "/?token=" + token, {"Host": "rebound.example"}, None, 403),
            ("POST", "/api/lines?token=" + token, json_type, line, 403),
            ("POST", "/api/lines", dict(json_type, **{"X-Panel-Token": wrong}), line, 403),
            ("POST", "/api/lines", dict(json_type, **{"X-Panel-Token": token,
                                                      "Host": "rebound.example"}), line, 403),
            ("GET", "/api/lines?token=" + token, {}, None, 404),  # changes only as POST
        ]
        for method, path, headers, body, status in cases:
            connection = http.client.HTTPConnection(url.hostname, url.port, timeout=WAIT_S)
            connection.request(method, path, body=body, headers=headers)
            self.assertEqual(connection.getresponse().status, status,
                             (method, path.replace(token, "TOKEN"), headers))
            connection.close()
        self.assertEqual(self.host.run("read DIO0 0 1"), "128")  # as test 3 left it

    def test_8_lamps_carry_bit_numbers_traces_scales_and_programs_are_listed(self):
        self.assertEqual(
            self.driver.execute_script(
                "return [...document.querySelectorAll('[data-line^=\"DIO0_IS0C:\"]')]"
                ".map(l => l.textContent)"),
            [str(bit) for bit in range(15, -1, -1)])
        self.host.run("signal ADC0 4 1 3 0 2")  # a 2 Hz sine of 3 V: two periods in 1 s
        self.wait_for(lambda d: self.attr('[data-ain="ADC0:4"] .vscale', "data-volts") == "5",
                      "the trace's volt scale")
        self.assertEqual(self.driver.find_element(
            By.CSS_SELECTOR, '[data-ain="ADC0:4"] .vscale').text, "\u00B15 V")
        self.assertEqual(self.driver.find_element(
            By.CSS_SELECTOR, '[data-ain="ADC0:4"] .tscale').text, "1 s")
        if ARGS.service:
            # The driver, a client of the service, keeps what it opened.
            client = '[data-client$="[%d]"]' % self.host.process.pid
            self.wait_for(lambda d: self.attr(client, "data-devices"), "the driver listed")
            held = self.attr(client, "data-devices").split()
            for device in ("PIO0_0000", "PIO0_550A", "DIO0_550B", "RLY0_RL0A"):
                self.assertIn(device, held)

    def test_9_a_service_that_went_away_is_shown_not_live_and_its_restart_said(self):
        if not ARGS.service:
            self.skipTest("the page of a program's own boards goes with the program")
        link = "#link"
        self.wait_attr(link, "data-link", "live")
        port = urllib.parse.urlsplit(self.boards.url).port
        subprocess.run([self.boards.service, "sim", "stop"], env=self.boards.env,
                       capture_output=True, timeout=30)
        self.wait_for(lambda d: d.find_element(By.CSS_SELECTOR, link).text.startswith(
            "not live: the simulator service is gone"), "the page not live")
        self.assertIn("stale", self.driver.find_element(By.TAG_NAME, "body").get_attribute(
            "class"))
        self.driver.save_screenshot(os.path.join(ARGS.artifacts, "panel-not-live.png"))
        # Started again at the same address, with a new token: the page says to open the new
        # URL, which the tool prints again.
        started = subprocess.run([self.boards.service, "sim", "start", "--panel",
                                  "127.0.0.1:%d" % port], env=self.boards.env,
                                 capture_output=True, text=True, timeout=30)
        self.assertEqual(started.returncode, 0, started.stderr)
        self.wait_for(lambda d: "started again; open its new URL" in
                      d.find_element(By.CSS_SELECTOR, link).text, "the restart said")
        printed = subprocess.run([self.boards.service, "sim", "panel"], env=self.boards.env,
                                 capture_output=True, text=True, timeout=30)
        self.assertIn("front panel: http://127.0.0.1:%d/?token=" % port, printed.stdout)
        self.assertNotEqual(printed.stdout.split("token=")[1].strip(),
                            urllib.parse.parse_qs(urllib.parse.urlsplit(
                                self.boards.url).query)["token"][0])
        self.driver.get(printed.stdout.split(": ", 1)[1].strip())
        self.wait_attr(link, "data-link", "live")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--service")
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    print("%d passed, %d failed" % (result.testsRun - len(result.failures) - len(result.errors),
                                     len(result.failures) + len(result.errors)))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
