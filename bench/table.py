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
for case, label, unit, bound in (("ScalingPortRead", "port reads", "M/s", 6.0),
                                 ("ScalingConversion", "conversions", "k/s", 4.0)):
    for threads in (2, 4, 8):
        ROWS.append((f"{label}, {threads} threads on {threads} boards", f"{case}/{threads}",
                     "items_per_second", "1 thread on 1 board", f"{case}/1", "items_per_second",
                     unit, ("ratio>=", bound) if threads == 8 else None))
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
    "ScalingConversion/1": "ScalingConversion",
}
# The instruction targets: (label, counted loops averaged, bound, moonshot).
INSTRUCTION_ROWS = [
    ("HRXWritePort, at once", ["WritePort"], None, None),
    ("HRXReadPort, at once", ["ReadPort"], None, None),
    ("immediate port request, read and write averaged", ["WritePort", "ReadPort"], 300, 150),
    ("floor: indirect call", ["FloorIndirectCall"], None, None),
    ("floor: + locked handle lookup", ["FloorLockedLookup"], None, None),
    ("HRXReadPortAin, one thread (all threads' instructions)", ["ScalingConversion"], None, None),
    ("HRXReadBlockAin, virtual time, per sample", ["ReadBlockAin"], None, None),
]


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
    if len(sys.argv) > 4 and os.path.exists(sys.argv[4]):
        with open(sys.argv[4]) as f:
            for name, figures in medians(json.load(f)).items():
                found[name + "/plain"] = figures
    service = os.path.join(os.path.dirname(sys.argv[1]), "bench-service.json")
    if os.path.exists(service):
        with open(service) as f:
            found.update(medians(json.load(f)))
    counts = instructions(sys.argv[3]) if len(sys.argv) > 3 else {}
    header = ("case", "median", "instr", "floor", "floor median", "floor instr", "ratio",
              "target")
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

        def count(name):
            loop = COUNTED.get(name)
            return shown_count(counts.get(loop)) if loop else "-"
        lines.append((label, shown(value, unit), count(case), floor_label, shown(base, unit),
                      count(floor) if floor else "-", ratio_text, verdict))
    print_table(header, lines)
    print()
    missed += instruction_table(counts)
    print(f"\n{machine(results.get('context', {}))}; medians of "
          f"{sys.argv[2] if len(sys.argv) > 2 else '?'} repetitions; targets missed: {missed}")


if __name__ == "__main__":
    main()
