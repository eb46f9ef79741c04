#!/bin/sh
# Installs what is missing, builds the program and runs every test, both in
# an optimised build and under AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
cd "$(dirname "$0")"
sh scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 4)
# The tests run side by side, one per core: let each factorise on one BLAS
# thread instead of every test spinning up a thread per core.
export OPENBLAS_NUM_THREADS=1
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$jobs")
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOV_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs")
