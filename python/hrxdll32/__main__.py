"""python3 -m hrxdll32: which library the package loads and why, and the boards it finds."""

import sys

from . import __version__, boards, library
from ._library import LibraryNotFoundError


def main() -> int:
    try:
        loaded = library()
    except LibraryNotFoundError as error:
        print(error, file=sys.stderr)
        return 1
    print(f"hrxdll32 {__version__}: {loaded}")
    found = boards()
    print("boards: " + (", ".join(f"{b.name} (serial {b.serial})" for b in found) or "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
