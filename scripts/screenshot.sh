#!/usr/bin/env bash
# Runs the standalone program on a virtual X server (xvfb-run) with the demo instrument in its
# instrument folder and saves a screenshot of its window once the instrument shows:
# docs/screenshots/standalone.png, or the path given. TESSALINE_SCREENSHOT_NO_BUILD=1 takes the
# build as it is (the test that runs this script does); TESSALINE_CHECK_WINDOW=1 then also
# checks that the window is alive (tests/standalone/CheckWindow.sh: the meters fall, a held key
# lights).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSALINE_BUILD_DIR:-$root/build}"
output="$(realpath -m "${1:-$root/docs/screenshots/standalone.png}")"

if [ "${TESSALINE_SCREENSHOT_NO_BUILD:-0}" != 1 ]; then
    [ -f "$build/build.ninja" ] || "$root/scripts/build.sh"
    cmake --build "$build" --target Tessaline_Standalone demo
fi

# A folder of its own: the program beside its instrument folder (where it looks by default) and a
# home folder, so no settings of the user's take part.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$build/plugin/Tessaline_artefacts/Release/Standalone/Tessaline" "$work/"
mkdir -p "$work/Tessaline.instruments" "$work/home" "$(dirname "$output")"
cp "$build/demo/Demo.qse" "$work/Tessaline.instruments/"

cat > "$work/capture.sh" <<'CAPTURE'
#!/usr/bin/env bash
# On the virtual display: start the program, find its window, wait until what it shows has stood
# still for a second and a half (the instrument loaded, no overlay turning), save it.
set -euo pipefail
work="$1" output="$2" root="$3"
"$work/Tessaline" > "$work/program.log" 2>&1 &
program=$!
trap 'kill "$program" 2> /dev/null || true; wait "$program" 2> /dev/null || true' EXIT

window=""
for _ in $(seq 1 300); do
    window="$(xwininfo -root -tree 2> /dev/null | awk '/"Tessaline": \("Tessaline"/ { print $1; exit }')"
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "screenshot: the program showed no window" >&2; exit 1; }

previous="" still=0
for _ in $(seq 1 120); do
    sleep 0.5
    import -window "$window" "$work/shot.png"
    current="$(md5sum < "$work/shot.png")"
    if [ "$current" = "$previous" ]; then still=$((still + 1)); else still=0; fi
    previous="$current"
    [ "$still" -ge 3 ] && break
done
[ "$still" -ge 3 ] || { echo "screenshot: the window never stood still" >&2; exit 1; }
cp "$work/shot.png" "$output"
if [ "${TESSALINE_CHECK_WINDOW:-0}" = 1 ]; then
    "$root/tests/standalone/CheckWindow.sh" "$window" "$work/shot.png" "$root"
fi
CAPTURE
chmod +x "$work/capture.sh"

# A display number of the scripts' own range, away from a desktop's and the test programs' (7000 up).
HOME="$work/home" xvfb-run -a -n "$((8000 + RANDOM % 1000))" -s "-screen 0 1280x1024x24" "$work/capture.sh" "$work" "$output" "$root"
echo "screenshot: $output"
