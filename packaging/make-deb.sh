#!/usr/bin/env bash
# Builds the Debian package of korvane-training from a build folder:
#
#   packaging/make-deb.sh BUILD-FOLDER OUT-FOLDER
#
# The package holds the program (/usr/bin/korvane-training, stripped), its
# desktop entry and its icon in every size of the hicolor theme, and a
# copyright file. Its Depends are the shared libraries the binary links (as
# dpkg-shlibdeps finds them on this system), the GStreamer plug-ins that course
# video and audio need (H.264/AAC through libav, VP8/VP9/Opus/Vorbis, MP3, HLS,
# WebVTT, the GL video sink) and a font with Chinese characters. It prints the
# path of the package it wrote: OUT-FOLDER/korvane-training_VERSION_ARCH.deb.
set -euo pipefail

build=$(realpath "$1")
out=$2
source=$(cd "$(dirname "$0")/.." && pwd)
fail() {
  echo "make-deb: $*" >&2
  exit 1
}
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture strip; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs dpkg-dev and binutils)"
done
binary=$build/app/korvane-training
[ -x "$binary" ] || fail "$binary is not built (cmake --build $build --target korvane-training)"

version=$(sed -n 's/^project(korvane_training .*VERSION \([0-9.]*\)).*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || fail "no version in $source/CMakeLists.txt"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
name=korvane-training

work=$(mktemp -d /tmp/korvane-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root
install -D -m 0755 "$binary" "$root/usr/bin/$name"
strip --strip-unneeded "$root/usr/bin/$name"
install -D -m 0644 "$source/app/$name.desktop" "$root/usr/share/applications/$name.desktop"
for icon in "$source"/app/icons/hicolor/*/apps/$name.png; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  install -D -m 0644 "$icon" "$root/usr/share/icons/hicolor/$size/apps/$name.png"
done
install -d "$root/usr/share/doc/$name"
cat >"$root/usr/share/doc/$name/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: $name
Comment: The desktop client of the Korvane online training service.
COPYRIGHT

# dpkg-shlibdeps reads the package's name from a debian/control of its own.
mkdir -p "$work/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/shlibs/debian/control"
libraries=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$root/usr/bin/$name" 2>"$work/shlibdeps.log" |
  sed -n 's/^shlibs:Depends=//p') || fail "dpkg-shlibdeps failed: $(cat "$work/shlibdeps.log")"
[ -n "$libraries" ] || fail "dpkg-shlibdeps named no libraries: $(cat "$work/shlibdeps.log")"
# What course media and the Chinese pages need beyond the linked libraries.
media="gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, gstreamer1.0-gl"
fonts="fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei"
size=$(du -k -s "$root/usr" | cut -f1)

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: Korvane training client developers <noreply@korvane.example>
Installed-Size: $size
Depends: $libraries, $media, $fonts
Section: education
Priority: optional
Homepage: https://www.korvane.example
Description: desktop client of the Korvane online training service
 Shows the Korvane training service's pages (courses, videos, quizzes,
 exams) in a window of its own with the service's toolbar: course video
 and audio play, exams can ask for the camera and microphone, links to
 other programs open them, and downloads keep their names.
CONTROL
mkdir -p "$out"
deb=$(realpath "$out")/${name}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
