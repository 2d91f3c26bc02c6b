#!/usr/bin/env bash
# Sets up, builds and installs the plug-in for the current user with the demo instrument in its
# instrument folder, and renders the demo phrase to demo.wav.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSALINE_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
"$root/scripts/install-plugin.sh"

"$build/bin/qse-render" "$build/demo/Demo.qse" "$build/demo/demo.mid" "$root/demo.wav" --seed 1
echo "demo phrase: $root/demo.wav"
