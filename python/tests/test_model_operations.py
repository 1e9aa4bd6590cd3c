"""Operations on a brain beyond talking: stacks, named objects, collections' files, order and names,
state and hits, exact fact existence, awake, and input answered without a reply."""

from __future__ import annotations

from pathlib import Path

import pytest

import velmor

from conftest import VOLITION

NAMED = r"""Velmor 9.0 Velmor-Language File
State {Chatty}
For-Mode 0,0
  Response {what?},Just Text,{},{}
For-Mode 0,0
  Name-Object {Greeting}
  Fragment AND,0,0, {hello}, {}, {}
  Name-Object {HelloWord}
  Response {hi there},Just Text,{},{}
  Name-Object {Hi}
  Threshold 3,9
    Response {again?},Just Text,{},{}
"""


@pytest.fixture
def named(script) -> velmor.Brain:
    with velmor.Brain.load(script(NAMED)) as b:
        yield b


def test_stacks_are_live_newest_first(brain: velmor.Brain) -> None:
    inputs, outputs = brain.input_stack, brain.output_stack
    brain.reply("my name is Ann")
    brain.reply("twice")
    assert list(inputs) == ["twice", "my name is Ann"]
    assert outputs[:3] == ["Two.", "One.", "Hello, Ann!"]
    assert outputs[-1] == "Ready." and len(outputs) == 4
    inputs.push("pushed")
    outputs.push("")  # the output stack takes no empty text
    assert (inputs[0], len(outputs)) == ("pushed", 4)
    assert brain.take_output() == ""  # pushing says nothing
    for i in range(120):
        inputs.push(str(i))
    assert (len(inputs), inputs[0], inputs[-1]) == (100, "119", "20")
    with pytest.raises(IndexError):
        inputs[100]


def test_modify_and_delete_by_name(named: velmor.Brain) -> None:
    assert named.reply("hello") == "hi there"
    named.modify("hi", "OutText", "good day")  # names ignore letter case
    named.modify("HelloWord", "WordFrag", "morning")
    assert (named.reply("hello"), named.reply("morning")) == ("what?", "good day")
    named.modify("Hi", "Colour", "red")  # no such field: said, as classic hosts see it
    assert named.take_output() == "Velmor Internal Error.  Unknown Named Object Class Field: Hi COLOUR"
    for missing in ("Nobody", ""):
        with pytest.raises(KeyError):
            named.modify(missing, "OutText", "x")
        with pytest.raises(KeyError):
            named.delete(missing)
    named.delete("Greeting")
    assert named.reply("morning") == "what?"
    with pytest.raises(KeyError):
        named.delete("Hi")  # went with its pattern


def test_clear_state_and_reset_hits(named: velmor.Brain) -> None:
    named.state = "Chatty"
    named.clear_state()
    assert named.state is None
    assert [named.reply("hello") for _ in range(3)] == ["hi there", "hi there", "again?"]
    named.reset_hits()
    assert named.reply("hello") == "hi there"


@pytest.mark.parametrize(
    "text, found",
    [("a red car", True), ("A RED CAR", True), ("the sky blue sea", True), ("a reddish car", False),
     ("blue sky", False), ("", False)],
)
def test_collection_matches_whole_words(text: str, found: bool) -> None:
    with velmor.Brain() as b:
        colours = b.collection("colours", create=True)
        colours.add("red")
        colours.add("sky blue")
        assert colours.matches(text) is found
        assert velmor.Collection(b, "shapes").matches(text) is False  # a view of no collection


def test_collection_member_files(brain: velmor.Brain, tmp_path: Path) -> None:
    members = tmp_path / "fruit.txt"
    members.write_bytes(b"pear\r\napple\r\npear\r\nfig\r\n")
    fruit = brain.collection("fruit", create=True)
    fruit.load(members)
    assert fruit.members() == ["apple", "fig", "pear"]  # sorted, each once
    fruit.set_unsorted()
    fruit.load(str(members))
    fruit.add("banana")
    assert fruit.members() == ["pear", "apple", "pear", "fig", "banana"]
    saved = tmp_path / "saved.txt"
    fruit.save(saved)
    assert saved.read_bytes() == b"pear\r\napple\r\npear\r\nfig\r\nbanana\r\n"

    other = velmor.Collection(brain, "other")  # a view of a collection that is not there
    with pytest.raises(velmor.BrainFileError):
        other.load(tmp_path / "none.txt")
    with pytest.raises(velmor.BrainFileError):
        other.load(tmp_path)
    with pytest.raises(KeyError):
        other.save(tmp_path / "o.txt")
    assert not other.exists and not (tmp_path / "o.txt").exists()
    with pytest.raises(velmor.BrainFileError):
        fruit.save(tmp_path / "no-such-folder" / "x.txt")
    with pytest.raises(ValueError):
        velmor.Collection(brain, "").load(members)


def test_collection_names(brain: velmor.Brain) -> None:
    assert brain.collections == ["drinks"]
    brain.collection("Zoo", create=True).add("ape")
    brain.collection("apes", create=True).add("gorilla")
    assert brain.collections == ["apes", "drinks", "Zoo"]


def test_fact_in_is_exact(brain: velmor.Brain) -> None:
    facts = brain.facts
    facts["HASH"] = "#"
    facts["EMPTY"] = ""
    assert "HASH" in facts and "hash" in facts and "EMPTY" in facts
    assert "NEVER" not in facts and "" not in facts and 42 not in facts
    assert facts["HASH"] == "#"
    with pytest.raises(KeyError):
        facts["NEVER"]


def test_awake(script) -> None:
    with velmor.Brain() as b:
        b.wake()
        assert not b.awake  # nothing has volition
    with velmor.Brain.load(script(VOLITION)) as b:
        assert not b.awake
        b.wake()
        assert b.awake
        b.sleep()
        assert not b.awake


def test_submit_queues_or_calls_back(brain: velmor.Brain) -> None:
    brain.submit("my name is Ann")
    assert brain.facts["NAME"] == "Ann"
    assert brain.take_outputs() == ["Hello, Ann!"]
    brain.submit("twice")
    assert brain.replies("what is my name") == ["One.", "Two.", "Your name is Ann."]
    heard: list = []
    brain.on_output = heard.append
    brain.submit("twice")
    assert heard == ["One.", "Two."]
