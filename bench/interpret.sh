#!/bin/sh
# Compares the `interpret` command on a trivial Python program with starting
# python3 directly on it.   bench/interpret.sh [build dir] [runs]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-50}
timing=$("$here/native/compile.sh" "$build" interpret_timing)
"$timing" "$runs"
