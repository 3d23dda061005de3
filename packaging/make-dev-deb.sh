#!/usr/bin/env bash
# Builds the Debian development package of the GIF component from a build
# folder:
#
#   packaging/make-dev-deb.sh BUILD-FOLDER OUT-FOLDER
#
# The package, libkorvane-gif-dev, holds what `cmake --install --component
# Development` installs under /usr: the headers (/usr/include/korvane), the
# static libraries, the CMake package (find_package(korvane_gif)) and the
# pkg-config file (korvane_gif). It depends on the development packages that
# own the pkg-config files its own one requires (libpng, libjpeg, libwebp), as
# dpkg finds them on this system. It prints the path of the package it wrote:
# OUT-FOLDER/libkorvane-gif-dev_VERSION_ARCH.deb.
set -euo pipefail

build=$(realpath "$1")
out=$2
source=$(cd "$(dirname "$0")/.." && pwd)
fail() {
  echo "make-dev-deb: $*" >&2
  exit 1
}
for tool in dpkg-deb dpkg-architecture dpkg-query pkg-config cmake strip; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs dpkg-dev and pkg-config)"
done
[ -f "$build/libkorvane_gif.a" ] || fail "$build/libkorvane_gif.a is not built (cmake --build $build --target korvane_gif)"

version=$(sed -n 's/^project(korvane_training .*VERSION \([0-9.]*\)).*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || fail "no version in $source/CMakeLists.txt"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
name=libkorvane-gif-dev

work=$(mktemp -d /tmp/korvane-dev-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
cmake --install "$build" --prefix "$root/usr" --component Development >"$work/install.log" ||
  fail "cmake --install failed: $(cat "$work/install.log")"
# The libraries without their debugging sections, as Debian ships them.
find "$root/usr" -name '*.a' -exec strip --strip-debug {} +
pc=$(find "$root/usr" -name korvane_gif.pc | head -1)
[ -n "$pc" ] || fail "the install holds no korvane_gif.pc"
install -d "$root/usr/share/doc/$name"
cat >"$root/usr/share/doc/$name/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: korvane-gif
Comment: The GIF image component of the Korvane training client.
COPYRIGHT

# Each module the .pc file requires comes from the package that owns its .pc file here.
depends=()
for module in $(sed -n 's/^Requires: *//p' "$pc" | tr ',' ' '); do
  file=$(pkg-config --variable=pcfiledir "$module")/$module.pc
  owner=$(dpkg-query -S "$(realpath "$file")" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$owner" ] || fail "no package owns $file (the pkg-config module $module)"
  [[ " ${depends[*]} " == *" $owner "* ]] || depends+=("$owner")
done
depends+=(pkg-config)
size=$(du -k -s "$root/usr" | cut -f1)

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: Korvane training client developers <noreply@korvane.example>
Installed-Size: $size
Depends: $(IFS=,; echo "${depends[*]}" | sed 's/,/, /g')
Section: libdevel
Priority: optional
Homepage: https://www.korvane.example
Description: GIF image component of the Korvane training client (development files)
 A C++20 library that reads GIF87a and GIF89a files into an object model,
 composes and draws their frames, plays animations, writes GIF files and
 makes other pictures into GIFs. Static libraries, headers, a CMake package
 (find_package(korvane_gif), target korvane::gif) and a pkg-config file.
CONTROL
mkdir -p "$out"
deb=$(realpath "$out")/${name}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
