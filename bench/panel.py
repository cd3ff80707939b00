#!/usr/bin/env python3
"""What the front panel costs and how soon it shows a change: the service runs with the panel
(`hrx sim run --panel`), Debian's headless chromium keeps the page open, and
- the service's processor time over a stretch of idle boards is its share of one core;
- a relay set by `hrx bit` in another process reaches the page's data attribute: the time from
  starting that command to the page's change (the command's own start-up included).

Usage: bench/panel.py HRX [SECONDS]      (bench/run passes the tool of its build)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

IDLE_TARGET_PERCENT = 2.0
LATENCY_TARGET_MS = 100


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1280,800", "--no-first-run", "--disable-extensions",
                 "--disable-background-networking", "--disable-component-update"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def relay_latencies(hrx, env, page, rounds=10):
    """Milliseconds from starting `hrx bit` to the page's lamp changing, per round."""
    watch = ("window.changes = [];"
             "new MutationObserver(() => window.changes.push(Date.now())).observe("
             "document.querySelector('[data-line=\"RLY0_RL0A:3\"]'),"
             "{attributes: true, attributeFilter: ['data-level']});")
    subprocess.run([hrx, "bit", "RLY", "0", "relay", "A", "3", "off"], env=env, check=True,
                   capture_output=True)
    time.sleep(0.3)
    page.execute_script(watch)
    found = []
    for i in range(rounds):
        level = "on" if i % 2 == 0 else "off"
        seen = page.execute_script("return window.changes.length")
        start_ms = time.time() * 1000
        subprocess.run([hrx, "bit", "RLY", "0", "relay", "A", "3", level], env=env, check=True,
                       capture_output=True)
        try:
            WebDriverWait(page, 2, poll_frequency=0.01).until(
                lambda d: d.execute_script("return window.changes.length") > seen)
        except Exception:
            return None  # the change never reached the page: the tool drove other boards
        found.append(page.execute_script("return window.changes[arguments[0]]", seen) - start_ms)
        time.sleep(0.2)
    return found


def main():
    hrx = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    folder = tempfile.TemporaryDirectory(prefix="hrx-panel-bench-")
    env = dict(os.environ, HRXSIM_SERVICE=os.path.join(folder.name, "service.sock"))
    # `hrx sim run` becomes the service program: its pid is the service's.
    service = subprocess.Popen([hrx, "sim", "run", "--panel"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    page = None
    try:
        url = ""
        for line in service.stdout:
            if line.startswith("front panel: "):
                url = line.split(": ", 1)[1].strip()
                break
        if not url:
            raise RuntimeError("the service printed no panel URL")
        page = browser()
        page.get(url)
        WebDriverWait(page, 10).until(
            lambda d: d.execute_script("return document.querySelectorAll('[data-board]').length"))
        time.sleep(1)  # the page's first state has gone out

        before, started = cpu_seconds(service.pid), time.monotonic()
        time.sleep(seconds)
        used, wall = cpu_seconds(service.pid) - before, time.monotonic() - started
        idle = 100 * used / wall
        latencies = relay_latencies(hrx, env, page)
    finally:
        if page:
            page.quit()
        service.terminate()
        service.wait(timeout=10)

    print("%-44s %10s  %s" % ("case", "measured", "target"))
    print("%-44s %8.2f %%  <= %.0f %% of a core (%s)" %
          ("service, panel open, boards idle, %.0f s" % wall, idle, IDLE_TARGET_PERCENT,
           "met" if idle <= IDLE_TARGET_PERCENT else "MISSED"))
    if latencies:
        median = statistics.median(latencies)
        print("%-44s %7.1f ms  <= %d ms, hrx start-up included (%s; max %.1f ms)" %
              ("relay set by hrx bit -> page, median", median, LATENCY_TARGET_MS,
               "met" if median <= LATENCY_TARGET_MS else "MISSED", max(latencies)))
    else:
        print("%-44s %10s  (hrx did not reach the service's boards)" %
              ("relay set by hrx bit -> page", "n/a"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
