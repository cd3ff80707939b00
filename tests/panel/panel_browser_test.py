#!/usr/bin/env python3
"""The front panel in a real headless browser (Debian's chromium through chromium-driver and
Selenium): the page shows each change a program makes to the boards, a click on an input lamp
changes what the library reads, the forms reach the boards, and requests without the token or
from a foreign Host are refused. Keeps a screenshot of the default board set.

Usage: panel_browser_test.py --host PANEL_HOST --artifacts DIR
PANEL_HOST serves the panel and takes library commands on its standard input (panel_host.cpp).
"""
import argparse
import http.client
import os
import subprocess
import sys
import time
import unittest
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

ARGS = None
WAIT_S = 10


class Host:
    """The program that serves the panel; commands go to its standard input."""

    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://"):
            raise RuntimeError("the host printed no URL: %r" % self.url)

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
        cls.host = Host(ARGS.host)
        cls.driver = browser()
        # The window's inner size is what the page gets: 1280x800.
        cls.driver.set_window_size(1280, 800)
        inner = cls.driver.execute_script("return [window.innerWidth, window.innerHeight]")
        cls.driver.set_window_size(1280 + 1280 - inner[0], 800 + 800 - inner[1])
        cls.driver.get(cls.host.url)
        cls.wait_for(lambda d: len(d.find_elements(By.CSS_SELECTOR, "[data-board]")) == 5)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.host.close()

    @classmethod
    def wait_for(cls, condition, what="the page"):
        return WebDriverWait(cls.driver, WAIT_S, poll_frequency=0.02).until(
            condition, message="waiting for " + what)

    def attr(self, selector, name):
        # Read in one step in the page: the element may be replaced between two steps.
        return self.driver.execute_script(
            "const e = document.querySelector(arguments[0]);"
            "return e ? e.getAttribute(arguments[1]) : null", selector, name)

    def wait_attr(self, selector, name, value):
        self.wait_for(lambda d: self.attr(selector, name) == value,
                      "%s %s=%s (is %s)" % (selector, name, value, self.attr(selector, name)))

    def test_1_default_boards_fit_the_screen(self):
        os.makedirs(ARGS.artifacts, exist_ok=True)
        self.driver.save_screenshot(os.path.join(ARGS.artifacts, "panel-default.png"))
        boards = self.driver.find_elements(By.CSS_SELECTOR, "[data-board]")
        self.assertEqual([b.get_attribute("data-board") for b in boards],
                         ["PIO0", "DIO0", "ADC0", "WDT0", "RLY0"])
        self.assertIn("410100", boards[0].text)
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
        self.host.run("initrelay RLY0")
        self.host.run("bit RLY0 6 0 3 1")  # relay 3 energised
        self.wait_attr('[data-line="RLY0_RL0A:3"]', "data-level", "1")
        self.assertEqual(self.attr('[data-line="RLY0_RL0A:3"]', "data-dir"), "out")
        self.assertEqual(self.attr('[data-line="RLY0_RL0A:2"]', "data-level"), "0")

        self.host.run("config8255 PIO0 0 1 0 3")  # port A out, B in
        self.host.run("write PIO0 0 0 5A")
        for bit in range(8):
            line = '[data-line="PIO0_550A:%d"]' % bit
            self.wait_attr(line, "data-level", str((0x5A >> bit) & 1))
            self.assertEqual(self.attr(line, "data-dir"), "out")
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
                      ("enabled", "tripped"), "the watchdog armed")
        self.wait_attr('[data-wdt="WDT0"]', "data-state", "tripped")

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

    def test_5_the_trace_lists_requests_newest_first(self):
        self.host.run("read PIO0 0 1")
        self.wait_for(lambda d: d.find_elements(By.CSS_SELECTOR, "#trace-rows tr"), "trace rows")
        self.wait_for(lambda d: self.attr("#trace-rows tr", "data-device") == "PIO0_550B",
                      "the last request first")
        rows = self.driver.execute_script(
            "return [...document.querySelectorAll('#trace-rows tr')].map("
            "r => [Number(r.dataset.sequence), r.dataset.kind])")
        sequences = [r[0] for r in rows]
        self.assertGreater(len(sequences), 1)
        self.assertEqual(sequences, sorted(sequences, reverse=True))
        self.assertEqual(rows[0][1], "read")

    def test_6_requests_without_the_token_or_from_another_host_are_refused(self):
        url = urllib.parse.urlsplit(self.host.url)
        token = urllib.parse.parse_qs(url.query)["token"][0]
        cases = [
            ("/", {}),
            ("/state", {}),
            ("/state?token=" + "0" * len(token), {}),
            ("/?token=" + token, {"Host": "rebound.example:%d" % url.port}),
        ]
        for path, headers in cases:
            connection = http.client.HTTPConnection(url.hostname, url.port, timeout=WAIT_S)
            connection.request("GET", path, headers=headers)
            self.assertEqual(connection.getresponse().status, 403, (path, headers))
            connection.close()
        connection = http.client.HTTPConnection(url.hostname, url.port, timeout=WAIT_S)
        connection.request("POST", "/api/lines?token=" + token,
                           body='{"device":"DIO0_550B","bit":0,"level":1}',
                           headers={"Content-Type": "application/json"})
        self.assertEqual(connection.getresponse().status, 403)
        connection.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--artifacts", required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    print("%d passed, %d failed" % (result.testsRun - len(result.failures) - len(result.errors),
                                     len(result.failures) + len(result.errors)))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
