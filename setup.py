"""Builds the extension module with CMake (the project's own build) for pip and python3 -m build.

The module is linked with a static copy of the library, so the wheel needs nothing beside it.
CMake builds in build/python-wheel (TESSARAN_WHEEL_BUILD_DIR names another folder), which a
second build reuses.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent


def version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(Tessaran VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(os.environ.get("TESSARAN_WHEEL_BUILD_DIR",
                                            SOURCE / "build" / "python-wheel"))
        configure = ["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DBUILD_SHARED_LIBS=OFF", "-DBUILD_TESTING=OFF",
                     "-DTESSARAN_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(8, os.cpu_count() or 1)))
        subprocess.run(["cmake", "--build", str(build), "--target", "tessaran_python",
                        "--parallel", jobs], check=True)
        (built,) = (build / "python" / "tessaran").glob("_core*.so")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(version=version(), ext_modules=[Extension("tessaran._core", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
