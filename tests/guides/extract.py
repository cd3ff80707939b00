#!/usr/bin/python3
"""The program of a guide: every fenced code block of one language in the guide, in order, as
one file. A block right after the line <!-- not run --> is shown to the reader only.

Usage: extract.py GUIDE.md LANGUAGE OUTPUT
"""
import re
import sys


def blocks(text, language):
    lines = text.split("\n")
    kept, inside, skip, previous = [], None, False, ""
    for line in lines:
        if inside is None:
            opened = re.match(r"^```\s*(\S+)\s*$", line)
            if opened:
                inside = opened.group(1)
                skip = previous.strip() == "<!-- not run -->"
                body = []
            elif line.strip():
                previous = line
        elif line.startswith("```"):
            if inside == language and not skip:
                kept.append("\n".join(body))
            inside, previous = None, ""
        else:
            body.append(line)
    return kept


def main():
    guide, language, output = sys.argv[1:4]
    with open(guide, encoding="utf-8") as source:
        found = blocks(source.read(), language)
    if not found:
        sys.exit("extract: %s has no %s blocks" % (guide, language))
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n\n".join(found) + "\n")


if __name__ == "__main__":
    main()
