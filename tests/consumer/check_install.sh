#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs the
# consumer project against it twice: through CMake's find_package and
# through pkg-config; then builds the velmor program's own sources against
# the installed headers and library alone, and runs it.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
libdir=$(ls -d "$work"/prefix/lib*/ | head -n 1)
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# The installed program finds the installed library by itself.
env -u LD_LIBRARY_PATH "$work/prefix/bin/velmor" --version | grep -q "^velmor "

cmake -S "$source_dir" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -o "$work/pc-consumer" "$source_dir/consumer.c" $(pkg-config --cflags --libs velmor)
"$work/pc-consumer"

# The velmor program uses nothing but the public headers: its sources build
# against the installed ones (the source tree's include/ and src/ are not
# on the path) and it runs on the installed library.
cli_dir=$(cd "$source_dir/../../cli" && pwd)
cmake -S "$source_dir/program" -B "$work/program-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DVELMOR_CLI_DIR="$cli_dir" >/dev/null
cmake --build "$work/program-build" >/dev/null || { cmake --build "$work/program-build" 2>&1 | tail -20; exit 1; }
cp "$work/program-build/velmor" "$work/velmor"
"$work/velmor" --version | grep -q "^velmor "
printf 'Velmor 9.0 Velmor-Language File\nFor-Mode 0,0\n  Response {Hello from the installed library.},Just Text,{},{}\n' >"$work/b.vlf"
test "$("$work/velmor" ask "$work/b.vlf" hi)" = "Hello from the installed library."
"$work/velmor" check --strict "$work/b.vlf"
echo "install: both consumers and the velmor program built and ran"
