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
  ```sh              velmor commands, each run from the repository root, where
                     the docs tell the reader to stand, with build/ standing
                     for the build folder; each must exit 0 and, but for
                     check's count of findings, say nothing on standard
                     error (a chat gets the inputs of its brain's transcript
                     and must show no message of the engine)
  ```sh each-example the same for every brain of docs/examples/, its name in
                     place of 01-hello
A block with file=PATH (relative to docs/) must hold that file's text
exactly (line ends aside), so that a page never shows a stale copy.
"""
import argparse
import json
import os
import re
import shlex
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


def transcript_inputs(brain):
    """The inputs of the transcript beside a brain, as a chat reads them."""
    path = brain[:-4] + ".txt"
    if not os.path.exists(path):
        return ""
    return "".join(line[2:] + "\n" for line in read(path).split("\n") if line.startswith("> "))


def run_command(root, build, velmor, where, line):
    """One velmor command of a sh block, run as the reader runs it."""
    words = shlex.split(line, comments=True)
    if not words:
        return
    if words[0] != "build/velmor":
        fail(where, f"a docs command must start with build/velmor: {line}")
        return

    def built(word):
        # build/... (also after NAME=) names the build folder.
        head, eq, tail = word.rpartition("=")
        return head + eq + (os.path.join(build, tail[6:]) if tail.startswith("build/") else tail)

    cmd = [velmor] + [built(w) for w in words[1:]]
    stdin = ""
    if len(words) > 1 and words[1] == "chat":
        brains = [os.path.join(root, w) for w in words[2:] if w.endswith(".vlf")]
        stdin = (transcript_inputs(brains[0]) if brains else "") + "/quit\n"
    p = subprocess.run(cmd, cwd=root, input=stdin, capture_output=True, text=True, errors="replace", timeout=120)
    said = [l for l in p.stdout.split("\n") if l.startswith("[")] if stdin else []
    # (check alone writes its count of findings to standard error.)
    quiet = not p.stderr or words[1:2] == ["check"]
    if p.returncode != 0 or not quiet or said:
        fail(where, f"`{line}` run from the repository root exited {p.returncode}:\n" + p.stdout + p.stderr)


def check_commands(root, build, velmor, info, body, where):
    examples = sorted(n[:-4] for n in os.listdir(os.path.join(root, "docs", "examples")) if n.endswith(".vlf"))
    for line in body.split("\n"):
        if "each-example" in info.split():
            for name in examples:
                run_command(root, build, velmor, where, line.replace("01-hello", name))
        else:
            run_command(root, build, velmor, where, line)


def check_brain(velmor, where, path, cwd=None):
    code, out = run([velmor, "check", "--strict", path], cwd)
    if code != 0:
        fail(where, "velmor check --strict failed:\n" + out)


def check_transcript(velmor, where, brain, transcript, cwd=None):
    code, out = run([velmor, "test", "--seed", "1", brain, transcript], cwd)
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


def delay_table(text):
    """Delay -> how to write it, from the table whose header is | Delay | Write |."""
    rows, started = {}, False
    for line in text.split("\n"):
        if line.startswith("| Delay | Write |"):
            started = True
        elif started and line.startswith("|"):
            cells = [c.strip() for c in line.strip("|").split("|")]
            if len(cells) == 2 and cells[1].startswith("`"):
                rows[cells[0]] = cells[1].strip("`")
        elif started:
            break
    return rows


def check_volition_delays(root, velmor, work):
    """The README, the tutorial and velmor check's advice write a delay the same way."""
    readme = delay_table(read(os.path.join(root, "README.md")))
    tutorial = delay_table(read(os.path.join(root, "docs", "tutorial.md")))
    if not readme or readme != tutorial:
        fail("README.md", f"the volition delay table differs from the tutorial's: {readme} against {tutorial}")
    brain = write_brain(work, "delay.vlf", "Velmor 9.0 Velmor-Language File\nFor-Mode 0,0\n"
                        "  Response {Hm?},Just Text,{},{}\nFor-Mode 0,0\n  Fragment Volition,0,0, {soon}, {}, {}\n"
                        "  Response {Still there?},Just Text,{},{}\n")
    _, out = run([velmor, "check", brain])
    for delay, words in (("1 minute", "one minute"), ("1 hour", "an hour"), ("1 day", "a day")):
        if not re.search(f"for {words}(?: write)? {re.escape(readme.get(delay, '?'))}\\b", out):
            fail("velmor check", f"its advice for a Volition delay does not write {delay} as the README does "
                                 f"({readme.get(delay)}):\n{out}")


def check_markdown(root, build, velmor, cc, include, lib, work):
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
            elif kind[0] == "sh":
                check_commands(root, build, velmor, info, body, where)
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


def check_examples(root):
    # Each example is run by the tutorial's each-example commands, as the
    # reader runs it; here: that there is such a block, and a transcript
    # for every example.
    if not any("each-example" in info.split() for info, _, _ in fenced_blocks(read(os.path.join(root, "docs", "tutorial.md")))):
        fail("docs/tutorial.md", "no ```sh each-example block: the examples would go unchecked")
    folder = os.path.join(root, "docs", "examples")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".vlf") and not os.path.exists(os.path.join(folder, name[:-4] + ".txt")):
            fail(os.path.join(folder, name), "has no transcript beside it")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--velmor", required=True)
    ap.add_argument("--tables", required=True)
    ap.add_argument("--lib", required=True)
    ap.add_argument("--build", required=True, help="the build folder, which build/ in docs commands stands for")
    ap.add_argument("--cc", default="cc")
    a = ap.parse_args()
    tables = json.loads(subprocess.run([a.tables], capture_output=True, text=True, check=True).stdout)
    check_reference(a.root, tables)
    check_grammars(a.root, tables)
    with tempfile.TemporaryDirectory() as work:
        check_markdown(a.root, a.build, a.velmor, a.cc, os.path.join(a.root, "include"), a.lib, work)
        check_volition_delays(a.root, a.velmor, work)
    check_examples(a.root)
    for f in failures:
        print(f, file=sys.stderr)
    print(f"docs: {len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
