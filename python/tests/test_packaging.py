"""Finding the library, the three ways of installing the package, and the examples."""

import os
import shutil
import subprocess
import sys

import pytest

PACKAGE_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
LIBRARY = os.path.abspath(os.environ["HRXDLL32_LIBRARY"]) if os.environ.get("HRXDLL32_LIBRARY") \
    else ""
BUILD_DIR = os.path.dirname(LIBRARY)


def run_python(code, env, cwd, *arguments):
    """Runs `code` (or a script file when it ends in .py) in a fresh interpreter."""
    command = [sys.executable, code, *arguments] if code.endswith(".py") else \
        [sys.executable, "-c", code, *arguments]
    return subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True, timeout=120)


def clean_environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("HRXDLL32_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
    env.update(extra)
    return env


WHICH = ("import hrxdll32; lib = hrxdll32.library(); print(lib.found_by); print(lib.path); "
         "print(len(hrxdll32.boards()))")

needs_build = pytest.mark.skipif(not os.path.isfile(LIBRARY), reason="HRXDLL32_LIBRARY not set")


VERSION = os.environ.get("HRX_VERSION", "")
CHECKOUT = os.path.join(PACKAGE_SOURCE, "..")


@pytest.fixture
def package_alone(tmp_path):
    """A copy of the package outside any checkout, with no library beside it, and its version
    written in as an install writes it."""
    site = tmp_path / "site"
    shutil.copytree(os.path.join(PACKAGE_SOURCE, "hrxdll32"), site / "hrxdll32",
                    ignore=shutil.ignore_patterns("__pycache__"))
    (site / "hrxdll32" / "_version.py").write_text(f'__version__ = "{VERSION}"\n')
    return str(site)


@needs_build
@pytest.mark.parametrize("setting, message", [
    ("/nonexistent/libhrxdll32.so", "through HRXDLL32_LIBRARY: /nonexistent/libhrxdll32.so"),
    ("/tmp", "/tmp is a folder"),
    (None, "through HRXDLL32_LIBRARY: not set"),
])
def test_no_library_found_says_where_it_looked(setting, message, package_alone, tmp_path):
    env = clean_environment(PYTHONPATH=package_alone)
    if setting:
        env["HRXDLL32_LIBRARY"] = setting
    result = run_python("import hrxdll32; hrxdll32.boards()", env, tmp_path)
    assert result.returncode != 0
    assert "LibraryNotFoundError" in result.stderr
    assert message in result.stderr
    assert "next to the package: no libhrxdll32.so" in result.stderr
    assert "in the build tree" not in result.stderr  # not part of a checkout
    assert "by the system's search" in result.stderr


@needs_build
def test_the_library_is_found_by_each_way_and_says_which(package_alone, tmp_path):
    env = clean_environment(PYTHONPATH=package_alone, HRXDLL32_LIBRARY=LIBRARY)
    result = run_python(WHICH, env, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:3] == [
        "through HRXDLL32_LIBRARY", os.path.realpath(LIBRARY), "5"]

    env = clean_environment(PYTHONPATH=package_alone, LD_LIBRARY_PATH=BUILD_DIR)
    result = run_python(WHICH, env, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:2] == ["by the system's search", os.path.realpath(LIBRARY)]

    result = subprocess.run([sys.executable, "-m", "hrxdll32"], env=env, cwd=tmp_path,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(f"hrxdll32 {VERSION}: {os.path.realpath(LIBRARY)} (found by "
                                    "the system's search)\nboards: PIO0 (serial 410100), DIO0")
    result = subprocess.run([sys.executable, "-m", "hrxdll32"], cwd=tmp_path, timeout=120,
                            env=clean_environment(PYTHONPATH=package_alone),
                            capture_output=True, text=True)
    assert result.returncode == 1 and "no library could be loaded" in result.stderr


@needs_build
def test_used_in_place_it_finds_the_library_in_the_checkouts_build_tree(tmp_path):
    checkout = tmp_path / "checkout"
    shutil.copytree(os.path.join(PACKAGE_SOURCE, "hrxdll32"), checkout / "python" / "hrxdll32",
                    ignore=shutil.ignore_patterns("__pycache__"))
    (checkout / "CMakeLists.txt").write_text("")
    env = clean_environment(PYTHONPATH="python")
    result = run_python(WHICH, env, checkout)
    assert result.returncode != 0
    assert f"in the build tree: no libhrxdll32.so.1 or libhrxdll32.so in {checkout}/build" in \
        result.stderr
    (checkout / "build").mkdir()
    (checkout / "build" / "libhrxdll32.so.1").symlink_to(LIBRARY)
    result = run_python(WHICH, env, checkout)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:3] == ["in the build tree", os.path.realpath(LIBRARY), "5"]


@needs_build
def test_cmake_install_puts_the_package_beside_the_library(tmp_path):
    prefix = tmp_path / "prefix"
    install = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix)],
                             capture_output=True, text=True, timeout=120)
    assert install.returncode == 0, install.stderr
    packages = [os.path.join(root, "hrxdll32") for root, folders, _ in os.walk(prefix)
                if root.endswith(("site-packages", "dist-packages")) and "hrxdll32" in folders]
    assert len(packages) == 1
    # A program the project does not carry, run from elsewhere, with nothing pointing at the
    # library: the package finds the one installed beside it.
    env = clean_environment(PYTHONPATH=os.path.dirname(packages[0]))
    result = run_python(WHICH + "; import hrxdll32.api as api; print(api.HRXErr2Txt); "
                        "print(hrxdll32.__version__)", env, tmp_path)
    assert result.returncode == 0, result.stderr
    found_by, path, count, _, version = result.stdout.split("\n")[:5]
    assert found_by == "next to the package"
    assert path.startswith(str(prefix)) and count == "5"
    assert version == VERSION  # written in: no checkout to read it from


