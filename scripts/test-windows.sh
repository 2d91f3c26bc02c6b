#!/usr/bin/env bash
# Builds the Windows x64 plug-in, tools and tests (scripts/build-windows.sh) and runs the tests
# under wine: with no display, the engine's tests, the panel's picture decoder tests (libpng,
# libjpeg and giflib as the Windows build links them), then the Windows host test, which loads the
# VST3 from inside its bundle in a non-ASCII folder, lists and plays instruments that the Windows
# qse-build made beside it, and restores a saved state into a second instance; on a virtual
# display, the window test (the framework's repaints, and the module's repaint pump); last, it
# starts the standalone program on a virtual display under a window manager with the demo
# instrument beside it, checks that its window is alive (the meters fall, a held key lights) and
# saves a screenshot of it (build-windows/standalone-windows.png). The wine prefix lives in the
# build folder (made on the first run). Exits non-zero if anything fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSALINE_WINDOWS_BUILD_DIR:-$root/build-windows}"

"$root/scripts/build-windows.sh" tests-windows

wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to install .NET or Gecko into a new prefix
unset DISPLAY   # the tests that open windows bring a display of their own

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== creating the wine prefix $WINEPREFIX"
    # A 64-bit-only wine complains about the 32-bit half of the new prefix; it works regardless.
    "$wine" wineboot --init > /dev/null 2>&1 || true
fi

summary=()
status=0

# run NAME FOLDER [--display] PROGRAM [ARGS...]: runs a Windows program from FOLDER (test paths
# that start at the build machine's root land on wine's drive for it), with --display on a
# virtual X server of the scripts' own range (8000 up), keeps its output, notes the result.
run() {
    local name="$1" folder="$2"
    shift 2
    local launcher=()
    if [ "$1" = "--display" ]; then
        shift
        launcher=(xvfb-run -a -n "$((8000 + RANDOM % 1000))" -s "-screen 0 1280x1024x24")
    fi
    local log
    log="$build/test-$(printf '%s' "$name" | tr -cs 'A-Za-z0-9' '-' | sed 's/-*$//').log"
    echo "== $name"
    local code=0
    (cd "$folder" && timeout 900 "${launcher[@]}" "$wine" "$@") > "$log" 2>&1 || code=$?
    grep -E '^\[  FAILED  \]|Failure' "$log" | head -n 40 || true
    local counts
    counts="$(grep -E '^\[  PASSED  \]|^\[  FAILED  \] [0-9]+ tests?,|^\[  SKIPPED \] [0-9]+ tests?,' "$log" | tr '\n' ' ' || true)"
    if [ "$code" -eq 0 ]; then
        summary+=("PASS  $name ${counts}")
    else
        summary+=("FAIL  $name (exit $code) ${counts} - see $log")
        status=1
    fi
}

run "engine tests" "$build/tests/engine" "$build/tests/engine/engine_tests.exe"
run "Windows picture tests" "$build/tests/windows" "$build/tests/windows/windows_picture_tests.exe"
run "Windows host test" "$build/tests/windows" \
    "$build/tests/windows/windows_host_tests_artefacts/Release/windows_host_tests.exe"
# The wine server that the tests before started with no display would take the window test in,
# and its windows would have nowhere to go: it is ended first, and again after.
wineserver="${wine%64}server"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
"$wineserver" -k 2> /dev/null || true
"$wineserver" -w 2> /dev/null || true
run "Windows window test" "$build/tests/windows" --display \
    "$build/tests/windows/windows_window_tests_artefacts/Release/windows_window_tests.exe"
"$wineserver" -k 2> /dev/null || true
"$wineserver" -w 2> /dev/null || true
for tool in qse-build qse-info qse-render; do
    run "$tool --help" "$build/bin" "$build/bin/$tool.exe" --help
done

# The standalone program's window, on a virtual display, with the demo instrument beside it.
echo "== Windows standalone window"
shot="$build/standalone-windows.png"
log="$build/test-Windows-standalone-window.log"
if TESSALINE_CHECK_WINDOW=1 "$root/scripts/screenshot-windows.sh" "$shot" > "$log" 2>&1; then
    summary+=("PASS  Windows standalone window: $(grep -E '^(meters|key)' "$log" | tr '\n' ';' | sed 's/;$//'); screenshot $shot $(identify -format '%w x %h' "$shot")")
else
    grep -E '^(meters|key)|never|did not' "$log" || true
    summary+=("FAIL  Windows standalone window - see $log")
    status=1
fi

echo
echo "== Windows tests under wine"
printf '%s\n' "${summary[@]}"
if [ "$status" -eq 0 ]; then
    echo "all Windows tests passed"
else
    echo "Windows tests FAILED"
fi
exit "$status"
