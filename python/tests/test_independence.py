"""Many brains in one process never see each other's facts, states or output, also from threads at once."""

from __future__ import annotations

import threading
from pathlib import Path
from typing import List

import velmor


def test_two_brains_are_independent(basic_path: Path) -> None:
    out_a: List[str] = []
    out_b: List[str] = []
    with velmor.Brain.load(basic_path, on_output=out_a.append) as a, velmor.Brain.load(
        basic_path, on_output=out_b.append
    ) as b:
        a.reply("my name is Ann")
        b.reply("my name is Bo")
        a.reply("you are stupid")
        b.reply("quiz")
        a.reply("what is my name")
        b.facts["PET"] = "owl"
        assert out_a == ["Ready.", "Hello, Ann!", "Ouch.", "Your name is Ann."]
        assert out_b == ["Ready.", "Hello, Bo!"]
        assert (a.facts["NAME"], b.facts["NAME"]) == ("Ann", "Bo")
        assert (a.state, b.state) == ("Hurt", "Normal")
        assert (a.mode, b.mode) == ("Default", "Quiz")
        assert "PET" not in a.facts
        a.close()
        # Closing one leaves the other untouched.
        assert b.reply("anything") == ""
        assert out_b[-1] == "Quiz answer."


def test_many_brains_live_side_by_side(basic_path: Path) -> None:
    brains = [velmor.Brain.load(basic_path) for _ in range(25)]
    try:
        for i, b in enumerate(brains):
            b.take_output()
            b.reply("my name is N%d" % i)
            if i % 3 == 0:
                b.reply("you are stupid")
        for i, b in enumerate(brains):
            assert b.reply("what is my name") == "Your name is N%d." % i
            assert b.state == ("Hurt" if i % 3 == 0 else "Normal")
    finally:
        for b in brains:
            b.close()


def test_two_brains_in_two_threads_at_once(basic_path: Path) -> None:
    brains = {who: velmor.Brain.load(basic_path) for who in ("Ann", "Bo")}
    errors: List[str] = []
    start = threading.Barrier(2)

    def talk(who: str) -> None:
        b = brains[who]
        b.take_output()
        start.wait()
        for i in range(300):
            name = "%s%d" % (who, i)
            got = b.replies("my name is " + name)
            if got != ["Hello, %s!" % name]:
                errors.append("%s: %r" % (who, got))
            if b.reply("what is my name") != "Your name is %s." % name:
                errors.append("%s lost its name at %d" % (who, i))
            if who == "Ann":
                b.state = "Hurt" if i % 2 else "Normal"
            elif b.state != "Normal":
                errors.append("Bo's state changed to %r" % b.state)

    threads = [threading.Thread(target=talk, args=(who,)) for who in brains]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    for b in brains.values():
        b.close()
    assert not errors, errors[:5]


def test_one_brain_shared_by_threads(basic_path: Path) -> None:
    # Each call stays whole: a list of replies never mixes in another
    # thread's texts.
    errors: List[str] = []
    with velmor.Brain.load(basic_path) as b:
        b.take_output()

        def talk(n: int) -> None:
            for i in range(200):
                got = b.replies("my name is T%d_%d" % (n, i))
                if got != ["Hello, T%d_%d!" % (n, i)]:
                    errors.append(repr(got))
                if b.replies("twice") != ["One.", "Two."]:
                    errors.append("twice")

        threads = [threading.Thread(target=talk, args=(n,)) for n in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
    assert not errors, errors[:5]