def test_pip_installs_the_package_from_debians_setuptools(tmp_path):
    # Debian's Python takes no pip installs into the system: a virtual environment that sees
    # Debian's setuptools and NumPy, as the README says. No index is asked.
    # The package folder of a checkout, whose CMakeLists.txt gives the version.
    source = tmp_path / "python"
    shutil.copytree(PACKAGE_SOURCE, source, ignore=shutil.ignore_patterns("__pycache__", "tests",
                                                                          "*.egg-info", "build"))
    shutil.copy(os.path.join(CHECKOUT, "CMakeLists.txt"), tmp_path)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", "--without-pip",
                    str(venv)], check=True, timeout=120)
    python = str(venv / "bin" / "python")
    result = subprocess.run(
        [python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "./python"],
        capture_output=True, text=True, timeout=300, env=clean_environment(), cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    env = clean_environment(HRXDLL32_LIBRARY=LIBRARY) if LIBRARY else clean_environment()
    # Run where no checkout is: the version is the one the build wrote in.
    os.remove(tmp_path / "CMakeLists.txt")
    code = ("import hrxdll32, os, importlib.metadata as m; "
            "print(os.path.dirname(hrxdll32.__file__)); "
            "print(hrxdll32.__version__, m.version('hrxdll32'))")
    if LIBRARY:
        code += "; print(len(hrxdll32.boards()))"
    result = subprocess.run([python, "-c", code], env=env, cwd=tmp_path, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    folder, versions = result.stdout.split("\n")[:2]
    assert folder.startswith(str(venv)) and os.path.exists(os.path.join(folder, "py.typed"))
    expected = VERSION or versions.split()[0]
    assert versions == f"{expected} {expected}" and expected != "0+unknown"
    if LIBRARY:
        assert result.stdout.split("\n")[2] == "5"


def test_a_package_without_a_checkout_or_an_install_has_no_version(tmp_path):
    shutil.copytree(os.path.join(PACKAGE_SOURCE, "hrxdll32"), tmp_path / "hrxdll32",
                    ignore=shutil.ignore_patterns("__pycache__"))
    result = run_python("import hrxdll32; print(hrxdll32.__version__)",
                        clean_environment(PYTHONPATH=str(tmp_path)), tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "0+unknown\n"


@needs_build
@pytest.mark.parametrize("example, arguments, output, plot", [
    ("digital_loopback.py", [], "12 patterns read back", None),
    ("paced_acquisition.py", ["plot.png"], "2000 samples, -2.5", "plot.png"),
    ("watchdog_refresher.py", ["6"], "refreshed 6 times every 500 ms; the watchdog never tripped",
     None),
    ("streaming_plot.py", ["plot.png", "2"], "20 blocks of 500 samples streamed at 5000 Hz; "
     "last second -4.00 V to 4.00 V", "plot.png"),
    ("multichannel.py", ["plot.png"], "3 channels x 500 scans at 1000 Hz: AI0 +0.00 V, "
     "AI1 -1.80 V, AI3 +2.50 V; 0 over range", "plot.png"),
])
def test_examples_run_on_the_simulated_boards(example, arguments, output, plot, tmp_path):
    env = clean_environment(PYTHONPATH=PACKAGE_SOURCE, HRXDLL32_LIBRARY=LIBRARY,
                            MPLBACKEND="Agg")
    script = os.path.join(PACKAGE_SOURCE, "examples", example)
    result = run_python(script, env, tmp_path, *arguments)
    assert result.returncode == 0, result.stdout + result.stderr
    assert output in result.stdout
    if plot:
        with open(tmp_path / plot, "rb") as image:
            assert image.read(8) == b"\x89PNG\r\n\x1a\n"


@needs_build
def test_help_shows_the_docstrings(tmp_path):
    env = clean_environment(PYTHONPATH=PACKAGE_SOURCE, HRXDLL32_LIBRARY=LIBRARY)
    code = ("import pydoc, hrxdll32; "
            "print(pydoc.render_doc(hrxdll32.Board, renderer=pydoc.plaintext)); "
            "print(pydoc.render_doc(hrxdll32.api, renderer=pydoc.plaintext))")
    result = run_python(code, env, tmp_path)
    assert result.returncode == 0, result.stderr
    assert "acquire(self, channel:" in result.stdout
    assert "A block acquisition (AnalogInput.acquire)" in result.stdout
    assert "HRXReadBlockAin(HRXBOARDID*, HRXDEVICE*, uint8_t" in result.stdout


def test_the_package_version_is_the_projects():
    import hrxdll32
    assert hrxdll32.__version__ == (VERSION or hrxdll32.__version__) != "0+unknown"
