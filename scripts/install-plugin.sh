#!/usr/bin/env bash
# Copies the built VST3 and LV2 bundles into the user's plug-in folders (bundles only: an LV2
# host takes every folder in ~/.lv2 for a bundle) and puts the demo instrument into the
# instrument folder that every format shares, then says where everything went.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSALINE_BUILD_DIR:-$root/build}"
artefacts="$build/plugin/Tessaline_artefacts/Release"

# The XDG rules: a relative value is no folder.
data_home="${XDG_DATA_HOME:-}"
[[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
instruments="$data_home/Tessaline/Instruments"

install_bundle() {
    local bundle="$1" destination="$2"
    mkdir -p "$destination"
    rm -rf "$destination/$(basename "$bundle")"
    cp -R "$bundle" "$destination/"
    echo "installed $destination/$(basename "$bundle")"
    if [ -d "$destination/Tessaline.instruments" ]; then
        echo "note: $destination/Tessaline.instruments is left from an older install; the plug-in" \
             "there uses it before $instruments (move its instruments and remove it to share one folder)"
    fi
}

install_bundle "$artefacts/VST3/Tessaline.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Tessaline.lv2" "$HOME/.lv2"
mkdir -p "$instruments"
cp "$build/demo/Demo.qse" "$instruments/"
echo "instruments: $instruments (with Demo.qse), shared by both formats and the standalone program"
echo "standalone: $artefacts/Standalone/Tessaline"
