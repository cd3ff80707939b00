"""The package's version, which is the project's: the VERSION of project() in CMakeLists.txt.

Every install (cmake --install, the Debian package, pip) writes the number into this file in
place of this code; used in place (PYTHONPATH=python) the package reads it from its checkout.
"""

import os
import re

UNKNOWN = "0+unknown"  # a copy of the package outside a checkout that no install wrote


def project_version(cmake_lists: str) -> str:
    """The VERSION that `project(hrxdll32 VERSION ...)` gives in the file `cmake_lists`, or
    UNKNOWN when there is no such file or call."""
    try:
        with open(cmake_lists, encoding="utf-8") as file:
            found = re.search(r"^project\(hrxdll32\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)\b",
                              file.read(), re.MULTILINE)
    except OSError:
        return UNKNOWN
    return found.group(1) if found else UNKNOWN


__version__ = project_version(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                 "CMakeLists.txt"))
