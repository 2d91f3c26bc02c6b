#!/usr/bin/env bash
# The standalone program shows its window on a virtual display with the demo instrument loaded:
# the screenshot script finds the window and checks that it is alive (its meters fall, a held key
# lights), and the window holds the demo's panel as its reviewed picture shows it.
set -euo pipefail
root="$1" build="$2"
shot="$(mktemp --suffix=.png)"
panel="$(mktemp --suffix=.png)"
trap 'rm -f "$shot" "$panel"' EXIT

TESSALINE_BUILD_DIR="$build" TESSALINE_SCREENSHOT_NO_BUILD=1 TESSALINE_CHECK_WINDOW=1 "$root/scripts/screenshot.sh" "$shot"

size="$(identify -format '%w %h' "$shot")"
read -r width height <<< "$size"
echo "window ${width} x ${height}"
# The demo's panel is 760 x 420; the window adds its title bar above and a border around.
[ "$width" -ge 760 ] && [ "$height" -ge 420 ] || { echo "the window is smaller than the demo's panel" >&2; exit 1; }
border=$(((width - 760) / 2))
top=$((height - 420 - border))

# Pixels of the panel's part of the window that differ from the reviewed picture by more than
# 12 %: the meters, which have fallen by now, and little else (about 1600 of 319200; 2 % may).
convert "$shot" -crop "760x420+${border}+${top}" +repage "$panel"
differing="$(compare -metric AE -fuzz 12% "$panel" "$root/tests/panel/pictures/panel-demo.png" null: 2>&1 || true)"
echo "panel at ${border},${top}: ${differing} pixels differ from tests/panel/pictures/panel-demo.png"
[ "${differing%%.*}" -lt 6384 ] || { echo "the window does not show the demo's panel" >&2; exit 1; }
