#!/usr/bin/env bash
# The install script, into a home folder of the test's own: the plug-in bundles, the demo
# instrument, and the standalone program on the user's path with its icon and a valid desktop
# entry. The installed program, started with a SoundFont bank as its argument (as a file manager
# starts it), shows that bank's first preset: the default panel (593 x 242) rather than the view
# of a window with no instrument (600 x 250).
set -euo pipefail
root="$1" build="$2"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

HOME="$home" XDG_DATA_HOME="" TESSALINE_BUILD_DIR="$build" "$root/scripts/install-plugin.sh"
for installed in .vst3/Tessaline.vst3 .lv2/Tessaline.lv2 .local/share/Tessaline/Instruments/Demo.qse \
    .local/bin/tessaline .local/share/icons/hicolor/256x256/apps/tessaline.png \
    .local/share/applications/tessaline.desktop; do
    [ -e "$home/$installed" ] || { echo "not installed: $installed" >&2; exit 1; }
done
[ -x "$home/.local/bin/tessaline" ] || { echo "the program is not executable" >&2; exit 1; }
desktop-file-validate "$home/.local/share/applications/tessaline.desktop"
grep -q "^Exec=$home/.local/bin/tessaline %f$" "$home/.local/share/applications/tessaline.desktop"

# Started with a bank, in a home with no instrument of its own.
rm -rf "$home/.local/share/Tessaline/Instruments"
cat > "$home/run.sh" << 'RUN'
#!/usr/bin/env bash
set -euo pipefail
home="$1"
HOME="$home" "$home/.local/bin/tessaline" /usr/share/sounds/sf2/TimGM6mb.sf2 > "$home/program.log" 2>&1 &
program=$!
trap 'kill "$program" 2> /dev/null || true; wait "$program" 2> /dev/null || true' EXIT
for _ in $(seq 1 300); do
    window="$(xdotool search --onlyvisible --name '^Tessaline$' 2> /dev/null | head -n 1 || true)"
    if [ -n "$window" ]; then
        width="$(xwininfo -id "$window" | awk '/Width:/ { print $2 }')"
        # The window's border adds a pixel on each side.
        [ "$width" = 595 ] && { echo "the window shows the bank's first preset (width $width)"; exit 0; }
    fi
    sleep 0.1
done
echo "the window never showed an instrument (width ${width:-none})" >&2
exit 1
RUN
chmod +x "$home/run.sh"
xvfb-run -a -n "$((8000 + RANDOM % 1000))" -s "-screen 0 1280x1024x24" "$home/run.sh" "$home"
