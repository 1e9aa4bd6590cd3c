#!/usr/bin/env python3
"""Keeps the documentation true: the reference's tables name exactly the
engine's keywords and types, the editor grammars know every one of them,
every example brain passes `velmor check --strict`, every transcript passes
`velmor test`, and every C sample of the embedding guide compiles and runs.

Fenced blocks in docs/*.md take part by their info string:
  ```vlf             a brain: checked with --strict
  ```vlf no-check    a brain shown for its mistakes: not run
  ```transcript      run against the last vlf block above it
  ```c run           compiled against the built library and run
  ```c compile       compiled only
  ```python run      run with /usr/bin/python3 and the package in python/
                     (VELMOR_PROGRAM names the built velmor program)
A block with file=PATH (relative to docs/) must hold that file's text
exactly (line ends aside), so that a page never shows a stale copy.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

failures = []


def fail(where, what):
    failures.append(f"{where}: {what}")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def fenced_blocks(text):
    """(info, body, line) for every fenced block of a markdown text."""
    blocks, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        m = re.match(r"^```(\S*)\s*(.*)$", lines[i])
        if m and m.group(1):
            start, body, i = i + 1, [], i + 1
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            blocks.append(((m.group(1) + " " + m.group(2)).strip(), "\n".join(body) + "\n", start))
        i += 1
    return blocks


def write_brain(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(body.replace("\n", "\r\n").encode("utf-8"))
    return path


def run(cmd, cwd=None):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, errors="replace", timeout=120)
    return p.returncode, p.stdout + p.stderr


def check_brain(velmor, where, path, cwd=None, facts=()):
    cmd = [velmor, "check", "--strict"]
    for fact in facts:
        cmd += ["--fact", fact]
    code, out = run(cmd + [path], cwd)
    if code != 0:
        fail(where, "velmor check --strict failed:\n" + out)


def check_transcript(velmor, where, brain, transcript, cwd=None, facts=()):
    cmd = [velmor, "test", "--seed", "1"]
    for fact in facts:
        cmd += ["--fact", fact]
    code, out = run(cmd + [brain, transcript], cwd)
    if code != 0:
        fail(where, "velmor test failed:\n" + out)


def table_names(text, key):
    """The names in the first column of the table after <!-- names: key -->."""
    marker = f"<!-- names: {key} -->"
    at = text.find(marker)
    if at < 0:
        return None
    names, started = [], False
    for line in text[at + len(marker):].split("\n"):
        if line.startswith("|"):
            started = True
            cell = line.split("|")[1].strip()
            m = re.match(r"^`([^`]+)`", cell)
            if m:
                names.append(m.group(1))
        elif started:
            break
    return names


def check_reference(root, tables):
    path = os.path.join(root, "docs", "reference.md")
    text = read(path)
    for key in ("keywords", "fragment_types", "response_types", "tokens", "lint_checks"):
        names = table_names(text, key)
        if names is None:
            fail(path, f"no table marked <!-- names: {key} -->")
        elif [n.upper() for n in names] != [n.upper() for n in tables[key]]:
            missing = [n for n in tables[key] if n.upper() not in {x.upper() for x in names}]
            extra = [n for n in names if n.upper() not in {x.upper() for x in tables[key]}]
            fail(path, f"table {key} does not list the engine's {key} in order; "
                       f"missing {missing}, extra {extra}")


def check_grammars(root, tables):
    vscode = os.path.join(root, "editors", "vscode", "syntaxes", "velmor.tmLanguage.json")
    try:
        grammar = json.loads(read(vscode))
    except ValueError as e:
        fail(vscode, f"not valid JSON: {e}")
        return
    for name in ("package.json", "language-configuration.json"):
        try:
            json.loads(read(os.path.join(root, "editors", "vscode", name)))
        except ValueError as e:
            fail(name, f"not valid JSON: {e}")
    patterns = []

    def collect(node):
        if isinstance(node, dict):
            for k, v in node.items():
                if k in ("match", "begin") and isinstance(v, str):
                    patterns.append(v)
                else:
                    collect(v)
        elif isinstance(node, list):
            for v in node:
                collect(v)

    collect(grammar)
    for pattern in patterns:
        try:
            re.compile(pattern.replace("(?i)", ""))
        except re.error as e:
            fail(vscode, f"pattern {pattern!r} does not compile: {e}")
    vim = read(os.path.join(root, "editors", "vim", "syntax", "velmor.vim"))
    words = set()
    for pattern in patterns:
        words |= {w.upper() for w in re.split(r"[|()?:\\^]", pattern.replace("\\s+", " ")) if w}
    for key in ("keywords", "fragment_types", "response_types"):
        for name in tables[key]:
            if name.upper() not in words:
                fail(vscode, f"the grammar does not name {key[:-1]} {name!r}")
            if name.upper() not in vim.upper():
                fail("velmor.vim", f"the syntax does not name {key[:-1]} {name!r}")
    for token in tables["tokens"]:
        word = token.strip("^{}")
        if word.upper() not in words:
            fail(vscode, f"the grammar does not name token {token!r}")
        if f"\\|{word}\\|".upper() not in vim.upper() and f"({word}\\|".upper() not in vim.upper():
            fail("velmor.vim", f"the syntax does not name token {token!r}")


def check_markdown(root, velmor, cc, include, lib, work):
    docs = os.path.join(root, "docs")
    for name in sorted(os.listdir(docs)):
        if not name.endswith(".md"):
            continue
        path = os.path.join(docs, name)
        brain = None
        for n, (info, body, line) in enumerate(fenced_blocks(read(path))):
            where = f"{path}:{line}"
            kind = info.split()
            shown = [k[5:] for k in kind if k.startswith("file=")]
            if shown:
                try:
                    with open(os.path.join(docs, shown[0]), "rb") as f:
                        original = f.read().decode("utf-8").replace("\r\n", "\n")
                except OSError as e:
                    fail(where, f"cannot read {shown[0]}: {e}")
                    continue
                if original.rstrip("\r\n") != body.rstrip("\n"):
                    fail(where, f"the block is not the text of {shown[0]}")
                if kind[0] == "vlf":
                    brain = os.path.join(docs, shown[0])
                continue
            if kind[0] == "vlf":
                brain = write_brain(work, f"{name}-{line}.vlf", body)
                if "no-check" not in kind:
                    check_brain(velmor, where, brain, work)
            elif kind[0] == "transcript":
                if brain is None:
                    fail(where, "a transcript with no brain above it")
                    continue
                t = os.path.join(work, f"{name}-{line}.txt")
                with open(t, "w", encoding="utf-8") as f:
                    f.write(body)
                check_transcript(velmor, where, brain, t, work)
            elif kind[0] == "python" and "run" in kind:
                run_python(root, lib, velmor, where, body, work, f"{name}-{line}.py")
            elif kind[0] == "c" and ("run" in kind or "compile" in kind):
                src = os.path.join(work, f"{name}-{line}.c")
                exe = src[:-2]
                with open(src, "w", encoding="utf-8") as f:
                    f.write(body)
                libdir = os.path.dirname(lib)
                code, out = run([cc, "-std=gnu11", "-Wall", "-Wextra", "-Werror", "-I", include, src, "-o", exe,
                                 "-L", libdir, "-lvelmor", f"-Wl,-rpath,{libdir}", "-lpthread"])
                if code != 0:
                    fail(where, "the C sample does not compile:\n" + out)
                elif "run" in kind:
                    code, out = run([exe], work)
                    if code != 0:
                        fail(where, f"the C sample exited {code}:\n" + out)


def run_python(root, lib, velmor, where, body, work, name):
    src = os.path.join(work, name)
    with open(src, "w", encoding="utf-8") as f:
        f.write(body)
    env = dict(os.environ, PYTHONPATH=os.path.join(root, "python"), VELMOR_LIBRARY=lib, VELMOR_PROGRAM=velmor)
    p = subprocess.run(["/usr/bin/python3", src], cwd=work, env=env, capture_output=True, text=True,
                       errors="replace", timeout=120)
    if p.returncode != 0:
        fail(where, f"the Python sample exited {p.returncode}:\n" + p.stdout + p.stderr)


def check_examples(root, velmor, facts):
    folder = os.path.join(root, "docs", "examples")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".vlf"):
            continue
        brain = os.path.join(folder, name)
        check_brain(velmor, brain, brain, folder, facts)
        transcript = brain[:-4] + ".txt"
        if os.path.exists(transcript):
            check_transcript(velmor, transcript, brain, transcript, folder, facts)
        else:
            fail(brain, "has no transcript beside it")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--velmor", required=True)
    ap.add_argument("--tables", required=True)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--cc", default="cc")
    ap.add_argument("--fact", action="append", default=[])
    a = ap.parse_args()
    tables = json.loads(subprocess.run([a.tables], capture_output=True, text=True, check=True).stdout)
    check_reference(a.root, tables)
    check_grammars(a.root, tables)
    with tempfile.TemporaryDirectory() as work:
        check_markdown(a.root, a.velmor, a.cc, os.path.join(a.root, "include"), a.lib, work)
    check_examples(a.root, a.velmor, a.fact)
    for f in failures:
        print(f, file=sys.stderr)
    print(f"docs: {len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
