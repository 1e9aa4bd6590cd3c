"""A brain's conversation through the package: replies, facts, states, modes, procedures, collections."""

from __future__ import annotations

from pathlib import Path

import pytest

import velmor


def test_reply_and_replies(brain: velmor.Brain) -> None:
    assert brain.reply("my name is Ann") == "Hello, Ann!"
    assert brain.reply("what is my name?") == "Your name is Ann."
    assert brain.replies("twice") == ["One.", "Two."]
    assert brain.reply("twice") == "One.  Two."
    assert brain.reply(b"what is my name") == "Your name is Ann."


def test_an_empty_brain() -> None:
    with velmor.Brain() as b:
        assert (b.mode, b.state, b.path, len(b.facts)) == ("Default", "Normal", None, 0)
        assert b.replies("hello") == [b.reply("hello")]  # the engine's own "know nothing yet"
        b.facts["NAME"] = "Ann"
        assert b.facts["NAME"] == "Ann"


def test_start_up_output_is_queued_until_taken(basic_path: Path) -> None:
    with velmor.Brain.load(basic_path) as b:
        assert b.take_outputs() == ["Ready."]
        assert b.take_output() == ""
    with velmor.Brain.load(basic_path) as b:
        # Not taken: it comes ahead of the first reply.
        assert b.replies("my name is Bo") == ["Ready.", "Hello, Bo!"]


def test_facts_mapping(brain: velmor.Brain) -> None:
    facts = brain.facts
    assert facts["COLOUR"] == "blue"
    assert facts["colour"] == "blue"  # names are matched without regard to case
    with pytest.raises(KeyError):
        facts["NEVER"]
    assert facts.get("NEVER") is None
    assert "NEVER" not in facts
    facts["PET"] = "cat"
    facts.update({"CITY": "Oslo"}, SIZE="3")
    assert (facts["PET"], facts["CITY"], facts["SIZE"]) == ("cat", "Oslo", "3")
    assert {"COLOUR", "PET", "CITY", "SIZE"} <= set(facts)
    assert len(facts) == len(list(facts))
    brain.reply("my name is Ann")
    assert dict(brain.facts)["NAME"] == "Ann"
    # A fact set to "#" exists, though the engine reads "#" for facts never set.
    facts["HASH"] = "#"
    assert facts["HASH"] == "#" and "HASH" in facts


def test_state_mode_and_procedure(brain: velmor.Brain) -> None:
    assert (brain.mode, brain.state, brain.procedure, brain.step) == ("Default", "Normal", None, None)
    brain.reply("you are stupid")
    assert brain.state == "Hurt"
    brain.state = "Normal"
    assert brain.state == "Normal"
    brain.add_state("Sleepy")
    brain.state = "Sleepy"
    assert brain.state == "Sleepy"

    brain.reply("quiz")
    assert brain.mode == "Quiz"
    assert brain.reply("anything") == "Quiz answer."
    brain.mode = "Default"
    assert brain.mode == "Default"

    assert brain.replies("I'd like to order") == ["What to drink?"]
    assert (brain.procedure, brain.step) == ("Order", "drink")
    assert brain.replies("tea") == ["Noted.", "What to drink?"]
    brain.halt_procedure()
    assert brain.procedure is None
    brain.start_procedure("Order")
    assert brain.take_output() == "What to drink?"
    brain.goto_step("drink")
    assert brain.step == "drink"


def test_collections(brain: velmor.Brain) -> None:
    drinks = brain.collection("drinks")
    assert drinks.exists and len(drinks) == 2 and set(drinks) == {"coffee", "tea"}
    drinks.add("juice")
    assert "juice" in drinks and len(drinks) == 3
    drinks.remove("tea")
    assert "tea" not in drinks.members()
    drinks.clear()
    assert len(drinks) == 0

    with pytest.raises(KeyError):
        brain.collection("pets")
    fresh = brain.collection("pets", create=True)
    assert fresh.exists and len(fresh) == 0 and list(fresh) == []
    assert "pets" in brain.collections
    fresh.add("owl")
    assert fresh[0] == "owl"
    assert brain.collection("pets", create=True).members() == ["owl"]  # an existing one is kept
    with pytest.raises(ValueError):
        brain.collection("", create=True)


def test_respond_for_seed_and_objects(script) -> None:
    path = script(
        "Velmor 9.0 Velmor-Language File\r\n"
        "For-Mode 0,0\r\n"
        "Name-Object {pick}\r\n"
        "  Fragment CUSTOM,300,0, {pick}, {}, {}\r\n"
        + "".join("  Response {%d},Just Text,{},{}\r\n" % i for i in range(20))
    )
    with velmor.Brain.load(path) as a, velmor.Brain.load(path) as b:
        a.seed(7)
        b.seed(7)
        picks = [a.reply("pick") for _ in range(10)]
        assert picks == [b.reply("pick") for _ in range(10)]
        a.respond_for("pick")
        assert a.take_output() in {str(i) for i in range(20)}
        objects = a.objects()
        pattern = next(o for o in objects if o.name == "pick")
        assert pattern.kind == velmor.ObjectKind.PATTERN and pattern.line == 2
        assert pattern.file == str(path)
        responses = [o for o in objects if o.owner == pattern.id and o.kind == velmor.ObjectKind.RESPONSE]
        assert [r.text for r in responses] == [str(i) for i in range(20)]


def test_options(brain: velmor.Brain) -> None:
    brain.set_option(velmor.Option.FULL_SCAN, 1)
    assert brain.reply("my name is Ann") == "Hello, Ann!"
    brain.set_option(velmor.Option.FULL_SCAN, 0)
    with pytest.raises(ValueError):
        brain.set_option(99, 1)
