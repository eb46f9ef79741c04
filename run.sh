#!/bin/sh
# Installs what is missing, builds the program and runs an example deck.
set -e
cd "$(dirname "$0")"
sh scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target kov2d
deck=${1:-examples/dipole.kov}
out=build/$(basename "$deck" .kov).lst
# The program asks for the input deck and the output listing on the console.
printf '%s\n%s\n\n' "$deck" "$out" | ./build/release/kov2d
echo
echo "Listing written to $out:"
echo
cat "$out"
