"""The callback route: output as it is produced, volition from the timer thread, callbacks that raise."""

from __future__ import annotations

import queue
import threading
import time
from pathlib import Path
from typing import List

import pytest

import velmor

from conftest import VOLITION, unraisable


def test_on_output_receives_texts_in_order(brain: velmor.Brain) -> None:
    seen: List[str] = []
    brain.on_output = seen.append
    assert brain.reply("twice") == ""
    assert brain.replies("my name is Ann") == []
    assert seen == ["One.", "Two.", "Hello, Ann!"]
    brain.on_output = None
    assert brain.reply("twice") == "One.  Two."
    assert seen == ["One.", "Two.", "Hello, Ann!"]
    with pytest.raises(TypeError):
        brain.on_output = "not callable"  # type: ignore[assignment]


def test_callback_objects_live_as_long_as_the_brain(brain: velmor.Brain) -> None:
    import gc

    seen: List[str] = []
    brain.on_output = lambda text: seen.append(text)  # nothing else refers to it
    gc.collect()
    brain.reply("twice")
    brain.on_output = lambda text: seen.append(text.upper())  # the old one is dropped
    gc.collect()
    brain.reply("twice")
    assert seen == ["One.", "Two.", "ONE.", "TWO."]


def test_on_output_given_at_load_hears_start_up(basic_path: Path) -> None:
    seen: List[str] = []
    with velmor.Brain.load(basic_path, on_output=seen.append) as b:
        assert seen == ["Ready."]
        assert b.take_output() == ""


def test_callback_may_call_back_into_its_brain(brain: velmor.Brain) -> None:
    seen: List[str] = []
    brain.on_output = lambda text: seen.append("%s [%s, %s]" % (text, brain.facts.get("NAME"), brain.state))
    brain.reply("my name is Ann")
    assert seen == ["Hello, Ann! [Ann, Normal]"]


def test_raising_callback_is_reported_and_the_brain_goes_on(brain: velmor.Brain) -> None:
    seen: List[str] = []

    def fussy(text: str) -> None:
        if text == "One.":
            raise RuntimeError("callback failed on purpose")
        seen.append(text)

    brain.on_output = fussy
    with unraisable() as reported:
        brain.reply("twice")
    assert seen == ["Two."]  # the engine went on after the exception
    assert len(reported) == 1
    assert isinstance(reported[0].exc_value, RuntimeError)
    assert "on_output" in repr(reported[0].object)
    brain.reply("my name is Ann")
    assert seen == ["Two.", "Hello, Ann!"] and brain.facts["NAME"] == "Ann"


def test_close_from_own_callback_raises_inside_the_callback(brain: velmor.Brain) -> None:
    brain.on_output = lambda text: brain.close()
    with unraisable() as reported:
        brain.reply("twice")
    assert len(reported) == 2 and all(isinstance(u.exc_value, velmor.VelmorError) for u in reported)
    assert not brain.closed
    brain.on_output = None
    assert brain.reply("my name is Ann") == "Hello, Ann!"


def test_volition_reaches_on_output_from_the_timer_thread(script) -> None:
    heard: "queue.Queue[tuple]" = queue.Queue()
    with velmor.Brain.load(script(VOLITION)) as b:
        b.on_output = lambda text: heard.put((text, threading.get_ident(), b.mode))
        b.wake()
        text, thread, mode = heard.get(timeout=15)
        b.sleep()
        assert text == "Anyone there?"
        assert thread != threading.get_ident()
        assert mode == "Default"  # the callback read its brain from the timer thread
        # Asleep, it stays silent.
        while not heard.empty():
            heard.get()
        time.sleep(1.5)
        assert heard.empty()


def test_volition_is_queued_without_on_output(script) -> None:
    with velmor.Brain.load(script(VOLITION)) as b:
        b.wake()
        deadline = time.monotonic() + 15
        got: List[str] = []
        while not got and time.monotonic() < deadline:
            time.sleep(0.1)
            got = b.take_outputs()
        b.sleep()
        assert got and set(got) == {"Anyone there?"}


def test_volition_callback_that_raises_does_not_stop_the_timer(script) -> None:
    heard: "queue.Queue[str]" = queue.Queue()
    calls = []

    def flaky(text: str) -> None:
        calls.append(text)
        if len(calls) == 1:
            raise ValueError("first tick fails")
        heard.put(text)

    with unraisable() as reported, velmor.Brain.load(script(VOLITION), on_output=flaky) as b:
        b.wake()
        assert heard.get(timeout=15) == "Anyone there?"
        b.sleep()
    assert [type(u.exc_value) for u in reported] == [ValueError]


def test_closing_an_awake_brain_with_a_busy_callback(script) -> None:
    # close() from another thread while the timer's callback runs Python:
    # the free waits for the tick, which must be able to finish.
    started = threading.Event()

    def slow(text: str) -> None:
        started.set()
        time.sleep(0.3)

    b = velmor.Brain.load(script(VOLITION), on_output=slow)
    b.wake()
    assert started.wait(15)
    b.close()
    assert b.closed


def test_brain_dropped_while_awake_is_freed(script) -> None:
    import gc
    import weakref

    b = velmor.Brain.load(script(VOLITION), on_output=lambda t: None)
    b.wake()
    ref = weakref.ref(b)
    del b
    gc.collect()
    assert ref() is None


def test_timer_callback_using_its_brain_while_another_thread_talks(script) -> None:
    # The host thread holds the brain while it waits for the engine, which
    # the timer's tick holds while its callback uses the brain: that must
    # not wait for the host thread.
    heard: List[str] = []
    with velmor.Brain.load(script(VOLITION)) as b:
        b.on_output = lambda text: heard.append("%s %s %s" % (text, b.facts.get("N"), b.mode))
        b.wake()
        stop = time.monotonic() + 3.5

        def talk() -> None:
            i = 0
            while time.monotonic() < stop:  # no input, which would hold volition back
                b.facts["N"] = str(i)
                assert b.state == "Normal" and b.take_outputs() == []
                i += 1

        t = threading.Thread(target=talk)
        t.start()
        t.join(30)
        assert not t.is_alive(), "deadlock between the host thread and the timer's callback"
        b.sleep()
    volition = [h for h in heard if h.startswith("Anyone there?")]
    assert volition and all(h.endswith(" Default") for h in volition)
