"""Shared fixtures: small brains written for the tests, and a brain loaded from one."""

from __future__ import annotations

import sys
from contextlib import contextmanager
from pathlib import Path
from typing import Callable, Iterator

import pytest

import velmor

REPO = Path(__file__).resolve().parents[2]

# What the tests talk to: a fallback, a start-up line, names, a state
# change, two texts from one input, a second mode and a procedure.
BASIC = r"""Velmor 9.0 Velmor-Language File
State {Hurt}
Fact {COLOUR} = {blue}
For-Mode 0,0
  Response {Sorry?},Just Text,{},{}
For-Mode 0,0
  Fragment Initialize,0,0, {}, {}, {}
  Response {Ready.},Just Text,{},{}
For-Mode 0,0
  Fragment EXTRACT,300,100, {my name is ^Extr{NAME}}, {}, {}
  Response {Hello, ^Fact{NAME}!},Just Text,{},{}
For-Mode 0,0
  Fragment AND,0,0, {what}, {}, {}
  Fragment AND,0,0, {my}, {}, {}
  Fragment AND,0,0, {name}, {}, {}
  Response {Your name is ^Fact{NAME}.},Just Text,{},{}
For-Mode 0,0
  Fragment CUSTOM,300,0, {stupid}, {}, {}
  Response {Ouch.},State Change,{Hurt},{}
For-Mode 0,0
  Fragment CUSTOM,300,0, {twice}, {}, {}
  Response {},Task List,{},{}
    Task {One.},Just Text,{},{}
    Task {Two.},Just Text,{},{}
For-Mode 0,0
  Fragment CUSTOM,300,0, {quiz}, {}, {}
  Response {},Mode Change,{Quiz},{}
For-Mode 0,0
  Fragment CUSTOM,300,0, {order}, {}, {}
  Response {},Start Proc,{Order},{}
Start-Collection {drinks}
coffee
tea
End-Collection
Mode {Quiz}
For-Mode 0,0
  Response {Quiz answer.},Just Text,{},{}
Procedure {Order}
Step {drink},{What to drink?}
  For-Step
    Response {Noted.},Just Text,{},{}
"""

# Speaks by itself on every timer tick (a delay of about 0.09 s).
VOLITION = r"""Velmor 9.0 Velmor-Language File
For-Mode 0,0
  Response {Sorry?},Just Text,{},{}
For-Mode 0,0
  Fragment Volition,0,0, {1E-6}, {}, {}
  Response {Anyone there?},Just Text,{},{}
"""


def write_script(path: Path, text: str, encoding: str = "utf-8") -> Path:
    """Writes a script with the CR LF line ends the reader needs."""
    path.write_bytes(text.replace("\r\n", "\n").replace("\n", "\r\n").encode(encoding))
    return path


@pytest.fixture
def script(tmp_path: Path) -> Callable[..., Path]:
    counter = iter(range(1000))

    def make(text: str, name: str = "", encoding: str = "utf-8") -> Path:
        return write_script(tmp_path / (name or "brain%d.vlf" % next(counter)), text, encoding)

    return make


@pytest.fixture
def basic_path(script: Callable[..., Path]) -> Path:
    return script(BASIC, "basic.vlf")


@pytest.fixture
def brain(basic_path: Path) -> Iterator[velmor.Brain]:
    b = velmor.Brain.load(basic_path)
    assert b.take_output() == "Ready."
    yield b
    b.close()


@contextmanager
def unraisable() -> Iterator[list]:
    """Collects what sys.unraisablehook receives (exceptions of callbacks).

    Set inside the test itself: pytest puts a hook of its own in place for
    the test's call.
    """
    seen: list = []
    old = sys.unraisablehook
    sys.unraisablehook = seen.append
    try:
        yield seen
    finally:
        sys.unraisablehook = old
