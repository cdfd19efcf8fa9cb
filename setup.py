"""Builds the ormel_channels package with the project's CMake.

Only the module's targets are built (the plug-ins, the host library, the module). The package is
the module itself with every plug-in library in its lib/ directory, where the module looks for
it, so an installed package needs neither ORMEL_LIBRARY nor a system library directory.
"""

import re
import shutil
from pathlib import Path

from skbuild import setup
from skbuild.constants import CMAKE_INSTALL_DIR, SETUPTOOLS_INSTALL_DIR


def project_version() -> str:
    # The project has one version, CMake's; the package reports the same.
    text = (Path(__file__).resolve().parent / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*ormel_channels\s+VERSION\s+([0-9][0-9.]*)", text)
    if not found:
        raise RuntimeError("CMakeLists.txt names no project VERSION")
    return found.group(1)


# CMake's build directory is kept, so a rebuild compiles only what changed; what was installed
# from it before is not, so that a file the package no longer holds cannot linger in the wheel.
for staged in (CMAKE_INSTALL_DIR(), SETUPTOOLS_INSTALL_DIR()):
    shutil.rmtree(staged, ignore_errors=True)

setup(
    name="ormel-channels",
    version=project_version(),
    description="Communication-channel models for time-domain simulators: numpy arrays through "
    "the ormel channels plug-in library",
    python_requires=">=3.9",
    install_requires=["numpy"],
    packages=["ormel_channels"],
    package_dir={"ormel_channels": "python/ormel_channels"},
    cmake_install_dir="python",
    cmake_install_target="install-python-package",
    cmake_args=[
        "-DCMAKE_BUILD_TYPE=Release",
        "-DORMEL_BUILD_TESTS=OFF",
        "-DORMEL_BUILD_BENCHMARKS=OFF",
        "-DORMEL_BUILD_CLI=OFF",
        "-DORMEL_FUZZ=OFF",
        "-DORMEL_PYTHON_PACKAGE=ON",
    ],
    zip_safe=False,
)
