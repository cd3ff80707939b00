"""Finding and loading the hrxdll32 shared library, once per process.

The places tried, in order: the package's own folder (where `cmake --install` puts the library
beside the package), the file named by the HRXDLL32_LIBRARY environment variable, the build
tree of the checkout the package sits in (`build/`, where scripts/demo.sh and scripts/test.sh
build, for PYTHONPATH=python), and the system's own search (LD_LIBRARY_PATH and the linker cache
on Linux, PATH on Windows).
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from dataclasses import dataclass

ENVIRONMENT_VARIABLE = "HRXDLL32_LIBRARY"

if sys.platform == "win32":
    FILE_NAMES = ("hrxdll32.dll",)
    SYSTEM_NAME = "hrxdll32"
else:
    FILE_NAMES = ("libhrxdll32.so.1", "libhrxdll32.so")
    SYSTEM_NAME = "hrxdll32"

PACKAGE_FOLDER = os.path.dirname(os.path.abspath(__file__))
# The checkout the package is part of, when it is used in place: python/hrxdll32 in a source tree.
_CHECKOUT = os.path.dirname(os.path.dirname(PACKAGE_FOLDER))
BUILD_FOLDER = os.path.join(_CHECKOUT, "build")


class LibraryNotFoundError(OSError):
    """No hrxdll32 library could be loaded; the message lists every place tried and why."""


@dataclass(frozen=True)
class Library:
    """The loaded library: `path` is the file, `found_by` says which search step found it."""

    path: str
    found_by: str
    functions: ctypes.CDLL  # the 37 functions: __stdcall (WinDLL) on 32-bit Windows
    controls: ctypes.CDLL  # the same library for the simulated boards' controls (C convention)

    def has(self, symbol: str) -> bool:
        """Whether the library exports `symbol` (the simulated boards' hrxsim_* among them)."""
        try:
            getattr(self.controls, symbol)
        except AttributeError:
            return False
        return True

    def __str__(self) -> str:
        return f"{self.path} (found {self.found_by})"


def _open(name: str) -> tuple[ctypes.CDLL, ctypes.CDLL]:
    if sys.platform == "win32":
        functions = ctypes.WinDLL(name)
        # hrxsim.h declares its functions without HRXAPI: the C calling convention.
        return functions, ctypes.CDLL(name, handle=functions._handle)
    functions = ctypes.CDLL(name)
    return functions, functions


def _file_of(library: ctypes.CDLL, fallback: str) -> str:
    """The file the loader actually opened for `library` (the system search names no path)."""
    try:
        if sys.platform == "win32":
            buffer = ctypes.create_unicode_buffer(32768)
            kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
            kernel32.GetModuleFileNameW.argtypes = (ctypes.c_void_p, ctypes.c_wchar_p,
                                                    ctypes.c_uint32)
            if kernel32.GetModuleFileNameW(library._handle, buffer, len(buffer)):
                return buffer.value
            return fallback

        class DlInfo(ctypes.Structure):
            _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                        ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]

        dladdr = ctypes.CDLL(None).dladdr
        dladdr.argtypes = (ctypes.c_void_p, ctypes.POINTER(DlInfo))
        info = DlInfo()
        symbol = ctypes.cast(library.HRXErr2Txt, ctypes.c_void_p)
        if dladdr(symbol, ctypes.byref(info)) and info.dli_fname:
            return os.path.realpath(os.fsdecode(info.dli_fname))
    except (OSError, AttributeError):
        pass
    return fallback


def _search() -> Library:
    tried: list[str] = []

    def attempt(name: str, found_by: str) -> Library | None:
        try:
            functions, controls = _open(name)
        except OSError as error:
            tried.append(f"{found_by}: {name}: {error}")
            return None
        try:
            functions.HRXErr2Txt
        except AttributeError:
            tried.append(f"{found_by}: {name}: loaded, but it does not export HRXErr2Txt")
            return None
        return Library(_file_of(functions, name), found_by, functions, controls)

    def in_folder(folder: str, found_by: str, advice: str = "") -> Library | None:
        paths = [os.path.join(folder, name) for name in FILE_NAMES]
        for path in paths:
            if os.path.exists(path) and (library := attempt(path, found_by)):
                return library
        if not any(os.path.exists(path) for path in paths):
            tried.append(f"{found_by}: no {' or '.join(FILE_NAMES)} in {folder}{advice}")
        return None

    if library := in_folder(PACKAGE_FOLDER, "next to the package"):
        return library

    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        if os.path.isdir(named):
            tried.append(f"through {ENVIRONMENT_VARIABLE}: {named} is a folder; it names the library file")
        elif library := attempt(os.path.abspath(named), f"through {ENVIRONMENT_VARIABLE}"):
            return library
    else:
        tried.append(f"through {ENVIRONMENT_VARIABLE}: not set")

    in_checkout = (os.path.basename(os.path.dirname(PACKAGE_FOLDER)) == "python"
                   and os.path.isfile(os.path.join(_CHECKOUT, "CMakeLists.txt")))
    build_it = " (build it: scripts/demo.sh or cmake --build build)"
    if in_checkout and (library := in_folder(BUILD_FOLDER, "in the build tree", build_it)):
        return library

    if sys.platform == "win32":
        found = ctypes.util.find_library(SYSTEM_NAME)  # searches PATH, gives a full path
        if found and (library := attempt(found, "by the system's search")):
            return library
        if not found:
            tried.append(f"by the system's search: no {FILE_NAMES[0]} on PATH")
    else:
        for name in FILE_NAMES:
            if library := attempt(name, "by the system's search"):
                return library

    raise LibraryNotFoundError(
        "hrxdll32: no library could be loaded; tried, in order:\n  " + "\n  ".join(tried)
        + f"\nSet {ENVIRONMENT_VARIABLE} to the path of {FILE_NAMES[0]}, or install the library"
        " (cmake --install) where the system finds it.")


_lock = threading.Lock()
_loaded: Library | None = None


def library() -> Library:
    """The hrxdll32 library of this process, loaded on first use.

    Raises LibraryNotFoundError, listing every place tried, when none can be loaded.
    """
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = _search()
        return _loaded
