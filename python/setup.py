"""pip's build of the package (pyproject.toml says the rest): the version is the project's, read
from the checkout this folder is part of, and the built package holds it as a number."""

import os

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))


def checkout_version() -> str:
    namespace: dict = {"__file__": os.path.join(HERE, "hrxdll32", "_version.py")}
    with open(namespace["__file__"], encoding="utf-8") as file:
        exec(compile(file.read(), namespace["__file__"], "exec"), namespace)
    if namespace["__version__"] == namespace["UNKNOWN"]:
        raise SystemExit(f"hrxdll32: no project version in {os.path.dirname(HERE)}/CMakeLists.txt:"
                         " build the package from a checkout (pip install ./python)")
    return namespace["__version__"]


VERSION = checkout_version()


class BuildWithVersion(build_py):
    """The package as it is, with the version written into hrxdll32/_version.py."""

    def run(self):
        super().run()
        with open(os.path.join(self.build_lib, "hrxdll32", "_version.py"), "w",
                  encoding="utf-8") as file:
            file.write('"""The package\'s version, which is the project\'s (written when it was'
                       f' installed)."""\n\n__version__ = "{VERSION}"\n')


setup(version=VERSION, cmdclass={"build_py": BuildWithVersion})
