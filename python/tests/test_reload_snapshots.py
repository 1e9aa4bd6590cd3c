"""Reload, snapshots and the script check, where the loaded library has them."""

from __future__ import annotations

from pathlib import Path

import pytest

import velmor
from velmor import _library

from conftest import BASIC


def need(name: str, tmp_path: Path) -> None:
    """Skips while the library lacks the function or has only its placeholder (which answers "bad argument")."""
    if not _library.has_function(name):
        pytest.skip("the library has no %s yet" % name)
    lib = _library.library()
    script = tmp_path / "probe.vlf"
    script.write_bytes(b"Velmor 9.0 Velmor-Language File\r\n")
    handle = lib.velmor_new()
    try:
        if name == "velmor_check":
            status = lib.velmor_check(bytes(script), _library.DIAGNOSTIC_FN(lambda u, d: None), None, None, None)
        else:
            status = getattr(lib, name)(handle, bytes(script if name == "velmor_reload" else tmp_path / "probe.snapshot"))
    finally:
        lib.velmor_free(handle)
    if status == 1:
        pytest.skip("%s is still a placeholder in this library" % name)


def test_missing_function_raises_a_clear_error(brain: velmor.Brain, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(brain, "_optional", lambda name: (_ for _ in ()).throw(velmor.VelmorError("no " + name)))
    with pytest.raises(velmor.VelmorError, match="no velmor_reload"):
        brain.reload()


def test_reload_keeps_the_conversation(brain: velmor.Brain, basic_path: Path, tmp_path: Path) -> None:
    need("velmor_reload", tmp_path)
    brain.reply("my name is Ann")
    brain.reply("you are stupid")
    basic_path.write_bytes(basic_path.read_bytes().replace(b"Hello, ^Fact{NAME}!", b"Hi again, ^Fact{NAME}!"))
    assert brain.reload() == []
    assert (brain.facts["NAME"], brain.state) == ("Ann", "Hurt")
    assert brain.reply("my name is Bo") == "Hi again, Bo!"


def test_reload_reports_what_it_could_not_keep(brain: velmor.Brain, script, tmp_path: Path) -> None:
    need("velmor_reload", tmp_path)
    brain.reply("quiz")
    assert brain.mode == "Quiz"
    lost = brain.reload(script(BASIC.replace("Mode {Quiz}", "Mode {Trivia}")))
    assert lost and any("Quiz" in text for text in lost)


def test_snapshot_round_trip(brain: velmor.Brain, tmp_path: Path, basic_path: Path) -> None:
    need("velmor_snapshot_save", tmp_path)
    brain.reply("my name is Ann")
    brain.reply("I'd like to order")
    snap = tmp_path / "brain.snapshot"
    brain.save_snapshot(snap)
    with velmor.Brain() as other:
        other.load_snapshot(snap)
        assert (other.facts["NAME"], other.procedure, other.step) == ("Ann", "Order", "drink")
        assert other.replies("tea") == ["Noted.", "What to drink?"]
    with pytest.raises(velmor.SnapshotFormatError):
        brain.load_snapshot(basic_path)  # a script is no snapshot
    with pytest.raises(velmor.BrainFileError):
        brain.save_snapshot(tmp_path / "missing" / "x.snapshot")


def test_check_lists_findings_without_a_brain(script, tmp_path: Path) -> None:
    need("velmor_check", tmp_path)
    bad = script("Velmor 9.0 Velmor-Language File\n  Fragment AND,0,0, {x}, {}, {}\nFor-Mode 0,0\n")
    found = velmor.check(bad)
    errors = [d for d in found if d.severity == velmor.Severity.ERROR]
    assert errors and errors[0].line == 2 and errors[0].file == str(bad)
    with pytest.raises(velmor.BrainFileError):
        velmor.check(tmp_path / "missing.vlf")
