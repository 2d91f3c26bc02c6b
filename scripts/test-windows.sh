#!/usr/bin/env bash
# Builds the Windows x64 plug-in, tools and tests (scripts/build-windows.sh) and runs the tests
# under wine, with no display: the engine's tests, then the Windows host test, which loads the
# VST3 from inside its bundle in a non-ASCII folder, lists and plays instruments that the Windows
# qse-build made beside it, and restores a saved state into a second instance; last, it starts the
# standalone program on a virtual display with the demo instrument beside it and saves a
# screenshot of its window (build-windows/standalone-windows.png). The wine prefix lives in the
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
unset DISPLAY   # the tests open no window; the screenshot brings a display of its own

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== creating the wine prefix $WINEPREFIX"
    # A 64-bit-only wine complains about the 32-bit half of the new prefix; it works regardless.
    "$wine" wineboot --init > /dev/null 2>&1 || true
fi

summary=()
status=0

# run NAME FOLDER PROGRAM [ARGS...]: runs a Windows program from FOLDER (test paths that start
# at the build machine's root land on wine's drive for it), keeps its output, notes the result.
run() {
    local name="$1" folder="$2"
    shift 2
    local log
    log="$build/test-$(printf '%s' "$name" | tr -cs 'A-Za-z0-9' '-' | sed 's/-*$//').log"
    echo "== $name"
    local code=0
    (cd "$folder" && timeout 900 "$wine" "$@") > "$log" 2>&1 || code=$?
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
run "Windows host test" "$build/tests/windows" \
    "$build/tests/windows/windows_host_tests_artefacts/Release/windows_host_tests.exe"
for tool in qse-build qse-info qse-render; do
    run "$tool --help" "$build/bin" "$build/bin/$tool.exe" --help
done

# The standalone program's window, on a virtual display, with the demo instrument beside it.
echo "== Windows standalone screenshot"
shot="$build/standalone-windows.png"
if "$root/scripts/screenshot-windows.sh" "$shot" > "$build/test-Windows-standalone-screenshot.log" 2>&1; then
    summary+=("PASS  Windows standalone screenshot: $shot $(identify -format '%w x %h' "$shot")")
else
    summary+=("FAIL  Windows standalone screenshot - see $build/test-Windows-standalone-screenshot.log")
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
