#!/usr/bin/env bash
# The program beside a plain WebKitGTK window (bench_plain_view) showing the
# same page: the time from the process's start to the home page's first paint,
# and the memory at rest with the page and a playing video, over RUNS starts of
# each in turn. Run it on an X display (scripts/run-with-display.sh).
#
# The page is the training system's home page, served as in the end-to-end
# tests by tests/app/service_proxy.py under a certificate of a test authority
# that both programs trust inside a mount namespace of their own; it holds a
# looping H.264/AAC video (made with ffmpeg) and reports through the proxy
# once its first frame has been painted (the first animation frame after its
# first paint) and once the video plays. Memory is the proportional set size
# (PSS) of the process and everything it started (the engine's web and
# network processes), 3 s after the video plays. Prints the medians and the
# ratios program / plain view; the program should stay within 10 %.
#
#   app_bench.sh KORVANE-TRAINING BENCH_PLAIN_VIEW [RUNS]
set -euo pipefail
program=$(realpath "$1")
plain=$(realpath "$2")
runs=${3:-5}
source=$(cd "$(dirname "$0")/.." && pwd)
fail() {
  echo "app_bench: $*" >&2
  exit 1
}
for tool in openssl python3 unshare ffmpeg; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

run=$(mktemp -d /tmp/korvane-app-bench-XXXXXX)
pid=""
proxy=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$proxy" ] && kill "$proxy" 2>/dev/null && wait "$proxy" 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT

pki=$run/pki
mkdir -p "$pki" "$run/certs" "$run/state" "$run/site"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Korvane bench authority" \
  -keyout "$pki/ca.key" -out "$pki/ca.pem" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null || fail "openssl could not make the authority"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=korvane.example" \
  -keyout "$pki/server.key" -out "$pki/server.csr" 2>/dev/null || fail "openssl could not make the server key"
printf '%s\n' "subjectAltName=DNS:training.korvane.example,DNS:www.korvane.example,DNS:help.korvane.example" \
  "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >"$pki/ext.cnf"
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -days 2 \
  -extfile "$pki/ext.cnf" -out "$pki/server.pem" 2>/dev/null || fail "openssl could not sign the certificate"
cp "$pki/ca.pem" "$run/certs/ca-certificates.crt"
bind_certs='mount --bind "$1" /etc/ssl/certs && exec "$2" "${@:3}"'
namespace=()
for candidate in "unshare --mount" "unshare --mount --map-root-user"; do
  [ "$candidate" = "unshare --mount" ] && [ "$(id -u)" -ne 0 ] && continue
  read -ra try <<<"$candidate"
  if "${try[@]}" bash -c "$bind_certs" bash "$run/certs" test -s /etc/ssl/certs/ca-certificates.crt 2>/dev/null; then
    namespace=("${try[@]}")
    break
  fi
done
[ ${#namespace[@]} -gt 0 ] || { echo "app_bench: skipped: no mount namespace can be made for the test authority"; exit 0; }

ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i sine=frequency=440 -t 10 \
  -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -movflags +faststart "$run/site/course.mp4" || fail "ffmpeg failed"
cat >"$run/site/index.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset=utf-8><title>Korvane training</title>
<style>html, body { margin: 0; height: 100%; background: #c03020 } video { width: 640px; height: 360px }</style>
</head><body><video id=clip src=course.mp4 muted autoplay loop></video><script>
const report = what => fetch('/report?' + what).catch(() => {});
requestAnimationFrame(() => requestAnimationFrame(() => report('painted')));
let played = false;
document.getElementById('clip').addEventListener('timeupdate', e => {
  if (!played && e.target.currentTime > 0.5) { played = true; report('playing'); }
});
</script></body></html>
HTML
echo "$run/site" >"$run/state/site-training.korvane.example"
: >"$run/attachment"
served=$run/served.log
: >"$served"
python3 "$source/tests/app/service_proxy.py" "$pki/server.pem" "$pki/server.key" "$run/state" "$run/attachment" \
  "$served" 0 "$run/ready" >"$run/proxy.log" 2>&1 &
proxy=$!
for _ in $(seq 100); do [ -s "$run/ready" ] && break; sleep 0.1; done
[ -s "$run/ready" ] || fail "the service proxy did not start: $(cat "$run/proxy.log")"
port=$(cat "$run/ready")

now_ms() { date +%s%3N; }
# PSS in KiB of the process $1 and all its descendants.
tree_pss() {
  python3 - "$1" <<'PY'
import os, sys
root = int(sys.argv[1])
children = {}
for entry in os.listdir("/proc"):
    if entry.isdigit():
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry))
        except OSError:
            pass
total, todo = 0, [root]
while todo:
    p = todo.pop()
    todo.extend(children.get(p, []))
    try:
        with open("/proc/%d/smaps_rollup" % p) as f:
            for line in f:
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
    except OSError:
        pass
print(total)
PY
}

# One start of $@: prints "MILLISECONDS-TO-FIRST-PAINT PSS-KIB".
measure() {
  local home=$run/home-$RANDOM
  mkdir -p "$home"
  : >"$served"
  local start
  start=$(now_ms)
  env -i PATH="$PATH" DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} HOME="$home" \
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    http_proxy="http://127.0.0.1:$port" https_proxy="http://127.0.0.1:$port" \
    "${namespace[@]}" bash -c "$bind_certs" bash "$run/certs" "$@" >"$run/program.log" 2>&1 &
  pid=$!
  local painted="" i
  for ((i = 0; i < 3000; i++)); do
    if grep -q "/report?painted$" "$served"; then painted=$(($(now_ms) - start)); break; fi
    sleep 0.01
  done
  [ -n "$painted" ] || fail "$1 painted nothing: $(tail -5 "$run/program.log")"
  for ((i = 0; i < 600; i++)); do
    grep -q "/report?playing$" "$served" && break
    sleep 0.05
  done
  grep -q "/report?playing$" "$served" || fail "$1 did not play the video"
  sleep 3
  local pss
  pss=$(tree_pss "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  rm -rf "$home"
  echo "$painted $pss"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: >"$run/ours" && : >"$run/peer"
for ((r = 1; r <= runs; r++)); do
  measure "$program" >>"$run/ours"
  measure "$plain" https://training.korvane.example/ >>"$run/peer"
done
ours_paint=$(cut -d' ' -f1 "$run/ours" | median)
peer_paint=$(cut -d' ' -f1 "$run/peer" | median)
ours_pss=$(cut -d' ' -f2 "$run/ours" | median)
peer_pss=$(cut -d' ' -f2 "$run/peer" | median)
printf 'app start to first paint (median of %d): korvane-training %s ms, plain WebKitGTK view %s ms, ratio %s\n' \
  "$runs" "$ours_paint" "$peer_paint" "$(awk -v a="$ours_paint" -v b="$peer_paint" 'BEGIN { printf "%.3f", a / b }')"
printf 'app memory at rest with the page and a playing video (PSS, median of %d): korvane-training %s KiB, plain WebKitGTK view %s KiB, ratio %s\n' \
  "$runs" "$ours_pss" "$peer_pss" "$(awk -v a="$ours_pss" -v b="$peer_pss" 'BEGIN { printf "%.3f", a / b }')"
echo "runs (ms KiB): korvane-training: $(tr '\n' ';' <"$run/ours") plain view: $(tr '\n' ';' <"$run/peer")"
