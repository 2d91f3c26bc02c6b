#!/usr/bin/env bash
# Runs the Windows standalone program (from scripts/build-windows.sh) under wine on a virtual X
# server with a window manager (openbox), as a user's desktop would, with the demo instrument in
# the folder beside it, and saves a screenshot of its window once the instrument's panel shows:
# docs/screenshots/standalone-windows.png, or the path given. TESSALINE_CHECK_WINDOW=1 also
# checks that the window is alive (tests/standalone/CheckWindow.sh: the meters fall, a held key
# lights). The demo instrument is the Linux build's (instrument files are the same everywhere):
# it is built first when missing. The program runs in a wine prefix of its own
# (build-windows/wine-screenshot, made on the first run) with no settings of Tessaline's, so it
# looks in the folder beside it: the tests' prefix remembers the folders they used.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSALINE_BUILD_DIR:-$root/build}"
windows="${TESSALINE_WINDOWS_BUILD_DIR:-$root/build-windows}"
output="$(realpath -m "${1:-$root/docs/screenshots/standalone-windows.png}")"
program="$windows/plugin/Tessaline_artefacts/Release/Standalone/Tessaline.exe"

[ -f "$program" ] || "$root/scripts/build-windows.sh"
if [ ! -f "$build/demo/Demo.qse" ]; then
    [ -f "$build/build.ninja" ] || "$root/scripts/build.sh"
    cmake --build "$build" --target demo
fi

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
export WINEPREFIX="$windows/wine-screenshot"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver="${wine%64}server"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
export WINESERVER="$wineserver"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init > /dev/null 2>&1 || true
fi
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Tessaline
# A wine server still running from the prefix's making, which had no display, would take the
# program in, and its windows would have nowhere to go: end it first.
"$wineserver" -k 2> /dev/null || true
"$wineserver" -w 2> /dev/null || true

# The program beside its instrument folder, where it looks by default.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/"
mkdir -p "$work/Tessaline.instruments" "$(dirname "$output")"
cp "$build/demo/Demo.qse" "$work/Tessaline.instruments/"

cat > "$work/capture.sh" <<'CAPTURE'
#!/usr/bin/env bash
# On the virtual display: start the program under wine, find its window, wait until what it shows
# has stood still for a second and a half (the instrument loaded, no overlay turning), save it.
set -euo pipefail
work="$1" output="$2" wine="$3" root="$4"
# The window manager first, so the program's windows are managed from the start.
openbox --sm-disable > "$work/openbox.log" 2>&1 &
manager=$!
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && break
    sleep 0.1
done
(cd "$work" && exec "$wine" "$work/Tessaline.exe") > "$work/program.log" 2>&1 &
program=$!
stop() {
    "$WINESERVER" -k 2> /dev/null || true
    kill "$program" "$manager" 2> /dev/null || true
    wait "$program" "$manager" 2> /dev/null || true
}
trap stop EXIT

# The program's window on the screen: wine may make and drop windows of the same name first,
# which never show (and import would wait for one of those for ever).
shown_window() {
    local candidate
    for candidate in $(xwininfo -root -tree 2> /dev/null | awk '/"Tessaline": \(/ { print $1 }'); do
        if xwininfo -id "$candidate" 2> /dev/null | grep -q "IsViewable"; then
            echo "$candidate"
            return
        fi
    done
}

# Wine starts slowly the first time in a prefix: up to two minutes for the window.
window=""
for _ in $(seq 1 1200); do
    window="$(shown_window)"
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "screenshot: the program showed no window" >&2; cat "$work/program.log" >&2; exit 1; }

previous="" still=0
for _ in $(seq 1 240); do
    sleep 0.5
    window="$(shown_window)"
    [ -n "$window" ] || continue
    timeout 20 import -window "$window" "$work/shot.png" 2> /dev/null || continue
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
xvfb-run -a -n "$((8000 + RANDOM % 1000))" -s "-screen 0 1280x1024x24" "$work/capture.sh" "$work" "$output" "$wine" "$root"
echo "screenshot: $output ($(identify -format '%w x %h' "$output"))"
