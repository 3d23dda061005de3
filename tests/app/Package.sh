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
# As root on Debian it then does what a user does: apt-get install -y
# ./korvane-training_*.deb onto this machine, starts the installed program from
# its desktop entry, where its home page (served by service_proxy.py under a
# certificate authority of the test, trusted inside a mount namespace as in
# TraineeDay.sh) plays an H.264/AAC MP4 made now until its currentTime
# advances, then apt-get remove --purge's it and whatever the install brought,
# and checks that the machine's packages are as before. Where it is not root,
# the machine has korvane-training installed already, or no mount namespace can
# be made, it says why and leaves the machine alone. Every step is bounded in
# time (what must be downloaded is fetched first, a step that may be cut
# short; dpkg itself is never killed) so that the test ends inside its CTest limit.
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
proxy=""
# Set once the package is on this machine, until it is removed again.
on_machine=""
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
# Removes the package from this machine, and every package that its install
# brought; purged, so that no configuration stays either.
remove_from_machine() {
  [ -n "$on_machine" ] || return 0
  on_machine=""
  # What is installed now and was not before: the package and what it brought
  # (korvane-training too when its install stopped half way).
  local brought
  brought=$(comm -13 "$run/packages-before.txt" <(installed_packages))
  case $(dpkg-query -W -f='${db:Status-Status}' korvane-training 2>/dev/null || true) in
    "" | not-installed) ;;
    *) brought+=" korvane-training" ;;
  esac
  [ -n "${brought// /}" ] || return 0
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -o DPkg::Lock::Timeout=60 $(tr ' ' '\n' <<<"$brought" | sort -u) \
    >"$artifacts/apt-remove.log" 2>&1
}
# The packages the install fetched leave apt's cache again.
forget_fetched() {
  [ -f "$run/cache-before.txt" ] || return 0
  local name
  while read -r name; do
    [ -f "$apt_cache/$name" ] && rm -f "$apt_cache/$name"
  done < <(comm -13 <(sort "$run/cache-before.txt") <(ls -A "$apt_cache" 2>/dev/null | sort))
  rm -f "$run/cache-before.txt"
}
installed_packages() {
  dpkg-query -W -f='${Status}\t${binary:Package}\n' | awk -F'\t' '$1 == "install ok installed" {print $2}' | sort
}
cleanup() {
  stop_program
  local p
  for p in $proxy; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  remove_from_machine || echo "package: removing korvane-training from this machine failed: $(tail -5 "$artifacts/apt-remove.log")" >&2
  forget_fetched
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

# ---- onto this machine, with apt-get, as a user installs it ---------------------------
# The real install is left out where this run must not or cannot do it.
skip_machine=""
if [ "$(id -u)" -ne 0 ]; then
  skip_machine="not root (installing onto the machine needs it; the throw-away root stands in)"
elif [ ! -f /etc/debian_version ]; then
  skip_machine="this is not a Debian system"
elif dpkg-query -W -f='${Status}' korvane-training 2>/dev/null | grep -q "ok installed"; then
  skip_machine="korvane-training is installed on this machine already, and its removal would take it away"
elif ((SECONDS > 120)); then
  skip_machine="the checks above took ${SECONDS} s, which leaves too little of the test's time"
else
  for tool in openssl python3 ffmpeg unshare timeout; do
    command -v "$tool" >/dev/null || skip_machine="$tool is missing (scripts/install-deps.sh installs it)"
  done
fi
namespace=()
bind_certs='mount --bind "$1" /etc/ssl/certs && exec "$2" "${@:3}"'
if [ -z "$skip_machine" ]; then
  mkdir -p "$run/certs"
  : >"$run/certs/ca-certificates.crt"
  unshare --mount bash -c "$bind_certs" bash "$run/certs" true 2>/dev/null && namespace=(unshare --mount) ||
    skip_machine="this system lets the test make no mount namespace (unshare --mount) for its certificate authority"
fi
if [ -n "$skip_machine" ]; then
  echo "package: not installed onto this machine: $skip_machine"
  exit 0
fi

# The service's authority and a course page with a video, made now.
pki=$run/pki
mkdir -p "$pki" "$run/state" "$run/site" "$run/machine-home" "$run/machine-config" "$run/machine-data" \
  "$run/machine-cache"
mkdir -m 700 "$run/machine-runtime"
{
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=Korvane package test authority" -keyout "$pki/ca.key" -out "$pki/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=korvane.example" \
      -keyout "$pki/server.key" -out "$pki/server.csr" &&
    printf '%s\n' "subjectAltName=DNS:training.korvane.example,DNS:www.korvane.example,DNS:help.korvane.example" \
      "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >"$pki/ext.cnf" &&
    openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -days 2 \
      -extfile "$pki/ext.cnf" -out "$pki/server.pem"
} >"$run/openssl.log" 2>&1 || fail "openssl could not make the test's authority: $(tail -3 "$run/openssl.log")"
cp "$pki/ca.pem" "$run/certs/ca-certificates.crt"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=320x240:rate=25" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 6 -c:v libx264 -profile:v main -pix_fmt yuv420p -g 25 \
  -c:a aac -movflags +faststart "$run/site/course.mp4" 2>"$artifacts/ffmpeg.log" ||
  fail "ffmpeg could not make the course video: $(tail -3 "$artifacts/ffmpeg.log")"
cat >"$run/site/index.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset=utf-8><title>course video</title></head><body>
<video id=course src=course.mp4 muted autoplay style="width: 320px; height: 240px"></video>
<script>
const video = document.getElementById('course');
let played = false;
video.addEventListener('timeupdate', () => {
  if (!played && video.currentTime > 0.5) { played = true; fetch('/report?mp4=played').catch(() => {}); }
});
video.addEventListener('error', () => fetch('/report?mp4=error-' + (video.error ? video.error.code : 0)).catch(() => {}));
</script></body></html>
HTML
echo "$run/site" >"$run/state/site-training.korvane.example"
served=$artifacts/machine-served.log
: >"$served"
: >"$run/attachment.txt"
python3 "$here/service_proxy.py" "$pki/server.pem" "$pki/server.key" "$run/state" "$run/attachment.txt" "$served" \
  0 "$run/proxy-ready" >"$artifacts/machine-proxy.log" 2>&1 &
proxy=$!
for _ in $(seq 100); do
  [ -s "$run/proxy-ready" ] && break
  sleep 0.1
done
[ -s "$run/proxy-ready" ] || fail "the service proxy did not start: $(cat "$artifacts/machine-proxy.log")"
port=$(cat "$run/proxy-ready")

# apt-get install as a user runs it. What it must fetch (nothing where
# the set-up installed the dependencies) is fetched first, a step that may be
# cut short, into apt's cache, from which the removal takes it again; the
# install itself then fetches nothing.
installed_packages >"$run/packages-before.txt"
apt_cache=/var/cache/apt/archives
ls -A "$apt_cache" >"$run/cache-before.txt" 2>/dev/null || true
apt_options=(-o DPkg::Lock::Timeout=60 -o Acquire::Retries=1 -o Acquire::http::Timeout=20 -o Acquire::https::Timeout=20)
DEBIAN_FRONTEND=noninteractive timeout 90 apt-get install -y --download-only "${apt_options[@]}" \
  "$(dirname "$deb")"/korvane-training_*.deb >"$artifacts/apt-download.log" 2>&1 ||
  fail "apt-get could not fetch what the package needs in 90 s: $(tail -5 "$artifacts/apt-download.log")"
on_machine=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y "${apt_options[@]}" "$(dirname "$deb")"/korvane-training_*.deb \
  >"$artifacts/apt-install.log" 2>&1 || fail "apt-get install failed: $(tail -5 "$artifacts/apt-install.log")"
dpkg-query -W -f='${Status}' korvane-training | grep -q "install ok installed" || fail "dpkg does not list it as installed"
installed_entry=/usr/share/applications/korvane-training.desktop
[ -f "$installed_entry" ] && [ -x /usr/bin/korvane-training ] || fail "the installed package has no program or entry"

# Started from the installed desktop entry, on the virtual display, with the
# service played by the proxy.
env -i PATH="/usr/bin:/bin" DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} HOME="$run/machine-home" \
  XDG_CONFIG_HOME="$run/machine-config" XDG_DATA_HOME="$run/machine-data" XDG_CACHE_HOME="$run/machine-cache" \
  XDG_RUNTIME_DIR="$run/machine-runtime" http_proxy="http://127.0.0.1:$port" https_proxy="http://127.0.0.1:$port" \
  "${namespace[@]}" bash -c "$bind_certs" bash "$run/certs" gio launch "$installed_entry" \
  >"$artifacts/machine-program.log" 2>&1 &
