#!/usr/bin/env bash
# The standalone program shows its window on a virtual display with the demo instrument loaded:
# the screenshot script finds the window, and the middle of it shows the instrument's colour.
set -euo pipefail
root="$1" build="$2"
shot="$(mktemp --suffix=.png)"
trap 'rm -f "$shot"' EXIT

TESSALINE_BUILD_DIR="$build" TESSALINE_SCREENSHOT_NO_BUILD=1 "$root/scripts/screenshot.sh" "$shot"

size="$(identify -format '%w %h' "$shot")"
read -r width height <<< "$size"
middle="$(identify -format "%[pixel:p{$((width / 2)),$((height / 2))}]" "$shot")"
echo "window ${width} x ${height}, middle ${middle}"
# The demo's panel is 593 x 242 in its colour #2A6F97 (the window adds its title bar and border).
[ "$width" -ge 593 ] && [ "$height" -ge 242 ] || { echo "the window is smaller than the demo's panel" >&2; exit 1; }
case "$middle" in
    "srgb(42,111,151)" | "rgb(42,111,151)" | "#2A6F97"*) ;;
    *) echo "the middle of the window is not the demo's colour" >&2; exit 1 ;;
esac
