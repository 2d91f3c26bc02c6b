#!/usr/bin/env bash
# Installs what the Windows x64 cross build needs, from Debian's packages only: mingw-w64 (posix
# threads), zlib for mingw, wine64 to run the results. Debian's JUCE takes libjpeg and libpng from
# the system, the panel decodes GIF pictures with giflib, and qse-build decodes SoundFont 3 samples
# with libvorbisfile; Debian packages none of them for mingw, so libjpeg, libpng, giflib, libogg and
# libvorbis are built here as static libraries from Debian's own source packages into
# build-windows-deps/prefix. Safe to run again: packages already present and libraries already
# built are left alone (a prefix that lacks one of the libraries is built again whole).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="${TESSALINE_WINDOWS_DEPS_DIR:-$root/build-windows-deps}"
prefix="$deps/prefix"
mirror="${TESSALINE_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
jobs="${TESSALINE_JOBS:-$(nproc)}"

"$root/scripts/setup.sh"

packages=(
    mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
    wine64 xvfb xauth dpkg-dev
    libgtest-dev
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "setup-windows: installing ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
else
    echo "setup-windows: all packages present"
fi

libraries=(libjpeg.a libpng16.a libgif.a libogg.a libvorbis.a libvorbisfile.a)
built=1
for library in "${libraries[@]}"; do
    [ -f "$prefix/lib/$library" ] || built=0
done
if [ -f "$prefix/.complete" ] && [ "$built" -eq 1 ]; then
    echo "setup-windows: libjpeg, libpng, giflib, libogg and libvorbis for mingw present in $prefix"
    exit 0
fi

toolchain="$root/cmake/mingw-w64-x86_64.cmake"
started=$(date +%s)
rm -rf "$prefix" "$deps/src" "$deps/build"
mkdir -p "$deps/src" "$deps/build" "$prefix"

# A private apt configuration that knows only Debian's source indexes: the system's sources and
# its package lists stay as they are.
apt_dir="$deps/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
cat > "$apt_dir/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm-updates main
EOF
cat > "$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "$(id -un)";
EOF
export APT_CONFIG="$apt_dir/apt.conf"
apt-get update -q
(cd "$deps/src" && apt-get source -q libjpeg-turbo libpng1.6 giflib libogg libvorbis)

source_of() {
    find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
}
jpeg_src="$(source_of libjpeg-turbo)"
png_src="$(source_of libpng1.6)"
gif_src="$(source_of giflib)"
ogg_src="$(source_of libogg)"
vorbis_src="$(source_of libvorbis)"
[ -n "$jpeg_src" ] && [ -n "$png_src" ] && [ -n "$gif_src" ] && [ -n "$ogg_src" ] && [ -n "$vorbis_src" ] \
    || { echo "setup-windows: source packages not unpacked" >&2; exit 1; }

common=(-G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTESSALINE_WINDOWS_DEPS="$prefix"
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include")

# No SIMD: it would need nasm, and the plug-in decodes one small panel picture at most.
cmake -S "$jpeg_src" -B "$deps/build/jpeg" "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF > /dev/null
cmake --build "$deps/build/jpeg" --parallel "$jobs" --target install > /dev/null
# JUCE's loader defines JPEG_INTERNALS, which needs the private header beside the public ones.
cp "$jpeg_src/jpegint.h" "$prefix/include/"
# windows.h has declared ::boolean before JUCE includes jpeglib.h inside its own namespace, so the
# library's Windows branch skips the typedef there: give the namespace the same type.
cat >> "$prefix/include/jconfig.h" <<'EOF'

#if defined(__cplusplus) && defined(__RPCNDR_H__)
typedef ::boolean boolean;
#endif
EOF

cmake -S "$png_src" -B "$deps/build/png" "${common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF > /dev/null
cmake --build "$deps/build/png" --parallel "$jobs" --target install > /dev/null

# giflib has a plain Makefile and no cross-compiling support: its own rule for the static library,
# with the cross compiler and archiver, builds the library sources the Makefile lists (none of its
# programs), in the unpacked source folder.
make -C "$gif_src" -j "$jobs" libgif.a CC=x86_64-w64-mingw32-gcc AR=x86_64-w64-mingw32-ar \
    CFLAGS="-std=gnu99 -Wall -Wno-format-truncation -O2" > /dev/null
install -m 644 "$gif_src/libgif.a" "$prefix/lib/"
install -m 644 "$gif_src/gif_lib.h" "$prefix/include/"

# libvorbis finds libogg in the prefix through the toolchain's search root.
cmake -S "$ogg_src" -B "$deps/build/ogg" "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DINSTALL_DOCS=OFF > /dev/null
cmake --build "$deps/build/ogg" --parallel "$jobs" --target install > /dev/null
cmake -S "$vorbis_src" -B "$deps/build/vorbis" "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    > /dev/null
cmake --build "$deps/build/vorbis" --parallel "$jobs" --target install > /dev/null

for library in "${libraries[@]}"; do
    [ -f "$prefix/lib/$library" ] || { echo "setup-windows: $library was not built" >&2; exit 1; }
done
echo "$(basename "$jpeg_src") $(basename "$png_src") $(basename "$gif_src") $(basename "$ogg_src") $(basename "$vorbis_src")" \
    > "$prefix/.complete"
echo "setup-windows: built $(cat "$prefix/.complete") for mingw in $(( $(date +%s) - started )) s"
