#!/usr/bin/env bash
# Builds the Debian package (packaging/make-deb.sh) from the built program and
# checks it: its control fields (name, version, architecture, the linked
# libraries, the GStreamer plug-ins and a Chinese font among its Depends), its
# file list, that apt on this system can resolve it (apt-get install
# --simulate), a valid desktop entry whose StartupWMClass and Icon are the
# program's; then installs it with dpkg into a throw-away root, starts the
# installed program from its desktop entry (gio launch) on the X display it is
# given (run it through scripts/run-with-display.sh), finds its window by the
# entry's StartupWMClass with the program's icon, and removes the package
# again, leaving nothing behind.
#
#   Package.sh <build folder> <artifacts folder>
set -euo pipefail
build=$(realpath "$1")
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
mkdir -p "$artifacts"
fail() {
  echo "package: $*" >&2
  exit 1
}
for tool in dpkg dpkg-deb apt-get gio xdotool xprop; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

run=$(mktemp -d /tmp/korvane-package-XXXXXX)
pid=""
# The program goes before its folders do.
stop_program() {
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  local i
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  pid=""
}
cleanup() {
  stop_program
  rm -rf "$run"
}
trap cleanup EXIT

deb=$("$source/packaging/make-deb.sh" "$build" "$run/out") || fail "the package could not be built"
version=$(sed -n 's/^project(korvane_training .*VERSION \([0-9.]*\)).*/\1/p' "$source/CMakeLists.txt")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "korvane-training_${version}_${arch}.deb" ] || fail "the package is named $(basename "$deb")"
cp "$deb" "$artifacts/"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korvane-training ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
# The package names in Depends, alternatives and versions aside.
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g')
for need in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libglib2.0-0 libstdc++6 gstreamer1.0-plugins-base \
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-gl fonts-wqy-microhei; do
  grep -Fqx "$need" <<<"$depends_names" || fail "Depends does not name $need: $depends"
done
[ -n "$(field Description)" ] || fail "no Description"

expected="./usr/bin/korvane-training
./usr/share/applications/korvane-training.desktop
./usr/share/doc/korvane-training/copyright"
for size in 16 22 24 32 48 64 128 256; do
  expected+=$'\n'"./usr/share/icons/hicolor/${size}x$size/apps/korvane-training.png"
done
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$(sort <<<"$expected")" ] || fail "the package holds: $files"
dpkg-deb -c "$deb" | awk '{print $2}' | grep -qv '^root/root$' && fail "files not owned by root: $(dpkg-deb -c "$deb")"

# Every dependency can be had on this system.
apt-get install --simulate --no-install-recommends "$deb" >"$run/simulate.log" 2>&1 ||
  fail "apt cannot install the package here: $(tail -5 "$run/simulate.log")"

# Installed into a root of its own: a dpkg database made for it.
root=$run/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$root" --force-not-root --force-depends --log=/dev/null)
"${dpkg_root[@]}" -i "$deb" >"$run/dpkg.log" 2>&1 || fail "dpkg could not install it: $(cat "$run/dpkg.log")"
"${dpkg_root[@]}" -s korvane-training | grep -q '^Status: install ok installed' || fail "dpkg does not list it as installed"
entry=$root/usr/share/applications/korvane-training.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "the desktop entry is not valid"
fi
wmclass=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ "$wmclass" = korvane-training ] || fail "StartupWMClass is '$wmclass'"
[ "$(sed -n 's/^Icon=//p' "$entry")" = korvane-training ] || fail "the entry's icon is not korvane-training"

# Started as the desktop's menu starts it: through its entry, the installed
# binary first on the PATH, its icons in the data folders.
mkdir -p "$run/home" "$run/config" "$run/data" "$run/cache"
env -i PATH="$root/usr/bin:$PATH" DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} HOME="$run/home" \
  XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache" \
  XDG_DATA_DIRS="$root/usr/share:/usr/share" http_proxy="http://127.0.0.1:9" https_proxy="http://127.0.0.1:9" \
  gio launch "$entry" >"$artifacts/installed-program.log" 2>&1 &
launcher=$!
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --classname "^$wmclass\$" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window of class $wmclass appeared: $(cat "$artifacts/installed-program.log")"
pid=$(xdotool getwindowpid "$window" 2>/dev/null || true)
[ -n "$pid" ] && [ "$(readlink -f "/proc/$pid/exe")" = "$root/usr/bin/korvane-training" ] ||
  fail "the window is not the installed program's (pid '$pid')"
xprop -id "$window" WM_CLASS | grep -q "\"korvane-training\", \"korvane-training\"" ||
  fail "WM_CLASS is $(xprop -id "$window" WM_CLASS)"
# _NET_WM_ICON is a list of pictures, each its width, its height and its pixels.
xprop -id "$window" -notype 32c _NET_WM_ICON >"$run/icon.txt"
sizes=$(python3 -c '
import sys
values = [int(v) for v in open(sys.argv[1]).read().split("=", 1)[1].replace(",", " ").split()]
i, sizes = 0, []
while i + 2 <= len(values):
    w, h = values[i], values[i + 1]
    sizes.append("%dx%d" % (w, h))
    i += 2 + w * h
print(" ".join(sizes))' "$run/icon.txt") || fail "the window has no icon: $(head -c 300 "$run/icon.txt")"
[ "$sizes" = "16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256" ] || fail "the window's icon has the sizes $sizes"
import -window "$window" "$artifacts/installed-program.png" 2>/dev/null || true
stop_program
wait "$launcher" 2>/dev/null || true

"${dpkg_root[@]}" -r korvane-training >"$run/dpkg-remove.log" 2>&1 || fail "dpkg could not remove it: $(cat "$run/dpkg-remove.log")"
left=$(find "$root/usr" -type f 2>/dev/null || true)
[ -z "$left" ] || fail "removing the package left: $left"
echo "package: $(basename "$deb") built, checked, installed into a throw-away root, started from its desktop entry" \
  "(window class $wmclass with its icon) and removed"
