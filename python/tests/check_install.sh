#!/usr/bin/env bash
# Installs the velmor package, with the library copied in, into a fresh
# virtual environment (with the system's site packages, offline: nothing is
# downloaded) and for the system's interpreter, then runs the README's
# Python example with each and the chat example in the venv, with no
# VELMOR_LIBRARY and no source folder on the path.
# Usage: check_install.sh PYTHON LIBRARY SOURCE_DIR
set -euo pipefail
python=$1
library=$2
source_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset VELMOR_LIBRARY PYTHONPATH PIP_FIND_LINKS PIP_INDEX_URL PIP_EXTRA_INDEX_URL

# A clean copy of the package, so the build leaves nothing in the sources.
mkdir -p "$work/src"
cp -r "$source_dir/python/pyproject.toml" "$source_dir/python/README.md" "$source_dir/python/velmor" "$work/src/"
rm -rf "$work/src/velmor/__pycache__" "$work/src/velmor"/libvelmor.so*
cp -L "$library" "$work/src/velmor/libvelmor.so"

"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-build-isolation --no-index "$work/src"

# The example as the README shows it, run where its relative paths hold.
mkdir -p "$work/run/examples"
cp -r "$source_dir/examples/demo" "$work/run/examples/"
"$python" - "$source_dir/README.md" "$work/run/example.py" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = text.split("\n## Python\n", 1)[1]
code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
open(sys.argv[2], "w", encoding="utf-8").write(code)
PY
cd "$work/run"
out=$("$work/venv/bin/python" -X faulthandler example.py)
printf '%s\n' "$out"
where=$("$work/venv/bin/python" -c 'import velmor; print(velmor.library_path())')
case "$where" in
  "$work/venv/"*) ;;
  *) echo "the installed package loaded the library from $where, not from itself" >&2; exit 1 ;;
esac
grep -q "Nice to meet you, Ann!" <<<"$out"
test -s wren.vlf

# Outside a virtual environment: Debian's interpreter refuses installs into
# its own site packages without --break-system-packages, so the system-wide
# layout is installed into a folder of its own and put on the path.
"$python" -m pip install --quiet --no-build-isolation --no-index --target "$work/site" "$work/src" 2>/dev/null
rm -f wren.vlf
out=$(PYTHONPATH="$work/site" "$python" -X faulthandler example.py)
grep -q "Nice to meet you, Ann!" <<<"$out"
test -s wren.vlf
where=$(PYTHONPATH="$work/site" "$python" -c 'import velmor; print(velmor.library_path())')
case "$where" in
  "$work/site/"*) ;;
  *) echo "the package installed with --target loaded the library from $where" >&2; exit 1 ;;
esac

chat=$(printf 'my name is Ann\nwhat is my name?\n/facts\n/quit\n' | "$work/venv/bin/python" "$source_dir/examples/python/chat.py")
printf '%s\n' "$chat"
grep -q "brain> Your name is Ann." <<<"$chat"
grep -q "NAME = Ann" <<<"$chat"
echo "install: the package installed offline into a fresh venv and for the system interpreter; the README example and chat.py ran"
