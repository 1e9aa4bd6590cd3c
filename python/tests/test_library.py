"""Where the package finds libvelmor: VELMOR_LIBRARY, next to itself, the installed library; and what it says when none loads."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import velmor

from conftest import REPO

BUILT = Path(velmor.library_path())


def where_loaded(tmp_path: Path, *, env_lib=None, bundled: bool, ld_path=None) -> subprocess.CompletedProcess:
    """Imports a copy of the package in a fresh interpreter and prints where the library came from."""
    pkg = tmp_path / "pkg"
    shutil.copytree(REPO / "python" / "velmor", pkg / "velmor", ignore=shutil.ignore_patterns("libvelmor.so*", "__pycache__"))
    if bundled:
        shutil.copy(BUILT, pkg / "velmor" / "libvelmor.so")
    env = {k: v for k, v in os.environ.items() if k not in ("VELMOR_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(pkg)
    if env_lib is not None:
        env["VELMOR_LIBRARY"] = str(env_lib)
    if ld_path is not None:
        env["LD_LIBRARY_PATH"] = str(ld_path)
    code = (
        "import velmor\n"
        "try:\n"
        "    b = velmor.Brain(); b.close(); print('LOADED', velmor.library_path())\n"
        "except velmor.LibraryNotFoundError as e:\n"
        "    print('FAILED', e)\n"
    )
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)


@pytest.fixture
def installed(tmp_path: Path) -> Path:
    """A folder that plays the installed library's place (found through LD_LIBRARY_PATH)."""
    lib = tmp_path / "lib"
    lib.mkdir()
    shutil.copy(BUILT, lib / "libvelmor.so.0")
    return lib


def test_bundled_library_is_found_next_to_the_package(tmp_path: Path) -> None:
    out = where_loaded(tmp_path, bundled=True)
    assert out.stdout.startswith("LOADED " + str(tmp_path / "pkg" / "velmor" / "libvelmor.so")), out


def test_bundled_library_comes_before_the_installed_one(tmp_path: Path, installed: Path) -> None:
    out = where_loaded(tmp_path, bundled=True, ld_path=installed)
    assert out.stdout.startswith("LOADED " + str(tmp_path / "pkg")), out


def test_installed_library_is_found(tmp_path: Path, installed: Path) -> None:
    out = where_loaded(tmp_path, bundled=False, ld_path=installed)
    assert out.stdout.startswith("LOADED libvelmor.so.0"), out


def test_velmor_library_wins_when_set(tmp_path: Path, installed: Path) -> None:
    out = where_loaded(tmp_path, bundled=True, ld_path=installed, env_lib=BUILT)
    assert out.stdout.startswith("LOADED " + str(BUILT)), out


def test_missing_library_names_what_was_tried(tmp_path: Path) -> None:
    out = where_loaded(tmp_path, bundled=False, env_lib=tmp_path / "libnothing.so")
    assert out.stdout.startswith("FAILED cannot load libvelmor"), out
    assert "VELMOR_LIBRARY=" + str(tmp_path / "libnothing.so") in out.stdout


def test_nothing_found_lists_every_place(tmp_path: Path) -> None:
    out = where_loaded(tmp_path, bundled=False)
    if out.stdout.startswith("LOADED"):
        pytest.skip("a libvelmor is installed on this machine: " + out.stdout)
    assert "next to the package: " + str(tmp_path / "pkg" / "velmor") in out.stdout
    assert "installed library: libvelmor.so.0" in out.stdout
    assert "VELMOR_LIBRARY" in out.stdout  # the way out is named


def test_import_needs_no_library(tmp_path: Path) -> None:
    # help(velmor) and the exceptions work before any library is there.
    env = dict(os.environ, VELMOR_LIBRARY=str(tmp_path / "none.so"), PYTHONPATH=str(REPO / "python"))
    code = "import velmor, pydoc; pydoc.render_doc(velmor.Brain); print(velmor.__version__)"
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0 and out.stdout.strip() == velmor.__version__, out.stderr


def test_library_version_matches_package() -> None:
    assert velmor.library_version().split(".")[:2] == velmor.__version__.split(".")[:2]
