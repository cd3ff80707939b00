#!/usr/bin/env python3
"""Prints the benchmark table from Google Benchmark's JSON output (with repetitions): each case
beside its floor, medians over the repetitions, their ratio, and the target it is held to."""
import json
import sys

# Each row: the case (label, benchmark, figure), its floor (label, benchmark, figure), how the
# figures are shown, and the target: (kind, bound) with kind "ratio<=" (case / floor), "rate>="
# (the case's own figure) or "zero" (|case| at most the bound or twice |floor|); None: shown
# only.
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


def medians(results):
    """name -> {figure: median}, from the 'median' aggregates (or the single run)."""
    found = {}
    for entry in results["benchmarks"]:
        name = entry["run_name"]
        # Strip Google Benchmark's own suffixes: iterations:N, real_time.
        name = "/".join(p for p in name.split("/") if not p.startswith("iterations:")
                        and p != "real_time")
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
            continue
        figures = {k: v for k, v in entry.items() if isinstance(v, (int, float))}
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
        figures["time"] = entry["real_time"] * scale
        found[name] = figures
    return found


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
    return f"{value:g}"


def main():
    with open(sys.argv[1]) as f:
        results = json.load(f)
    found = medians(results)
    header = ("case", "median", "floor", "floor median", "ratio", "target")
    lines = []
    missed = 0
    for label, case, figure, floor_label, floor, floor_figure, unit, target in ROWS:
        value = found.get(case, {}).get(figure)
        base = found.get(floor, {}).get(floor_figure)
        ratio = value / base if value is not None and base else None
        verdict = ""
        if target and value is not None:
            kind, bound = target
            if kind == "ratio<=":
                ok = ratio is not None and ratio <= bound
                verdict = f"<= {bound}x: " + ("met" if ok else "MISSED")
            elif kind == "rate>=":
                ok = value >= bound
                verdict = f">= {bound / 1e6:.0f} MS/s: " + ("met" if ok else "MISSED")
            else:
                bound = max(bound, 2 * abs(base or 0))
                ok = abs(value) <= bound
                verdict = f"0 (+-{bound / 1e3:.1f} us): " + ("met" if ok else "MISSED")
            missed += not ok
        elif target:
            verdict = "not run"
        ratio_text = "-" if ratio is None or figure == "drift_ns" else f"{ratio:.3f}"
        lines.append((label, shown(value, unit), floor_label, shown(base, unit), ratio_text,
                      verdict))
    widths = [max(len(r[i]) for r in lines + [header]) for i in range(len(header))]
    def row(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
    print(row(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for line in lines:
        print(row(line))
    context = results.get("context", {})
    print(f"\n{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz; "
          f"medians of {sys.argv[2] if len(sys.argv) > 2 else '?'} repetitions; "
          f"targets missed: {missed}")


if __name__ == "__main__":
    main()
