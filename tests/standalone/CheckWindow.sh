#!/usr/bin/env bash
# Checks, on the display it runs on, that a standalone window showing the demo instrument is alive
# as a musician would see it: its meters have fallen from their power-on reading (what the
# reviewed panel picture shows), and a key of its keyboard held down with the mouse lights.
# Usage: CheckWindow.sh WINDOW STILL_SHOT ROOT, with STILL_SHOT a capture of the window once it
# stood still. Prints what it measured; exits 1 when either check fails.
set -euo pipefail
window="$1" still="$2" root="$3"
reference="$root/tests/panel/pictures/panel-demo.png"
work="$(mktemp -d)"
trap 'xdotool mouseup 1 2> /dev/null || true; rm -rf "$work"' EXIT

# The demo's panel is 760 x 420, at the bottom of the window, centred (a title bar above).
read -r width height <<< "$(identify -format '%w %h' "$still")"
border=$(((width - 760) / 2))
top=$((height - 420 - border))
# Regions of the panel: the main pair of meters, and the white key C3 below its black keys.
meters="32x72+$((border + 711))+$((top + 47))"
key="16x50+$((border + 374))+$((top + 356))"
key_x=$((border + 382)) key_y=$((top + 398))

# pixels A B: how many pixels differ by more than 12 % between two pictures of the same size.
pixels() {
    compare -metric AE -fuzz 12% "$1" "$2" null: 2>&1 || true
}

convert "$still" -crop "$meters" +repage "$work/meters.png"
convert "$reference" -crop "32x72+711+47" +repage "$work/meters-reference.png"
fallen="$(pixels "$work/meters.png" "$work/meters-reference.png")"
echo "meters: ${fallen%%.*} of 2304 pixels have changed from the power-on reading"

convert "$still" -crop "$key" +repage "$work/key-up.png"
xdotool mousemove --window "$window" "$key_x" "$key_y" mousedown 1
lit=0
for _ in $(seq 1 50); do
    sleep 0.1
    timeout 20 import -window "$window" "$work/held.png" 2> /dev/null || continue
    convert "$work/held.png" -crop "$key" +repage "$work/key-down.png"
    lit="$(pixels "$work/key-up.png" "$work/key-down.png")"
    [ "${lit%%.*}" -ge 200 ] && break
done
xdotool mouseup 1
echo "key C3 held: ${lit%%.*} of 800 pixels lit"

status=0
# A full reading and a silent one differ in most of the meters' lit segments.
[ "${fallen%%.*}" -ge 400 ] || { echo "the meters never fell: nothing the window does on a timer shows" >&2; status=1; }
[ "${lit%%.*}" -ge 200 ] || { echo "the held key did not light" >&2; status=1; }
exit "$status"
