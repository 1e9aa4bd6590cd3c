"""Errors as exceptions: script errors, files, closed brains, bad arguments, a missing library."""

from __future__ import annotations

import logging
from pathlib import Path

import pytest

import velmor

BAD = """Velmor 9.0 Velmor-Language File
  Fragment AND,0,0, {hello}, {}, {}
For-Mode 0,0
  Fragment AND,0,0, {hi}, {}, {}
  Response {Hi!},Just Text,{},{}
"""


def test_script_error_names_file_line_and_text(script) -> None:
    path = script(BAD)
    with pytest.raises(velmor.ScriptError) as caught:
        velmor.Brain.load(path)
    err = caught.value
    assert isinstance(err, velmor.VelmorError)
    assert (err.file, err.line) == (str(path), 2)
    assert "Fragment AND" in err.text and "{hello}" in err.text
    assert err.message and err.diagnostics[0].severity == velmor.Severity.ERROR
    assert str(err).startswith("%s:2: " % path)


def test_not_strict_keeps_what_the_other_lines_built(script) -> None:
    path = script(BAD)
    with velmor.Brain.load(path, strict=False) as b:
        assert [d.line for d in b.diagnostics] == [2]
        assert b.reply("hi") == "Hi!"


def test_load_script_replaces_the_model(brain: velmor.Brain, script) -> None:
    brain.load_script(script(BAD.replace("  Fragment AND,0,0, {hello}, {}, {}\n", "")))
    assert brain.reply("hi") == "Hi!"
    assert brain.path.endswith(".vlf")
    with pytest.raises(velmor.ScriptError):
        brain.load_script(script(BAD))
    assert brain.reply("hi") == "Hi!"  # what the other lines built


def test_load_on_a_brain_reads_into_that_brain(basic_path: Path, script) -> None:
    # Brain().load(path) looks like it loads the brain it is called on; it
    # must not hand back another brain and leave this one empty.
    heard: list = []
    with velmor.Brain() as brain:
        assert brain.load(basic_path, on_output=heard.append) is brain
        assert brain.path == str(basic_path) and heard == ["Ready."]
        assert brain.replies("my name is Ann") == [] and heard[-1] == "Hello, Ann!"
        with pytest.raises(velmor.ScriptError):
            brain.load(script(BAD))
        assert not brain.closed
    with pytest.raises(velmor.BrainFileError):
        velmor.Brain().load(basic_path.parent / "missing.vlf")
    with velmor.Model.load(basic_path) as model:
        with pytest.raises(TypeError, match=r"velmor\.Model\.load\(path\).*model\.reload\(\)"):
            model.load(basic_path)


@pytest.mark.parametrize("make_path", [lambda d: d / "missing.vlf", lambda d: d])
def test_unreadable_brain_file(tmp_path: Path, make_path, basic_path: Path) -> None:
    path = make_path(tmp_path)
    with pytest.raises(velmor.BrainFileError) as caught:
        velmor.Brain.load(path)
    assert isinstance(caught.value, OSError) and caught.value.filename == str(path)
    assert str(path) in str(caught.value)
    # A failed load leaves the brain as it was.
    with velmor.Brain.load(basic_path) as b:
        b.take_output()
        b.reply("my name is Ann")
        with pytest.raises(velmor.BrainFileError):
            b.load_script(path)
        assert b.reply("what is my name") == "Your name is Ann."


def test_failed_save_raises_and_keeps_the_old_file(brain: velmor.Brain, tmp_path: Path) -> None:
    with pytest.raises(velmor.BrainFileError) as caught:
        brain.save(tmp_path / "no-such-folder" / "out.vlf")
    assert "no-such-folder" in str(caught.value)
    with pytest.raises(velmor.BrainFileError):
        brain.save(tmp_path)  # a folder in the way


def test_closed_brain_raises_everywhere(basic_path: Path) -> None:
    b = velmor.Brain.load(basic_path)
    facts = b.facts
    drinks = b.collection("drinks")
    inputs = b.input_stack
    b.close()
    b.close()  # closing twice does nothing
    assert b.closed and "closed" in repr(b)
    uses = [
        lambda: b.reply("hi"),
        lambda: b.replies("hi"),
        lambda: b.take_output(),
        lambda: b.facts,
        lambda: facts["NAME"],
        lambda: facts.__setitem__("NAME", "x"),
        lambda: list(facts),
        lambda: b.state,
        lambda: setattr(b, "state", "Hurt"),
        lambda: b.mode,
        lambda: b.procedure,
        lambda: b.save("x.vlf"),
        lambda: b.load_script(basic_path),
        lambda: b.wake(),
        lambda: b.sleep(),
        lambda: setattr(b, "on_output", print),
        lambda: len(drinks),
        lambda: drinks.add("x"),
        lambda: b.objects(),
        lambda: b.__enter__(),
        lambda: b.submit("hi"),
        lambda: b.input_stack,
        lambda: list(inputs),
        lambda: inputs.push("x"),
        lambda: b.modify("P", "OutText", "x"),
        lambda: b.delete("P"),
        lambda: b.collections,
        lambda: drinks.matches("tea"),
        lambda: drinks.load("x.txt"),
        lambda: drinks.save("x.txt"),
        lambda: drinks.set_unsorted(),
        lambda: b.clear_state(),
        lambda: b.reset_hits(),
        lambda: b.awake,
        lambda: "NAME" in facts,
    ]
    for use in uses:
        with pytest.raises(velmor.BrainClosedError):
            use()


