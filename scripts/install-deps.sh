#!/bin/sh
# Installs what a fresh Debian machine lacks to build and test the program.
set -e
need=""
command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
# OpenBLAS is loaded by the program at run time (libopenblas.so.0), not
# linked: the runtime library is what it needs.
ldconfig -p 2>/dev/null | grep -q 'libopenblas\.so\.0 ' || [ -e /usr/lib/x86_64-linux-gnu/libopenblas.so.0 ] || need="$need libopenblas0"
[ -e /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
[ -e /usr/include/benchmark/benchmark.h ] || need="$need libbenchmark-dev"
[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $need
else
  echo "Missing packages. Run as root:"
  echo "  apt-get install -y$need"
  exit 1
fi
