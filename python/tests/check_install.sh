#!/usr/bin/env bash
# Installs the wheel the build made (build/python/velmor-*.whl, the library
# inside) as a user would: into a fresh virtual environment that sees
# nothing of the system's packages, offline (no index: nothing can be
# downloaded), and for the system's interpreter into a folder of its own.
# Then runs the README's Python example with each and the chat example in
# the venv, with no VELMOR_LIBRARY and no source folder on the path, and
# checks that the library came from the installed package.
# Usage: check_install.sh PYTHON WHEEL_DIR SOURCE_DIR
set -euo pipefail
python=$1
wheel_dir=$2
source_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset VELMOR_LIBRARY PYTHONPATH PIP_FIND_LINKS PIP_INDEX_URL PIP_EXTRA_INDEX_URL PIP_NO_INDEX

wheels=("$wheel_dir"/velmor-*.whl)
if [ ${#wheels[@]} -ne 1 ] || [ ! -f "${wheels[0]}" ]; then
  echo "expected one wheel in $wheel_dir, found: ${wheels[*]} (make python-wheel builds it)" >&2
  exit 1
fi
wheel=${wheels[0]}
platform=$("$python" -c 'import sysconfig; print(sysconfig.get_platform().replace("-", "_").replace(".", "_"))')
case "$(basename "$wheel")" in
  velmor-*-py3-none-"$platform".whl) ;;
  *) echo "the wheel $(basename "$wheel") is not tagged py3-none-$platform" >&2; exit 1 ;;
esac
"$python" -c 'import sys, zipfile; sys.exit("velmor/libvelmor.so" not in zipfile.ZipFile(sys.argv[1]).namelist())' "$wheel" ||
  { echo "the wheel holds no velmor/libvelmor.so" >&2; exit 1; }

"$python" -m venv "$work/venv"
"$work/venv/bin/python" -c 'import sys; assert sys.prefix != sys.base_prefix' # a venv, of its own
if "$work/venv/bin/python" -c 'import velmor' 2>/dev/null; then
  echo "the fresh venv already finds a velmor package" >&2; exit 1
fi
"$work/venv/bin/pip" install --quiet --no-index --disable-pip-version-check "$wheel"

# The example as the README shows it, run from a copy of the repository's
# layout, where its relative paths hold.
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
grep -q "A penguin is a bird" <<<"$out"  # the demo's common sense, from its own folder
test -s wren.vlf

# The system's interpreter: Debian's refuses installs into its own site
# packages without --break-system-packages, so the wheel is installed into
# a folder of its own and put on the path.
"$python" -m pip install --quiet --no-index --disable-pip-version-check --target "$work/site" "$wheel" 2>/dev/null
rm -f wren.vlf
out=$(PYTHONPATH="$work/site" "$python" -X faulthandler example.py)
grep -q "Nice to meet you, Ann!" <<<"$out"
test -s wren.vlf
where=$(PYTHONPATH="$work/site" "$python" -c 'import velmor; print(velmor.library_path())')
case "$where" in
  "$work/site/"*) ;;
  *) echo "the package installed with --target loaded the library from $where" >&2; exit 1 ;;
esac

# From a folder with no demo in it: the demo finds its database itself.
cd "$work"
chat=$(printf 'my name is Ann\nwhat is my name?\nwhat is a penguin?\n/facts\n/quit\n' | "$work/venv/bin/python" "$source_dir/examples/python/chat.py")
printf '%s\n' "$chat"
grep -q "brain> Your name is Ann." <<<"$chat"
grep -q "brain> A penguin is a bird" <<<"$chat"
grep -q "NAME = Ann" <<<"$chat"
echo "install: $(basename "$wheel") installed offline into a fresh venv and for the system interpreter; the README example and chat.py ran"
