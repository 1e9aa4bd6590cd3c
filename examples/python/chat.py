#!/usr/bin/env python3
"""A small chat in the terminal with a Velmor brain, written with the velmor package.

    python3 examples/python/chat.py [BRAIN.vlf]

Without a file it talks with the demo brain. The brain is awake, so it
speaks by itself when you stay quiet. Type /save FILE to save what it
learnt, /facts to see its facts, /quit (or Ctrl-D) to leave.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import velmor

DEMO = Path(__file__).resolve().parents[1] / "demo" / "demo.vlf"


def main() -> int:
    parser = argparse.ArgumentParser(description="Chat with a Velmor brain.")
    parser.add_argument("brain", nargs="?", default=str(DEMO), help="the brain's script (default: the demo)")
    parser.add_argument("--encoding", default="utf-8", help="the brain's byte encoding (cp1252 for old brains)")
    args = parser.parse_args()

    def say(text: str) -> None:
        # Called for every output text: also from the volition timer's
        # thread, while the prompt waits for input.
        if text.strip():
            print("brain> " + text, flush=True)

    try:
        brain = velmor.Brain.load(args.brain, encoding=args.encoding, on_output=say)
    except velmor.ScriptError as err:
        print("%s:%d: %s\n  %s" % (err.file, err.line, err.message, err.text), file=sys.stderr)
        return 1
    except velmor.VelmorError as err:
        print(err, file=sys.stderr)
        return 2

    with brain:
        brain.wake()
        prompt = "> " if sys.stdin.isatty() else ""
        while True:
            try:
                line = input(prompt)
            except (EOFError, KeyboardInterrupt):
                break
            if line in ("/quit", "/exit"):
                break
            if line == "/facts":
                for name, value in brain.facts.items():
                    print("  %s = %s" % (name, value))
            elif line.startswith("/save "):
                try:
                    brain.save(line[len("/save "):].strip())
                    print("  saved")
                except velmor.VelmorError as err:
                    print("  %s" % err)
            else:
                brain.reply(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
