#!/usr/bin/env bash
# Sets up (scripts/setup-windows.sh) and cross-builds the Windows x64 plug-in into build-windows/:
# the VST3 bundle, the standalone program and the command-line tools, statically linked so that
# they need nothing beside them. Arguments name further targets to build (the test script adds
# the test programs).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSALINE_WINDOWS_BUILD_DIR:-$root/build-windows}"
# The libraries' prefix that setup-windows.sh fills (TESSALINE_WINDOWS_DEPS_DIR may name another
# checkout's, shared read-only): the toolchain file is told the same one.
deps="${TESSALINE_WINDOWS_DEPS_DIR:-$root/build-windows-deps}"
jobs="${TESSALINE_JOBS:-$(nproc)}"

"$root/scripts/setup-windows.sh"

# No LV2, no benchmarks; the tests are configured but built only when asked for, and ctest runs
# them under wine.
wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DTESSALINE_WINDOWS_DEPS="$deps/prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
    -DTESSALINE_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" --parallel "$jobs" --target Tessaline_VST3 Tessaline_Standalone qse-build qse-info qse-render "$@"

artefacts="$build/plugin/Tessaline_artefacts/Release"
echo "VST3:       $artefacts/VST3/Tessaline.vst3 (module: Contents/x86_64-win/Tessaline.vst3)"
echo "standalone: $artefacts/Standalone/Tessaline.exe"
echo "tools:      $build/bin/qse-build.exe, qse-info.exe, qse-render.exe"
