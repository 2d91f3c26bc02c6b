#!/usr/bin/env bash
# Copies the built VST3 and LV2 bundles into the user's plug-in folders, puts the demo
# instrument into the instrument folder beside each bundle, and says where everything went.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESSALINE_BUILD_DIR:-$root/build}"
artefacts="$build/plugin/Tessaline_artefacts/Release"

install_bundle() {
    local bundle="$1" destination="$2"
    mkdir -p "$destination/Tessaline.instruments"
    rm -rf "$destination/$(basename "$bundle")"
    cp -R "$bundle" "$destination/"
    cp "$build/demo/Demo.qse" "$destination/Tessaline.instruments/"
    echo "installed $destination/$(basename "$bundle") with $destination/Tessaline.instruments/Demo.qse"
}

install_bundle "$artefacts/VST3/Tessaline.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Tessaline.lv2" "$HOME/.lv2"
echo "standalone: $artefacts/Standalone/Tessaline"
