#!/usr/bin/env bash
# Formats every C++ file in the repository with the root .clang-format; with --check, changes
# nothing and fails when a file is not formatted (what CI runs).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

mode=(-i)
if [ "${1:-}" = "--check" ]; then
    mode=(--dry-run -Werror)
fi
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --style=file "${mode[@]}"
[ "${1:-}" = "--check" ] && echo "format: every C++ file is formatted"
exit 0
