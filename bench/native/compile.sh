#!/bin/sh
# Compiles one benchmark helper (bench/native/<name>.cpp) against the static
# libraries of a build tree: compile.sh <build dir> <name> -> <build dir>/bench/<name>
set -eu
build=$(cd "$1" && pwd)
name=$2
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../src" && pwd)
mkdir -p "$build/bench"
c++ -std=c++20 -O2 -pthread -I"$src" -I"$src/.." -I"$build/generated" \
  $(pkg-config --cflags glib-2.0 gio-2.0 libsecret-1) \
  "$here/$name.cpp" -o "$build/bench/$name" \
  "$build/src/libqv_app.a" "$build/src/libqv_shell.a" "$build/context/libqv_context.a" \
  $(pkg-config --libs glib-2.0 gio-2.0 libsecret-1 libcurl libsodium libarchive)
echo "$build/bench/$name"
