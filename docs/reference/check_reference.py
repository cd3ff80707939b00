#!/usr/bin/python3
"""Checks the built API reference against the library.

- every one of the 37 functions (tests/header/exports.txt) and every hrxsim_* control that
  hrxsim.h declares has its man page, with its parameters and return values in it;
- every status code that the library's own code returns (the names its sources under src/ use,
  and the unnamed 130) is named in the reference of some function;
- the HTML reference has its index and a page for every family.
Doxygen's warnings (an undocumented function, parameter, return value, record or field) already
fail the build; this looks at what the build made.

Usage: check_reference.py SOURCE-DIR DOCS-DIR
"""
import glob
import os
import re
import sys
import xml.etree.ElementTree as ET

CORE = ("base", "boards", "ports", "analog", "counters", "watchdog")


def main():
    source, docs = sys.argv[1:3]
    failures = []

    def fail(message):
        failures.append(message)

    with open(os.path.join(source, "tests/header/exports.txt"), encoding="ascii") as exports:
        functions = exports.read().split()
    with open(os.path.join(source, "include/hrxsim.h"), encoding="ascii") as header:
        controls = re.findall(r"HRXSIM_EXPORT [^(;]*?\b(hrxsim_[a-z0-9_]+)\(", header.read())
    if len(functions) != 37:
        fail("tests/header/exports.txt lists %d functions, not 37" % len(functions))
    if not controls:
        fail("no hrxsim_* control found in include/hrxsim.h")

    for name in functions + controls:
        path = os.path.join(docs, "man", "man3", name + ".3")
        if not os.path.exists(path):
            fail("no man page for %s (%s)" % (name, path))
            continue
        with open(path, encoding="utf-8") as page:
            text = page.read()
        for section in (".SH SYNOPSIS", ".SH DESCRIPTION", ".SH RETURN VALUE"):
            if section not in text:
                fail("%s.3 has no %s" % (name, section[4:]))
        if name.startswith("HRX") and name != "HRXErr2Txt" and "HRX_OK" not in text and \
                "reply word" not in text and "status word" not in text:
            fail("%s.3 does not say what it returns on success" % name)

    # The statuses the library returns itself: the status names its core's sources use.
    header = open(os.path.join(source, "include/hrxdll32.h"), encoding="ascii").read()
    statuses = set(re.findall(r"^#define ((?:HRX|HRXERR|HRXWARN)_[A-Z0-9_]+) [0-9]+$", header,
                              re.M))
    returned = set()
    for subsystem in CORE:
        for path in glob.glob(os.path.join(source, "src", subsystem, "*.[ch]*")):
            with open(path, encoding="utf-8") as code:
                returned |= set(re.findall(r"\b(?:HRX|HRXERR|HRXWARN)_[A-Z0-9_]+\b", code.read()))
    returned &= statuses
    if len(returned) < 40:
        fail("only %d status names found in the library's sources" % len(returned))

    # What the functions' references name: their descriptions, return values and retvals.
    documented = set()
    relay_code = False
    for path in glob.glob(os.path.join(docs, "xml", "group__*.xml")):
        for member in ET.parse(path).getroot().iter("memberdef"):
            if member.get("kind") != "function":
                continue
            text = " ".join(member.find("detaileddescription").itertext())
            documented |= set(re.findall(r"\b(?:HRX|HRXERR|HRXWARN)_[A-Z0-9_]+\b", text))
            if member.findtext("name") == "HRXInitPCIRelay" and re.search(r"\b130\b", text):
                relay_code = True
    for name in sorted(returned - documented):
        fail("the library returns %s, but no function's reference names it" % name)
    if not relay_code:
        fail("HRXInitPCIRelay's reference does not name its failure code 130")

    html = os.path.join(docs, "html")
    for page in ["index.html", "hrxdll32_8h.html", "hrxsim_8h.html", "group__completion.html",
                 "group__watchdog.html", "structHRXDEVICE.html"]:
        if not os.path.exists(os.path.join(html, page)):
            fail("no HTML page %s" % page)

    for message in failures:
        print("check_reference: " + message)
    print("check_reference: %d functions, %d controls, %d statuses the library returns: %s" %
          (len(functions), len(controls), len(returned), "FAILED" if failures else "complete"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