launcher=$!
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --classname "^$wmclass\$" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the installed program showed no window: $(cat "$artifacts/machine-program.log")"
pid=$(xdotool getwindowpid "$window" 2>/dev/null || true)
[ -n "$pid" ] && [ "$(readlink -f "/proc/$pid/exe")" = /usr/bin/korvane-training ] ||
  fail "the window is not the installed program's (pid '$pid')"
played=""
for _ in $(seq 600); do
  grep -q '/report?mp4=played$' "$served" && played=yes && break
  sleep 0.1
done
import -window root "$artifacts/machine-program.png" 2>/dev/null || true
[ -n "$played" ] || fail "the installed program did not play the course video (pages served: $(tr '\n' ' ' <"$served");" \
  "log: $(tail -5 "$artifacts/machine-program.log"))"
stop_program
wait "$launcher" 2>/dev/null || true

# apt-get remove --purge, and the machine's packages as they were.
remove_from_machine || fail "apt-get remove --purge failed: $(tail -5 "$artifacts/apt-remove.log")"
forget_fetched
[ "$(installed_packages)" = "$(cat "$run/packages-before.txt")" ] ||
  fail "the machine's packages differ from before: $(diff "$run/packages-before.txt" <(installed_packages) | tr '\n' ' ')"
dpkg-query -W -f='${Status}' korvane-training 2>/dev/null | grep -q "ok installed" && fail "korvane-training is still installed"
[ ! -e /usr/bin/korvane-training ] && [ ! -e "$installed_entry" ] || fail "the removal left the program's files"
echo "package: also installed onto this machine with apt-get, started from its desktop entry, played a course video," \
  "and removed with apt-get remove --purge, the machine's packages as before"
