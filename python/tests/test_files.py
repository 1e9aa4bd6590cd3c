"""Save and load round trips, and texts that are not ASCII: UTF-8 and Windows-1252 brains, bytes."""

from __future__ import annotations

import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import velmor

from conftest import REPO

UNICODE = """Velmor 9.0 Velmor-Language File
For-Mode 0,0
  Response {Pardon?},Just Text,{},{}
For-Mode 0,0
  Fragment EXTRACT,300,100, {my name is ^Extr{NAME}}, {}, {}
  Response {Grüß dich, ^Fact{NAME}!},Just Text,{},{}
For-Mode 0,0
  Fragment CUSTOM,300,0, {café}, {}, {}
  Response {Un café, s'il vous plaît.},Just Text,{},{}
"""


def test_save_and_load_round_trip(brain: velmor.Brain, tmp_path: Path) -> None:
    brain.reply("my name is Ann")
    brain.reply("you are stupid")
    brain.facts["CITY"] = "Zürich"
    brain.collection("drinks").add("cocoa")
    target = tmp_path / "saved.vlf"
    brain.save(target)
    brain.save(str(target))  # over the old file; str and PathLike alike
    with velmor.Brain.load(target) as again:
        assert again.take_output() == "Ready."
        assert again.facts["NAME"] == "Ann"
        assert again.facts["CITY"] == "Zürich"
        assert "cocoa" in again.collection("drinks")
        assert again.reply("what is my name") == "Your name is Ann."
        assert again.replies("twice") == ["One.", "Two."]
        # A second round trip writes the same file.
        again.save(tmp_path / "saved2.vlf")
    assert (tmp_path / "saved2.vlf").read_bytes() == target.read_bytes()


def test_unicode_in_and_out(script) -> None:
    with velmor.Brain.load(script(UNICODE)) as b:
        for name in ("Zoë", "Łukasz", "Ἀθηνᾶ", "小明", "🦉 Owl"):
            assert b.reply("my name is " + name) == "Grüß dich, %s!" % name
            assert b.facts["NAME"] == name
        assert b.reply("un café") == "Un café, s'il vous plaît."
        b.facts["WÖRT"] = "ünïcödé ✓"
        assert b.facts["WÖRT"] == "ünïcödé ✓"
        assert "WÖRT" in list(b.facts)
        # bytes go in unchanged
        assert b.reply("my name is Zoë".encode("utf-8")) == "Grüß dich, Zoë!"


def test_windows_1252_brain(script) -> None:
    path = script(UNICODE, encoding="cp1252")
    with velmor.Brain.load(path, encoding="cp1252") as b:
        assert b.encoding == "cp1252"
        assert b.reply("un café") == "Un café, s'il vous plaît."
        assert b.reply("my name is Zoë") == "Grüß dich, Zoë!"
        assert b.reply(b"my name is Zo\xeb") == "Grüß dich, Zoë!"
        assert b.facts["NAME"] == "Zoë"
        with pytest.raises(UnicodeEncodeError):
            b.reply("my name is 🦉")  # not in Windows-1252
        out = Path(str(path) + ".saved")
        b.save(out)
    assert "Grüß dich".encode("cp1252") in out.read_bytes()


def test_undecodable_output_is_replaced_or_kept(script) -> None:
    path = script(UNICODE, encoding="cp1252")  # not UTF-8
    with velmor.Brain.load(path) as b:
        assert b.reply("my name is Ann") == "Gr\ufffd\ufffd dich, Ann!"
    with velmor.Brain.load(path, errors="surrogateescape") as b:
        name = b.reply(b"my name is Zo\xeb")[len("Grxx dich, "):-1]
        b.facts["COPY"] = name  # goes back in as the same bytes
        assert b.facts["COPY"].encode("utf-8", "surrogateescape") == b"Zo\xeb"
    with velmor.Brain.load(path, encoding="latin-1") as b:
        assert b.reply("my name is Ann") == "Grüß dich, Ann!"


def test_long_texts(brain: velmor.Brain) -> None:
    name = "A" * 100_000
    assert brain.reply("my name is " + name) == "Hello, %s!" % name
    assert brain.facts["NAME"] == name
    assert brain.replies("what is my name") == ["Your name is %s." % name]


def test_the_demo_answers_common_sense_from_any_folder(tmp_path: Path) -> None:
    # Run as a user would, in a process of its own: the library opens the
    # database once, so an earlier test's folder must not decide.
    demo = REPO / "examples" / "demo" / "demo.vlf"
    code = (
        "import sys, velmor\n"
        "brain = velmor.Brain.load(sys.argv[1])\n"
        "brain.take_output()\n"
        "print(brain.reply('what is a penguin?'))\n"
        "print(velmor.Model.load(sys.argv[1]).conversation().replies('what is the capital of Spain?')[-1])\n"
    )
    out = subprocess.run([sys.executable, "-c", code, str(demo)], cwd=tmp_path, capture_output=True, text=True,
                         check=True).stdout.splitlines()
    assert out == ["A penguin is a bird that cannot fly but swims very well.", "Madrid is the capital of Spain."]


def test_a_relative_common_sense_folder_is_found_from_the_script(tmp_path: Path, monkeypatch) -> None:
    project = tmp_path / "project"
    shutil.copytree(REPO / "examples" / "demo" / "lorewell", project / "data" / "db")
    brains = project / "brains"
    brains.mkdir()
    for name, folder in [("up.vlf", "data/db/"), ("nowhere.vlf", "missing/"), ("absolute.vlf", str(tmp_path) + "/")]:
        (brains / name).write_text("Velmor 9.0 Velmor-Language File\nFact {LorewellFolder} = {%s}\n" % folder)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.chdir(elsewhere)
    cases = [("up.vlf", str(project / "data" / "db") + "/"), ("nowhere.vlf", "missing/"),
             ("absolute.vlf", str(tmp_path) + "/")]
    for name, want in cases:
        with velmor.Brain.load(brains / name) as b:
            assert b.facts["LorewellFolder"] == want, name
    monkeypatch.chdir(project)  # a folder the current directory holds is left as written
    with velmor.Brain.load(brains / "up.vlf") as b:
        assert b.facts["LorewellFolder"] == "data/db/"
