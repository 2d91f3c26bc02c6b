#!/usr/bin/env bash
# Copies the built VST3 and LV2 bundles into the user's plug-in folders (bundles only: an LV2
# host takes every folder in ~/.lv2 for a bundle), puts the demo instrument into the instrument
# folder that every format shares, installs the standalone program with its icon and desktop
# entry, then says where everything went.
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

# The standalone program, installed like a program: on the user's path (~/.local/bin, which
# Debian's profile puts on the path once it exists), with its icon and a desktop entry, so that
# it appears in the desktop's menu and opens the files it is given or has dropped on it.
bin_home="$HOME/.local/bin"
applications="$data_home/applications"
icons="$data_home/icons/hicolor/256x256/apps"
mkdir -p "$bin_home" "$applications" "$icons"
install -m 755 "$artefacts/Standalone/Tessaline" "$bin_home/tessaline"
install -m 644 "$root/resources/icons/Tessaline.png" "$icons/tessaline.png"
cat > "$applications/tessaline.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Tessaline
GenericName=Sampler
Comment=Plays multisampled instruments, SFZ files and SoundFont banks
Exec=$bin_home/tessaline %f
Icon=tessaline
Terminal=false
Categories=AudioVideo;Audio;Midi;Music;
Keywords=sampler;instrument;sfz;soundfont;
DESKTOP
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$applications/tessaline.desktop"
fi
echo "standalone: $bin_home/tessaline, in the desktop's menu as Tessaline ($applications/tessaline.desktop)"
case ":$PATH:" in
    *":$bin_home:"*) ;;
    *) echo "note: $bin_home is not on your PATH yet; a new login puts it there (or add it yourself)" ;;
esac
