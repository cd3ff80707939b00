#!/usr/bin/env python3
"""Prints the benchmark table from Google Benchmark's JSON output (with repetitions) and the
instruction counts callgrind wrote: each case beside its floor, medians over the repetitions,
instructions per call, their ratio, and the target it is held to.

    table.py BENCH.json REPETITIONS [CALLGRIND-DIR [PLAIN.json]]
    table.py --instructions CALLGRIND-DIR

PLAIN.json: the block acquisition of a build whose simulator keeps to its SSE2 sample loop.
"""
import glob
import json
import os
import platform
import re
import sys

# Each row: the case (label, benchmark, figure), its floor (label, benchmark, figure), how the
# figures are shown, and the target: (kind, bound) with kind "ratio<=" or "ratio>=" (case /
# floor), "rate>=" or "value<=" (the case's own figure) or "zero" (|case| at most the bound or
# twice |floor|); None: shown only.
ROWS = []
for port in ("WritePort", "ReadPort"):
    for floor_label, floor in (("indirect call", "FloorIndirectCall"),
                               ("+ locked handle lookup", "FloorLockedLookup"),
                               ("ioctl(FIONREAD) syscall", "FloorSyscall")):
        target = ("ratio<=", 0.2) if floor == "FloorSyscall" else None
        ROWS.append(("HRX" + port + ", at once", port, "time", floor_label, floor, "time", "ns",
                     target))
ROWS += [
    ("pending write to HRXWait", "PendingCompletion", "library_ns",
     "condvar ping-pong", "PendingCompletion", "condvar_ns", "ns", ("ratio<=", 1.2)),
    ("pending write to HRXWait", "PendingCompletion", "library_ns",
     "futex ping-pong", "PendingCompletion", "futex_ns", "ns", None),
    ("HRXReadBlockAin, virtual time", "ReadBlockAin", "items_per_second",
     "memcpy", "FloorMemcpy", "items_per_second", "MS/s", ("rate>=", 200e6)),
    ("HRXReadBlockAin, virtual time, no AVX2", "ReadBlockAin/plain", "items_per_second",
     "memcpy", "FloorMemcpy", "items_per_second", "MS/s", ("rate>=", 200e6)),
]
# Through the simulator service (hrx_service_bench, its own JSON beside the first).
ROWS += [
    ("immediate request through the service (HRXReadPort)", "ServiceReadPort", "time",
     "Unix-socket ping-pong, same sizes", "FloorUnixSocketPingPong", "time", "ns",
     ("ratio<=", 1.2)),
    ("immediate request through the service (HRXReadPort)", "ServiceReadPort", "time",
     "the same between two processes", "FloorUnixSocketPingPongProcess", "time", "ns", None),
    ("HRXReadBlockAin through the service, virtual time", "ServiceReadBlockAin",
     "items_per_second", "-", None, None, "MS/s", ("rate>=", 100e6)),
]
# Threads of one process against separate processes (hrx_scaling_bench, its own JSON): each
# group's requests per second, and the ratios taken within each repetition.
for kind, label, unit, one_bound in (("port_read", "port reads", "M/s", 6.0),
                                     ("conversion", "conversions", "k/s", 4.0)):
    for threads in (1, 2, 4):
        ROWS.append((f"{label}, {threads} thread{'s' if threads > 1 else ''} on "
                     f"{threads} board{'s' if threads > 1 else ''}", f"{kind}:threads/{threads}",
                     "rate", "-", None, None, unit, None))
    ROWS.append((f"{label}, 8 threads on 8 boards", f"{kind}:threads/8", "rate",
                 "8 processes on a board each", f"{kind}:processes/8", "rate", unit,
                 ("ratio>=", 0.9)))
    ROWS.append((f"{label}, 8 threads on 8 boards", f"{kind}:threads/8", "rate",
                 "1 thread on 1 board", f"{kind}:threads/1", "rate", unit,
                 ("ratio>=", one_bound)))
for period in ("23", "25"):
    case = "RealTimeAcquisition/" + period
    ROWS += [
        (f"real-time block, period {period}: CPU", case, "cpu_share",
         "1 kHz clock_nanosleep loop", case, "floor_cpu_share", "%", ("value<=", 0.02)),
        # Seen by a watcher that looks every 100 us: a change shows up to 100 us late.
        (f"real-time block, period {period}: count grows every", case, "interval_ns", "-",
         None, None, "us", ("value<=", 1.1e6)),
        (f"real-time block, period {period}: count still, longest", case, "still_ns", "-",
         None, None, "us", None),
        (f"real-time block, period {period}: end late", case, "late_ns", "-", None, None, "us",
         None),
    ]