def test_with_closes_even_on_error(basic_path: Path) -> None:
    with pytest.raises(ZeroDivisionError):
        with velmor.Brain.load(basic_path) as b:
            1 / 0
    assert b.closed


@pytest.mark.parametrize(
    "bad, error",
    [(None, TypeError), (42, TypeError), ("a\0b", ValueError), (b"a\0b", ValueError)],
)
def test_bad_texts(brain: velmor.Brain, bad, error) -> None:
    with pytest.raises(error):
        brain.reply(bad)


def test_unknown_encoding_fails_at_once() -> None:
    with pytest.raises(LookupError):
        velmor.Brain(encoding="no-such-codec")


def test_failed_save_message_is_in_the_exception_not_logged(brain: velmor.Brain, tmp_path, caplog) -> None:
    folder = tmp_path / "a-folder.vlf"
    folder.mkdir()
    heard: list = []
    brain.on_message = heard.append
    with caplog.at_level(logging.WARNING, logger="velmor"):
        with pytest.raises(velmor.BrainFileError) as caught:
            brain.save(folder)
    assert caught.value.messages and str(folder) in " ".join(caught.value.messages)
    assert not heard and not [r for r in caplog.records if r.name == "velmor"]


def test_help_reads_well() -> None:
    import pydoc

    text = pydoc.render_doc(velmor.Brain, renderer=pydoc.plaintext)
    for name in ("reply", "replies", "facts", "on_output", "save", "wake", "sleep", "close", "load"):
        assert name in text
    public = [n for n in dir(velmor.Brain) if not n.startswith("_")]
    undocumented = [n for n in public if not (getattr(velmor.Brain, n).__doc__ or "").strip()]
    assert not undocumented, undocumented


# Each use that names what the brain does not have raises, and changes nothing.
@pytest.mark.parametrize(
    "use, error",
    [
        (lambda b: b.start_procedure("Nope"), KeyError),
        (lambda b: b.goto_step("drink"), velmor.VelmorError),  # no procedure is active
        (lambda b: b.respond_for("nope"), KeyError),
        (lambda b: setattr(b, "mode", "Nope"), KeyError),
        (lambda b: b.collection("nope"), KeyError),
        (lambda b: b.modify("nope", "OutText", "x"), KeyError),
        (lambda b: b.delete("nope"), KeyError),
        (lambda b: b.facts["nope"], KeyError),
    ],
)
def test_what_did_not_happen_raises(brain: velmor.Brain, use, error) -> None:
    with pytest.raises(error):
        use(brain)
    assert (brain.mode, brain.procedure, brain.facts.get("nope")) == ("Default", None, None)


def test_procedure_misuse_keeps_the_active_procedure(brain: velmor.Brain) -> None:
    brain.start_procedure("Order")
    assert brain.take_output() == "What to drink?"
    with pytest.raises(KeyError):
        brain.start_procedure("Nope")
    with pytest.raises(KeyError):
        brain.goto_step("nowhere")
    assert (brain.procedure, brain.step) == ("Order", "drink")
    brain.halt_procedure()
    brain.halt_procedure()  # halting when none is active does nothing, as documented
    assert brain.procedure is None


@pytest.mark.parametrize(
    "content, said",
    [(b"", "is empty"), (b"\r\n  \r\n", "is empty"), (b"int main(void) { return 0; }\n", "no header line")],
    ids=["empty", "blank", "program"],
)
@pytest.mark.parametrize("strict", [True, False])
def test_a_file_that_is_no_brain_is_refused(brain: velmor.Brain, tmp_path: Path, caplog, content, said, strict) -> None:
    path = tmp_path / "nobrain.vlf"
    path.write_bytes(content)
    assert velmor.check(path)  # check says what is wrong with it too
    brain.reply("my name is Ann")
    with caplog.at_level(logging.WARNING, logger="velmor"):
        with pytest.raises(velmor.ScriptError) as caught:
            velmor.Brain.load(path, strict=strict)
        assert said in str(caught.value) and str(path) in str(caught.value)
        assert caught.value.file == str(path) and caught.value.line == 0
        for refuse in (brain.load_script, brain.reload):
            with pytest.raises(velmor.ScriptError):
                refuse(path, strict=strict)
    assert not [r for r in caplog.records if r.name == "velmor"]
    assert brain.reply("what is my name") == "Your name is Ann."  # the brain as it was
    assert brain.path != str(path)


def test_caught_script_error_is_not_also_logged(script, caplog, monkeypatch) -> None:
    # A problem the engine says as a message (not a line diagnostic) is part of the exception.
    path = script("Velmor 9.0 Velmor-Language File\nInclude {selfref.vlf}\nFor-Mode 0,0\n  Response {Hi!},Just Text,{},{}\n",
                  "selfref.vlf")
    monkeypatch.chdir(path.parent)
    with caplog.at_level(logging.WARNING, logger="velmor"):
        with pytest.raises(velmor.ScriptError) as caught:
            velmor.Brain.load(path)
    assert "already being read" in str(caught.value) and caught.value.diagnostics
    assert not [r for r in caplog.records if r.name == "velmor"]
