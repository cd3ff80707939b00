#!/usr/bin/env python3
"""Checks the include graph of a build against the folder edges that docs/architecture.md allows.

The graph is the compiler's own: every entry of BUILD/compile_commands.json is preprocessed again
with -H, which prints each header the compiler opens, nested under the file that included it.
Each project file belongs to the longest folder of the table that holds it (a generated file
under BUILD to the source folder it stands for), and every include from one folder into another
must be a row's edge. The table itself must have no cycle. A quoted include without a folder
("name.h") must name the only project header of that name.

Usage: scripts/check_layering.py [BUILD] [--jobs N]     (BUILD defaults to build)
Exits 1 on a forbidden edge, a file in no folder of the table, a cycle or an ambiguous include.
"""

import argparse
import collections
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TABLE_FILE = os.path.join(ROOT, "docs", "architecture.md")
BEGIN, END = "<!-- include-edges: begin -->", "<!-- include-edges: end -->"
COMPILED_ENDINGS = (".c", ".cc", ".cpp", ".cxx")


def read_table():
    """{folder: set of folders it may include}, from the table between the markers."""
    with open(TABLE_FILE, encoding="utf-8") as doc:
        text = doc.read()
    if BEGIN not in text or END not in text:
        sys.exit(f"check_layering: {TABLE_FILE} has no {BEGIN} ... {END} table")
    allowed = {}
    for line in text.split(BEGIN, 1)[1].split(END, 1)[0].splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 2 or not cells[0].startswith("`"):
            continue
        folder = cells[0].strip("`")
        if folder in allowed:
            sys.exit(f"check_layering: {folder} has two rows")
        allowed[folder] = set(re.findall(r"`([^`]+)`", cells[1]))
    for folder, targets in allowed.items():
        for target in targets - allowed.keys():
            sys.exit(f"check_layering: the row of {folder} names {target}, which has no row")
    return allowed


def table_cycle(allowed):
    """A cycle among the table's edges as a list of folders, or None."""
    state = {}

    def visit(folder, path):
        state[folder] = "open"
        for target in sorted(allowed[folder] - {folder}):
            if state.get(target) == "open":
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target, path + [target])
                if found:
                    return found
        state[folder] = "done"
        return None

    for folder in sorted(allowed):
        if folder not in state:
            found = visit(folder, [folder])
            if found:
                return found
    return None


def project_path(path, build):
    """The file as a path below the repository, or None for a file of the system. A generated
    file stands for the source folder it belongs to: BUILD/generated/X for src/X, any other
    BUILD/X for X."""
    if path.startswith(build + os.sep):
        rest = os.path.relpath(path, build)
        return os.path.join("src", rest[len("generated/"):]) if rest.startswith("generated/") else rest
    if path.startswith(ROOT + os.sep):
        return os.path.relpath(path, ROOT)
    return None


def preprocess(entry):
    """(the source file, [(includer, included)], error text) of one compile command, from the
    compiler's -H output."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    command, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif word not in ("-c", "-MD", "-MMD"):
            command.append(word)
    command += ["-E", "-H", "-o", os.devnull]
    directory = entry["directory"]
    run = subprocess.run(command, cwd=directory, capture_output=True, text=True, check=False)
    source = os.path.realpath(os.path.join(directory, entry["file"]))
    if run.returncode != 0:
        return source, [], run.stderr
    stack, edges = [source], []
    for line in run.stderr.splitlines():
        if line.startswith("Multiple include guards"):
            break
        match = re.match(r"(\.+) (.*)", line)
        if not match:
            continue
        depth = len(match.group(1))
        header = os.path.realpath(os.path.join(directory, match.group(2)))
        del stack[depth:]
        edges.append((stack[-1], header))
        stack.append(header)
    return source, edges, None


def folder_of(path, allowed):
    best = None
    for folder in allowed:
        if (path == folder or path.startswith(folder + "/")) and len(folder) > len(best or ""):
            best = folder
    return best


def ambiguous_bare_includes(files):
    """Quoted includes without a folder of a name that more than one project header has: one
    line a name, with the files that include it so."""
    by_name = collections.defaultdict(set)
    for path in files:
        if path.endswith((".h", ".hpp")):
            by_name[os.path.basename(path)].add(os.path.dirname(path))
    includers = collections.defaultdict(list)
    for path in sorted(files):
        if not os.path.exists(os.path.join(ROOT, path)):
            continue
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = re.match(r'\s*#\s*include\s+"([^"/]+)"', line)
                if match and len(by_name.get(match.group(1), ())) > 1:
                    includers[match.group(1)].append(f"{path}:{number}")
    return [f'"{name}" is a header of {", ".join(sorted(by_name[name]))}, included without its '
            f"folder by {', '.join(places)}" for name, places in sorted(includers.items())]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    build = os.path.realpath(args.build)
    allowed = read_table()
    problems = []
    cycle = table_cycle(allowed)
    if cycle:
        problems.append("the table has a cycle: " + " -> ".join(cycle))

    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as commands:
        entries = [entry for entry in json.load(commands)
                   if entry["file"].endswith(COMPILED_ENDINGS)]
    with ThreadPoolExecutor(max(1, args.jobs)) as pool:
        results = list(pool.map(preprocess, entries))

    files, unplaced = set(), set()
    forbidden = collections.defaultdict(list)
    for source, edges, error in results:
        if error is not None:
            problems.append(f"{source} does not preprocess:\n{error}")
        for includer, included in edges:
            a, b = project_path(includer, build), project_path(included, build)
            if a is None or b is None:
                continue
            files.update((a, b))
            fa, fb = folder_of(a, allowed), folder_of(b, allowed)
            for path, folder in ((a, fa), (b, fb)):
                if folder is None:
                    unplaced.add(os.path.dirname(path))
            if fa and fb and fa != fb and fb not in allowed[fa]:
                forbidden[(fa, fb)].append(f"{a} includes {b}")
    problems += [f"{folder}/ is in no row of the table" for folder in sorted(unplaced)]
    for (fa, fb), examples in sorted(forbidden.items()):
        problems.append(f"{fa} may not include {fb}: " + "; ".join(sorted(set(examples))[:3]))
    problems += ambiguous_bare_includes(files)

    if problems:
        print(f"check_layering: {len(problems)} problem(s) in the include graph of {args.build} "
              f"(the allowed edges: docs/architecture.md)", file=sys.stderr)
        for problem in problems:
            print("  " + problem, file=sys.stderr)
        return 1
    print(f"check_layering: {len(entries)} files compiled, {len(files)} project files, "
          f"every include edge allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
