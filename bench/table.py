#!/usr/bin/env python3
"""Prints the benchmark table from Google Benchmark's JSON output (with repetitions): each case
beside its floor, medians over the repetitions, their ratio, and the target it is held to."""
import json
import sys

# case, floor, figure, how it is shown, target: (kind, bound) with kind "ratio<=" (case/floor),
# "rate>=" (the case's own figure) or "zero" (|case| at most the bound); None: shown only.
ROWS = [
    ("WritePort", "FloorIndirectCall", "time", "ns", None),
    ("WritePort", "FloorLockedLookup", "time", "ns", None),
    ("WritePort", "FloorSyscall", "time", "ns", ("ratio<=", 0.2)),
    ("ReadPort", "FloorIndirectCall", "time", "ns", None),
    ("ReadPort", "FloorLockedLookup", "time", "ns", None),
    ("ReadPort", "FloorSyscall", "time", "ns", ("ratio<=", 0.2)),
    ("PendingWritePort", "FloorCondvarPingPong", "time", "ns", ("ratio<=", 1.2)),
    ("PendingWritePort", "FloorFutexPingPong", "time", "ns", None),
    ("ReadBlockAin", "FloorMemcpy", "items_per_second", "MS/s", ("rate>=", 200e6)),
]
for period in ("1000000", "100000"):
    case, floor = "PacerTicks/" + period, "FloorAbsoluteSleep/" + period
    ROWS += [
        (case, floor, "mean_ns", "us", None),
        (case, floor, "p99_ns", "us", ("ratio<=", 1.2)),
        (case, floor, "max_ns", "us", None),
        # Zero drift: within 2 % of one period over the run's 3000 ticks (a schedule counted
        # from each tick before would drift by the sum of the lateness, some 3000 periods' worth
        # of tens of microseconds).
        (case, floor, "drift_ns", "us", ("zero", 0.02 * int(period))),
    ]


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
    for case, floor, figure, unit, target in ROWS:
        value = found.get(case, {}).get(figure)
        base = found.get(floor, {}).get(figure)
        ratio = value / base if value is not None and base else None
        label = case if figure in ("time", "items_per_second") else f"{case} {figure[:-3]}"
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
                ok = abs(value) <= bound
                verdict = f"0 (+-{bound / 1e3:g} us): " + ("met" if ok else "MISSED")
            missed += not ok
        elif target:
            verdict = "not run"
        ratio_text = "-" if ratio is None or figure == "drift_ns" else f"{ratio:.3f}"
        lines.append((label, shown(value, unit), floor, shown(base, unit), ratio_text, verdict))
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
