#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSALINE_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
# The SoundFont importer judged on four whole banks against FluidSynth.
python3 "$root/bench/bank_comparison.py" --build "$build" --check
"$root/scripts/sanitize.sh"
"$root/scripts/test-windows.sh"
