"""Shared models: one script read once, many conversations over it, and their small snapshots."""

from __future__ import annotations

import threading
from pathlib import Path
from typing import Callable

import pytest

import velmor
from conftest import BASIC


@pytest.fixture
def model(basic_path: Path):
    with velmor.Model.load(basic_path) as m:
        yield m


def test_conversations_are_independent_and_start_as_a_brain_does(model: velmor.Model) -> None:
    ann, bob = model.conversation(), model.conversation()
    try:
        assert ann.take_output() == "Ready." and bob.take_output() == "Ready."
        assert ann.reply("my name is Ann") == "Hello, Ann!"
        assert bob.reply("what is my name") == "Your name is #."  # never set
        ann.reply("stupid")
        assert (ann.state, bob.state) == ("Hurt", "Normal")
        assert ann.facts["COLOUR"] == "blue"
        assert len(model.identity) == 32 and ann.identity == model.identity
    finally:
        ann.close()
        bob.close()


def test_a_snapshot_is_small_and_restores_the_same_future(model: velmor.Model, basic_path: Path) -> None:
    ann = model.conversation()
    ann.take_output()
    for text in ("my name is Ann", "order", "stupid"):
        ann.reply(text)
    saved = ann.snapshot()
    assert saved.startswith(b"Velmor-Snapshot 2\n")
    whole = velmor.Brain.load(basic_path)
    try:
        assert len(saved) < len(whole.snapshot())  # no model inside
    finally:
        whole.close()
    again = model.restore(saved)
    try:
        assert again.snapshot() == saved
        for text in ("coffee", "what is my name", "quiz", "anything"):
            assert again.reply(text) == ann.reply(text), text
    finally:
        ann.close()
        again.close()


def test_refused_snapshots_say_why(model: velmor.Model, script: Callable[..., Path]) -> None:
    other = velmor.Model.load(script(BASIC.replace("Sorry?", "Pardon?"), "other.vlf"))
    try:
        foreign = other.conversation().snapshot()
    finally:
        other.close()
    saved = model.conversation().snapshot()
    damaged = saved.replace(b"Default", b"Defau1t", 1)
    cases = [
        (foreign, velmor.SnapshotBrainError),
        (damaged, velmor.SnapshotCorruptError),
        (saved[: len(saved) // 2], velmor.SnapshotCorruptError),
        (saved.replace(b"Velmor-Snapshot 2", b"Velmor-Snapshot 7", 1), velmor.SnapshotVersionError),
        (b"no snapshot at all", velmor.SnapshotFormatError),
    ]
    brain = model.conversation()
    try:
        brain.reply("my name is Ann")
        for data, error in cases:
            with pytest.raises(error):
                model.restore(data)
            with pytest.raises(error):
                brain.restore_snapshot(data)
            assert brain.facts["NAME"] == "Ann"  # untouched
    finally:
        brain.close()


def test_loading_reports_as_a_brain_load_does(tmp_path: Path, script: Callable[..., Path]) -> None:
    with pytest.raises(velmor.BrainFileError):
        velmor.Model.load(tmp_path / "missing.vlf")
    broken = script(BASIC.replace("State {Hurt}", "Step {a},{b}\nState {Hurt}"), "broken.vlf")
    with pytest.raises(velmor.ScriptError) as caught:
        velmor.Model.load(broken)
    assert caught.value.line > 0
    with velmor.Model.load(broken, strict=False) as m:
        assert [d.line for d in m.diagnostics] == [2]
        b = m.conversation()
        assert b.reply("quiz") == "Ready."  # what the other lines built
        b.close()


def test_a_reload_serves_new_conversations_and_moves_a_conversation_when_asked(
    script: Callable[..., Path],
) -> None:
    path = script(BASIC, "edited.vlf")
    with velmor.Model.load(path) as m:
        before = m.identity
        old = m.conversation()
        old.reply("my name is Ann")
        script(BASIC.replace("Sorry?", "Pardon?"), "edited.vlf")
        m.reload()
        assert m.identity != before
        new = m.conversation()
        assert new.reply("anything") == "Ready.  Pardon?"
        assert old.reply("anything") == "Sorry?"  # its version, until it moves
        assert old.reload() == []
        assert (old.reply("anything"), old.facts["NAME"]) == ("Pardon?", "Ann")
        assert old.identity == m.identity
        old.close()
        new.close()


def test_conversations_on_threads_at_once(model: velmor.Model) -> None:
    results: dict = {}

    def talk(name: str) -> None:
        b = model.conversation()
        try:
            b.take_output()
            results[name] = [b.reply("my name is " + name) for _ in range(50)] + [b.facts["NAME"]]
        finally:
            b.close()

    threads = [threading.Thread(target=talk, args=("N%d" % i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for name, got in results.items():
        assert got == ["Hello, %s!" % name] * 50 + [name]
    assert len(results) == 8


def test_a_closed_model_refuses_and_its_conversations_go_on(model: velmor.Model) -> None:
    b = model.conversation()
    model.close()
    model.close()
    with pytest.raises(velmor.BrainClosedError):
        model.conversation()
    assert b.reply("my name is Al") == "Ready.  Hello, Al!"
    b.close()
