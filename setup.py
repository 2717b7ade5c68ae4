"""Builds the riduviz extension, the vivi tool and the two libraries with CMake for the wheel.

The package's Python files come from python/riduviz; CMake lays out the compiled parts
(_core*.so, lib/libvivi and lib/libruda, bin/vivi) in its build folder's python/riduviz, all
finding each other through $ORIGIN, and they are copied beside the Python files.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(\w+ VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = [
            "cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DVIVI_BUILD_TESTS=OFF", "-DVIVI_BUILD_BENCH=OFF", "-DVIVI_BUILD_FUZZ=OFF",
            "-DVIVI_BUILD_EXAMPLES=OFF", "-DVIVI_BUILD_PYTHON=ON",
            "-DVIVI_WHEEL=ON", f"-DPython_EXECUTABLE={sys.executable}",
            "-DCMAKE_INSTALL_BINDIR=bin", "-DCMAKE_INSTALL_LIBDIR=lib",
            "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON", "-DCMAKE_INSTALL_RPATH=$ORIGIN;$ORIGIN/lib",
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", build, "--target", "riduviz", "-j", jobs],
                       check=True)
        package = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        built = os.path.join(build, "python", "riduviz")
        for name in os.listdir(built):
            if name.endswith(".py"):
                continue  # setuptools copies the sources itself
            source = os.path.join(built, name)
            target = os.path.join(package, name)
            if os.path.isdir(source):
                shutil.copytree(source, target, dirs_exist_ok=True)
            else:
                os.makedirs(package, exist_ok=True)
                shutil.copy2(source, target)


setup(version=project_version(), ext_modules=[Extension("riduviz._core", sources=[])], cmdclass={"build_ext": CMakeBuild})
