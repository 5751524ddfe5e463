#!/usr/bin/env bash
# Builds the Debian package as Debian would: a Release build with Debian's
# hardening flags (dpkg-buildflags, BIND_NOW included), installed into a
# staging folder, stripped, with the manual page, README and changelog
# compressed and the machine-readable copyright file.
#   packaging/build_deb.sh [BUILD_DIR]        (default: build/deb)
# Writes BUILD_DIR/morvane_VERSION_ARCH.deb. Needs dpkg-dev.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/deb}")
version=$(sed -n 's/^project(MORVANE VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" --parallel

stage="$build/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --strip >/dev/null
strip --remove-section=.comment --remove-section=.note "$stage/usr/bin/morvane"
doc="$stage/usr/share/doc/morvane"
gzip -9n "$stage/usr/share/man/man1/morvane.1" "$doc/README.md"
install -m 644 "$root/packaging/copyright" "$doc/copyright"
gzip -9n <"$root/packaging/changelog" >"$doc/changelog.gz"
chmod 644 "$doc/changelog.gz"

# The shared libraries the program needs, as dpkg-shlibdeps finds them; it
# wants a debian/control beside it.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/debian"
touch "$scratch/debian/control"
depends=$(cd "$scratch" && dpkg-shlibdeps -O "$stage/usr/bin/morvane" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')

mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f -exec md5sum {} + | sort -k 2) >"$stage/DEBIAN/md5sums"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: morvane
Version: $version
Architecture: $arch
Multi-Arch: foreign
Maintainer: the MORVANE developers <developers@morvane.invalid>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Section: text
Priority: optional
Description: convert text files with CR line ends into DOS text form
 MORVANE reads a text file whose lines end in a bare carriage return (CR)
 and writes a new file in DOS text form: an LF follows every CR, and every
 LF is stored as CR LF. It never changes its input, never writes over an
 existing file, and the new file appears only once it is complete.
CONTROL
dpkg-deb --root-owner-group --build "$stage" "$build/morvane_${version}_${arch}.deb" >/dev/null
echo "$build/morvane_${version}_${arch}.deb"
