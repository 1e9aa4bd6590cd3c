#!/usr/bin/env python3
"""Builds the velmor wheel with libvelmor inside, offline.

A copy of the package is staged with the library beside its modules, and
pip builds the wheel from it with the system's setuptools and wheel (no
build isolation, no index). The package is pure Python, but the library it
carries belongs to this machine's platform, so the wheel is tagged
py3-none-PLATFORM: any Python 3 of that platform can load it through
ctypes, and pip installs it nowhere else.

Usage: build_wheel.py --library LIB --source PYTHON_DIR --out DIR [--strip STRIP]
"""

from __future__ import annotations

import argparse
import glob
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile


def platform_tag() -> str:
    # "linux-x86_64" -> "linux_x86_64", as bdist_wheel names platforms.
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--library", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--strip", default="")
    ap.add_argument("--stamp", default="")
    a = ap.parse_args()

    os.makedirs(a.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "velmor-src")
        os.makedirs(src)
        for name in ("pyproject.toml", "README.md"):
            shutil.copy(os.path.join(a.source, name), src)
        shutil.copytree(os.path.join(a.source, "velmor"), os.path.join(src, "velmor"),
                        ignore=shutil.ignore_patterns("__pycache__", "libvelmor.so*", "*.pyc"))
        lib = os.path.join(src, "velmor", "libvelmor.so")
        shutil.copyfile(a.library, lib)  # the file a link points at, not the link
        if a.strip:
            # Debug information is for the build tree; the wheel carries the code.
            subprocess.run([a.strip, "--strip-debug", lib], check=True)
        with open(os.path.join(src, "setup.cfg"), "w", encoding="utf-8") as f:
            f.write("[bdist_wheel]\npython_tag = py3\nplat_name = %s\n" % platform_tag())
        built = os.path.join(work, "wheels")
        pip = [sys.executable, "-m", "pip", "wheel", "--quiet", "--no-build-isolation", "--no-deps", "--no-index",
               "--disable-pip-version-check", "--wheel-dir", built, src]
        env = {k: v for k, v in os.environ.items() if not k.startswith("PIP_")}
        if subprocess.run(pip, env=env).returncode != 0:
            print("build_wheel: pip could not build the wheel (it needs setuptools and wheel: Debian's "
                  "python3-setuptools and python3-wheel)", file=sys.stderr)
            return 1
        wheels = glob.glob(os.path.join(built, "velmor-*.whl"))
        if len(wheels) != 1:
            print("build_wheel: expected one wheel, found %r" % wheels, file=sys.stderr)
            return 1
        # Only the wheel of this build stays in the folder, so that
        # velmor-*.whl names one file.
        for old in glob.glob(os.path.join(a.out, "velmor-*.whl")):
            os.remove(old)
        target = os.path.join(a.out, os.path.basename(wheels[0]))
        shutil.move(wheels[0], target)
    print("build_wheel: " + target)
    if a.stamp:
        with open(a.stamp, "w", encoding="utf-8") as f:
            f.write(target + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