for period, label in (("1000000", "1 ms"), ("100000", "100 us")):
    case = "PacerTicks/" + period
    for figure, name, target in (
            ("mean_ns", "mean lateness", None),
            ("p99_ns", "p99 lateness", ("ratio<=", 1.2)),
            ("max_ns", "max lateness", None),
            # Zero drift: an absolute schedule has none, so what the fit shows is the machine's
            # noise, which the clock_nanosleep loop (absolute by construction) shows alongside:
            # zero is within 5 us or twice the loop's own figure. A schedule counted from each
            # tick before would drift by the sum of the lateness, some 3000 x 50 us.
            ("drift_ns", "drift", ("zero", 5000.0))):
        ROWS.append((f"pacer {label}: {name}", case, figure, "clock_nanosleep loop", case,
                     "floor_" + figure, "us", target))

# Instructions per call: which counted loop stands for a benchmark (the loops count their own
# calls: a block's samples, one thread's conversions).
COUNTED = {
    "WritePort": "WritePort",
    "ReadPort": "ReadPort",
    "FloorIndirectCall": "FloorIndirectCall",
    "FloorLockedLookup": "FloorLockedLookup",
    "ReadBlockAin": "ReadBlockAin",
    "ReadPortAin": "ReadPortAin",
}
# The instruction targets: (label, counted loops averaged, bound, moonshot).
INSTRUCTION_ROWS = [
    ("HRXWritePort, at once", ["WritePort"], None, None),
    ("HRXReadPort, at once", ["ReadPort"], None, None),
    ("immediate port request, read and write averaged", ["WritePort", "ReadPort"], 200, 150),
    ("floor: indirect call", ["FloorIndirectCall"], None, None),
    ("floor: + locked handle lookup", ["FloorLockedLookup"], None, None),
    ("HRXReadPortAin, one thread (all threads' instructions)", ["ReadPortAin"], None, None),
    ("HRXReadBlockAin, virtual time, per sample", ["ReadBlockAin"], None, None),
]


def repetitions(results):
    """name -> {figure: [value of each repetition]}, from the runs of the repetitions."""
    found = {}
    for entry in results["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        name = "/".join(p for p in entry["run_name"].split("/") if not p.startswith("iterations:")
                        and p not in ("real_time", "manual_time"))
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
        figures = found.setdefault(name, {})
        index = entry.get("repetition_index", 0)
        for k, v in list(entry.items()) + [("time", entry["real_time"] * scale)]:
            if isinstance(v, (int, float)):
                column = figures.setdefault(k, {})
                column[index] = v
    return {name: {k: [column[i] for i in sorted(column)] for k, column in figures.items()}
            for name, figures in found.items()}


def scaling(path):
    """The groups of hrx_scaling_bench: 'kind:group' -> {'rate': median, 'runs': [...]}."""
    with open(path) as f:
        results = json.load(f)
    found = {}
    for kind, groups in results["kinds"].items():
        for group, runs in groups.items():
            if isinstance(runs, list) and "/" in group:
                ordered = sorted(runs)
                n = len(ordered)
                middle = (ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2)
                found[f"{kind}:{group}"] = ({"rate": middle}, {"rate": runs})
    return found


def medians(results):
    """name -> {figure: median}, from the 'median' aggregates (or the single run)."""
    found = {}
    for entry in results["benchmarks"]:
        name = entry["run_name"]
        # Strip Google Benchmark's own suffixes: iterations:N, real_time, manual_time.
        name = "/".join(p for p in name.split("/") if not p.startswith("iterations:")
                        and p not in ("real_time", "manual_time"))
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
            continue
        figures = {k: v for k, v in entry.items() if isinstance(v, (int, float))}
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
        figures["time"] = entry["real_time"] * scale
        found[name] = figures
    return found


def instructions(directory):
    """loop name -> instructions per call: callgrind's count over the calls of the longest run
    of each marked loop (the dumps are named 'hrx-count NAME CALLS')."""
    best = {}
    for path in glob.glob(os.path.join(directory or "", "out.*")):
        name = calls = total = None
        with open(path, errors="replace") as f:
            for line in f:
                m = re.match(r"desc: Trigger: Client Request: hrx-count (\S+) (\d+)", line)
                if m:
                    name, calls = m.group(1), int(m.group(2))
                m = re.match(r"summary: (\d+)", line)
                if m:
                    total = int(m.group(1))
        if name and calls and total is not None and calls > best.get(name, (0, 0))[0]:
            best[name] = (calls, total)
    return {name: total / calls for name, (calls, total) in best.items()}


def shown(value, unit):
    if value is None:
        return "-"
    if unit == "ns" and value >= 10000:
        unit = "us"
    if unit == "ns":
        return f"{value:.1f} ns"
    if unit == "us":
        return f"{value / 1e3:.1f} us"
    if unit == "MS/s":
        return f"{value / 1e6:.0f} MS/s"
    if unit == "M/s":
        return f"{value / 1e6:.2f} M/s"
    if unit == "k/s":
        return f"{value / 1e3:.1f} k/s"
    if unit == "%":
        return f"{value * 100:.2f} %"
    return f"{value:g}"


def shown_count(value):
    return "not counted" if value is None else f"{value:.0f}"


