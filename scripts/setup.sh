#!/usr/bin/env bash
# Installs every Debian package the project builds and tests with. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    juce-modules-source lv2-dev libcli11-dev libxsimd-dev clang-format
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    python3 hyperfine fluidsynth timgm6mb-soundfont fluid-soundfont-gm fluidr3mono-gm-soundfont musescore-general-soundfont-small
    libvorbis-dev time
    # qse-build's JSON descriptions are parsed with nlohmann-json (header-only).
    nlohmann-json3-dev
    # The window's tests: a private X server, the font their pictures are drawn with, and the
    # screenshot of the standalone program (xvfb-run, ImageMagick's import, xwininfo), whose
    # window is driven with the mouse (xdotool), under a window manager for the Windows build's.
    xvfb xauth fonts-dejavu-core imagemagick x11-utils xdotool openbox
    # The standalone program's desktop entry is checked as the desktop reads it.
    desktop-file-utils
    # The panel's picture decoders.
    libpng-dev libjpeg-dev libgif-dev
    # The host test reads the screen back and moves the pointer (Xlib, XTEST).
    libx11-dev libxtst-dev
    # The LV2 bundle is checked as lilv reads it (lv2ls, lv2info).
    lilv-utils
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

echo "setup: installing ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
