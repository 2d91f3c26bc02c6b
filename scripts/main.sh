#!/usr/bin/env bash
# Sets up, builds and installs the plug-in for the current user.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSALINE_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
"$root/scripts/install-plugin.sh"