def print_table(header, lines):
    widths = [max(len(r[i]) for r in lines + [header]) for i in range(len(header))]

    def row(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    print(row(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for line in lines:
        print(row(line))


def machine(context):
    """The CPU model and how many CPUs, from this machine (where the figures were taken)."""
    model = platform.processor() or "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    cpus = context.get("num_cpus", os.cpu_count())
    mhz = context.get("mhz_per_cpu")
    return f"{model}, {cpus} CPUs" + (f" at {mhz} MHz" if mhz else "")


def instruction_table(counts):
    """The instruction rows; returns how many targets were missed."""
    lines = []
    missed = 0
    for label, loops, bound, moonshot in INSTRUCTION_ROWS:
        values = [counts.get(loop) for loop in loops]
        value = None if None in values else sum(values) / len(values)
        verdict = ""
        if bound is not None:
            if value is None:
                verdict = f"<= {bound}: not counted"
                missed += 1
            else:
                ok = value <= bound
                verdict = f"<= {bound}: " + ("met" if ok else "MISSED")
                if moonshot is not None:
                    verdict += f" (moonshot {moonshot}: " + ("met" if value <= moonshot
                                                             else "missed") + ")"
                missed += not ok
        lines.append((label, shown_count(value), verdict))
    print_table(("instructions per call (callgrind, release build)", "instructions", "target"),
                lines)
    return missed


def main():
    if sys.argv[1] == "--instructions":
        counts = instructions(sys.argv[2])
        missed = instruction_table(counts)
        print(f"\n{machine({})}; targets missed: {missed}")
        return
    with open(sys.argv[1]) as f:
        results = json.load(f)
    found = medians(results)
    runs = repetitions(results)
    if len(sys.argv) > 4 and os.path.exists(sys.argv[4]):
        with open(sys.argv[4]) as f:
            plain = json.load(f)
            for name, figures in medians(plain).items():
                found[name + "/plain"] = figures
            for name, figures in repetitions(plain).items():
                runs[name + "/plain"] = figures
    folder = os.path.dirname(sys.argv[1])
    service = os.path.join(folder, "bench-service.json")
    if os.path.exists(service):
        with open(service) as f:
            results_service = json.load(f)
            found.update(medians(results_service))
            runs.update(repetitions(results_service))
    threads = os.path.join(folder, "scaling.json")
    if os.path.exists(threads):
        for name, (figures, their_runs) in scaling(threads).items():
            found[name] = figures
            runs[name] = their_runs
    counts = instructions(sys.argv[3]) if len(sys.argv) > 3 else {}
    header = ("case", "median", "instr", "floor", "floor median", "floor instr", "ratio",
              "spread", "target")
    lines = []
    missed = 0
    for label, case, figure, floor_label, floor, floor_figure, unit, target in ROWS:
        value = found.get(case, {}).get(figure)
        base = found.get(floor, {}).get(floor_figure) if floor else None
        ratio = value / base if value is not None and base else None
        verdict = ""
        if target and value is not None:
            kind, bound = target
            if kind in ("ratio<=", "ratio>="):
                ok = ratio is not None and (ratio <= bound if kind == "ratio<=" else
                                            ratio >= bound)
                verdict = f"{kind[-2:]} {bound}x: " + ("met" if ok else "MISSED")
            elif kind == "rate>=":
                ok = value >= bound
                verdict = f">= {bound / 1e6:.0f} MS/s: " + ("met" if ok else "MISSED")
            elif kind == "value<=":
                ok = value <= bound
                verdict = f"<= {shown(bound, unit)}: " + ("met" if ok else "MISSED")
            else:
                bound = max(bound, 2 * abs(base or 0))
                ok = abs(value) <= bound
                verdict = f"0 (+-{bound / 1e3:.1f} us): " + ("met" if ok else "MISSED")
            missed += not ok
        elif target:
            verdict = "not run"
        ratio_text = "-" if ratio is None or figure == "drift_ns" else f"{ratio:.3f}"
        # Over the repetitions: the ratio of each (case and floor of the same repetition), or
        # the case's own figure where it has no floor.
        mine = runs.get(case, {}).get(figure, [])
        theirs = runs.get(floor, {}).get(floor_figure, []) if floor else []
        if floor and ratio is not None and len(mine) == len(theirs) and mine:
            each = [a / b for a, b in zip(mine, theirs) if b]
            spread = f"{min(each):.3f} to {max(each):.3f}" if each else "-"
        elif not floor and len(mine) > 1:
            spread = f"{shown(min(mine), unit)} to {shown(max(mine), unit)}"
        else:
            spread = "-"

        def count(name):
            loop = COUNTED.get(name)
            return shown_count(counts.get(loop)) if loop else "-"
        lines.append((label, shown(value, unit), count(case), floor_label, shown(base, unit),
                      count(floor) if floor else "-", ratio_text, spread, verdict))
    print_table(header, lines)
    print()
    missed += instruction_table(counts)
    print(f"\n{machine(results.get('context', {}))}; medians of "
          f"{sys.argv[2] if len(sys.argv) > 2 else '?'} repetitions; targets missed: {missed}")


if __name__ == "__main__":
    main()
