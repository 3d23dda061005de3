#!/usr/bin/env bash
# A trainee's day in the built program, driven from outside on the X display
# it is given (run it through scripts/run-with-display.sh), with the service
# played by service_proxy.py as in EndToEnd.sh (its own certificate authority
# inside a mount namespace; nothing reaches the network). The service's pages
# come from folders made here (service_proxy.py's site-HOST):
#
# - the training system's home page plays an H.264/AAC MP4, a VP9/Opus and a
#   VP8/Vorbis WebM, an MP3, an AAC file, an HLS stream of MPEG-TS segments
#   with WebVTT subtitles (a <track default>) and one of fragmented-MP4
#   segments, all made here with ffmpeg; each reports to the proxy once its
#   currentTime has passed half a second, the subtitles once a cue shows;
#   an MP4 and an HLS stream play in a window the page opens, too; a video
#   whose download stalls half way leaves all of this, and the rest of the
#   day, as it is;
# - the introduction page asks for notifications and the position: the first
#   is allowed, the second denied, each through the program's dialog; its
#   notification reaches the desktop's notification server (one that records,
#   on a session bus of the run), and a click on it brings the minimised window
#   back; after a restart the page gets the same answers without a dialog, and
#   the answers are in the program's data folder;
# - the account application page has a mailto: link, which reaches the
#   recording handler installed for the run while the page stays, and a link
#   of a scheme without handler, which gives a message while the page stays;
#   its PDF, saved from the viewer with Ctrl+S, lands under its own name;
# - the contact page has Chinese and English text for Ctrl+F's find bar;
# - the help centre's page loads slowly: the progress line shows under the
#   toolbar and Esc stops it;
# - the window carries the program's icon and class, and after a move and a
#   resize comes back at that place and size on the next start; a place off
#   every monitor opens as usual;
# - started without a FLAC decoder, the program names the home page's FLAC
#   audio and the decoder it lacks (GStreamer's probe of its first bytes), and
#   the FLAC decoders that are here but ranked out of use; an audio whose
#   address answers 404 is named with that answer.
#
# The screenshots stay in the artifacts folder.
#
#   TraineeDay.sh <korvane-training> <artifacts folder>
set -euo pipefail
program=$(realpath "$1")
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.log

fail() {
  echo "trainee's day: $*" >&2
  exit 1
}
for tool in xdotool xprop xwininfo import convert openssl python3 unshare ffmpeg dbus-daemon; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

poll() {
  local tenths=$1
  shift
  local i
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

run=$(mktemp -d /tmp/korvane-day-XXXXXX)
pid=""
proxy=""
bus=""
notifier=""
stop_program() {
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}
cleanup() {
  stop_program
  local p
  for p in $notifier $bus $proxy; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$run"
}
trap cleanup EXIT

# ---- the service's authority, as in EndToEnd.sh ------------------------------
pki=$run/pki
mkdir -p "$pki" "$run/certs" "$run/state" "$run/home" "$run/config" "$run/data" "$run/downloads"
mkdir -m 700 "$run/runtime"
. "$here/test_authority.sh"
make_test_authority "$pki" "$run/certs" "Korvane trainee's day test authority"
find_cert_namespace "$run/certs"
if [ ${#namespace[@]} -eq 0 ]; then
  echo "trainee's day: skipped: this system lets the test make no mount namespace (unshare --mount) for its CA" >&2
  exit 77
fi

# ---- the course media, made now -----------------------------------------------
training=$run/site-training
www=$run/site-www
help=$run/site-help
mkdir -p "$training" "$www" "$help"
make_media() {
  local video=(-f lavfi -i "testsrc=size=320x240:rate=25") audio=(-f lavfi -i "sine=frequency=440:sample_rate=44100")
  local quiet=(-hide_banner -loglevel error -y)
  ffmpeg "${quiet[@]}" "${video[@]}" "${audio[@]}" -t 8 -c:v libx264 -profile:v main -pix_fmt yuv420p -g 25 \
    -c:a aac -movflags +faststart "$training/course.mp4" &&
    ffmpeg "${quiet[@]}" "${video[@]}" "${audio[@]}" -t 8 -c:v libvpx-vp9 -b:v 200k -deadline realtime -cpu-used 8 \
      -c:a libopus "$training/course-vp9.webm" &&
    ffmpeg "${quiet[@]}" "${video[@]}" "${audio[@]}" -t 8 -c:v libvpx -b:v 200k -deadline realtime -cpu-used 8 \
      -c:a libvorbis "$training/course-vp8.webm" &&
    ffmpeg "${quiet[@]}" "${audio[@]}" -t 8 -c:a libmp3lame "$training/lecture.mp3" &&
    ffmpeg "${quiet[@]}" "${audio[@]}" -t 8 -c:a aac "$training/lecture.m4a" &&
    ffmpeg "${quiet[@]}" "${audio[@]}" -t 8 -c:a flac "$training/lecture.mka" &&
    ffmpeg "${quiet[@]}" "${video[@]}" "${audio[@]}" -t 12 -c:v libx264 -pix_fmt yuv420p -g 50 -c:a aac -f hls \
      -hls_time 2 -hls_playlist_type vod -hls_segment_filename "$training/ts-%03d.ts" "$training/stream-ts.m3u8" &&
    ffmpeg "${quiet[@]}" "${video[@]}" "${audio[@]}" -t 12 -c:v libx264 -pix_fmt yuv420p -g 50 -c:a aac -f hls \
      -hls_time 2 -hls_playlist_type vod -hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 \
      -hls_segment_filename "$training/fmp4-%03d.m4s" "$training/stream-fmp4.m3u8"
}
make_media 2>"$artifacts/ffmpeg.log" || fail "ffmpeg could not make the course media: $(tail -5 "$artifacts/ffmpeg.log")"
# A copy whose download stalls half way (service_proxy.py's NAME.slow.EXT).
cp "$training/course.mp4" "$training/course.slow.mp4"
cat >"$training/subtitles.vtt" <<'VTT'
WEBVTT

00:00:00.000 --> 00:00:30.000
第一课 Lesson one
VTT
media=(mp4 vp9 vp8 mp3 aac flac hls-ts hls-fmp4)
cat >"$training/index.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset=utf-8><title>course media</title>
<style>body { margin: 0; background: #ffffff } video { width: 240px; height: 180px }</style></head><body>
<video id=mp4 src=course.mp4 muted autoplay></video>
<video id=vp9 src=course-vp9.webm muted autoplay></video>
<video id=vp8 src=course-vp8.webm muted autoplay></video>
<audio id=mp3 src=lecture.mp3 muted autoplay></audio>
<audio id=aac src=lecture.m4a muted autoplay></audio>
<audio id=flac src=lecture.mka muted autoplay></audio>
<audio id=gone src=lecture-gone.mka muted autoplay></audio>
<video id=stalled src=course.slow.mp4 muted autoplay></video>
<video id=hls-ts src=stream-ts.m3u8 muted autoplay>
  <track default kind=subtitles srclang=zh label="中文 English" src=subtitles.vtt></video>
<video id=hls-fmp4 src=stream-fmp4.m3u8 muted autoplay></video>
<a id=popup href=popup.html target=_blank
   style="position: fixed; right: 0; bottom: 0; width: 300px; height: 120px; background: #204080"></a>
<script>
const report = what => fetch('/report?' + what).catch(() => {});
for (const m of document.querySelectorAll('video, audio')) {
  let played = false;
  m.addEventListener('timeupdate', () => {
    if (!played && m.currentTime > 0.5) { played = true; report(m.id + '=played'); }
  });
  m.addEventListener('error', () => report(m.id + '=error-' + (m.error ? m.error.code + '-' + encodeURIComponent(m.error.message) : 0)));
}
report('canplay-mp4=' + (document.createElement('video').canPlayType('video/mp4; codecs="avc1.4D401E, mp4a.40.2"') || 'none'));
const track = document.getElementById('hls-ts').textTracks[0];
track.mode = 'showing';
track.addEventListener('cuechange', () => {
  if (track.activeCues && track.activeCues.length) report('subtitles=' + encodeURIComponent(track.activeCues[0].text));
});
</script></body></html>
HTML

cat >"$training/popup.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset=utf-8><title>popup media</title></head><body>
<video id=video src=course.mp4 muted autoplay></video><video id=stream src=stream-ts.m3u8 muted autoplay></video>
<script>
const report = what => fetch('/report?' + what).catch(() => {});
let left = 2;
for (const m of document.querySelectorAll('video')) {
  let played = false;
  m.addEventListener('timeupdate', () => {
    if (played || m.currentTime <= 0.5) return;
    played = true;
    report('popup-' + m.id + '=played');
    if (--left == 0) setTimeout(() => window.close(), 200);
  });
}
</script></body></html>
HTML

# ---- the other pages --------------------------------------------------------------
cat >"$www/lms_18_3.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset=utf-8><title>exam permissions</title>
<style>html, body { margin: 0; height: 100%; background: #20a040 }
button { display: block; width: 100%; height: 200px; margin-top: 60px; background: #106020; border: 0 }</style>
</head><body><button id=start>开始考试 · Start the exam</button><script>
const report = what => fetch('/report?' + what).catch(() => {});
// The engine lets a page ask for notifications only from a user's action.
document.getElementById('start').onclick = () => Notification.requestPermission().then(answer => {
  report('notifications=' + answer);
  if (answer == 'granted') {
    const note = new Notification('考试开始 · The exam starts', {body: '第一题 · Question one'});
    note.onclick = () => report('notification=clicked');
  }
  navigator.geolocation.getCurrentPosition(() => report('geolocation=given'),
    e => report('geolocation=' + (e.code == 1 ? 'denied' : 'unavailable')), {timeout: 5000});
});
</script></body></html>
HTML
cat >"$www/experience_9.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset=utf-8><title>contact the tutor</title>
<style>html, body { margin: 0; height: 100%; background: #d0a020 }
a { display: block; height: 200px; margin: 60px 0 0 100px }</style></head><body>
<a id=mail href="mailto:tutor@korvane.example?subject=Quiz%201" style="background: #3060a0"></a>
<a id=meet href="korvane-meeting://join/42" style="background: #a06030"></a>
<a id=notes href="files/Week%201%20notes.pdf" style="background: #30a060"></a>
</body></html>
HTML
cat >"$www/about_us_9_2_0.html" <<'HTML'
<!DOCTYPE html><html><head><meta charset=utf-8><title>course text</title>
<style>html, body { margin: 0; height: 100%; background: #a020a0; color: #ffffff; font-size: 24px }</style></head><body>
<p>培训课程 Course one: 视频 video.</p><p>第二课 COURSE two, 培训 again.</p><p>Course three 培训课程.</p>
</body></html>
HTML
{
  echo '<!DOCTYPE html><html><head><meta charset=utf-8><title>slow page</title>'
  echo '<style>html, body { margin: 0; height: 100%; background: #2040c0 }</style></head><body>'
  head -c 200000 /dev/zero | tr '\0' ' '
  echo '</body></html>'
} >"$help/index.slow.html"
echo "$training" >"$run/state/site-training.korvane.example"
echo "$www" >"$run/state/site-www.korvane.example"
echo "$help" >"$run/state/site-help.korvane.example"

# A one-page PDF, for the viewer's Save.
mkdir -p "$www/files"
python3 - "$www/files/Week 1 notes.pdf" <<'PY'
import sys
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>"]
text = b"BT /F1 24 Tf 40 100 Td (Week 1 notes) Tj ET"
objs.append(b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream")
objs.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
out, offsets = b"%PDF-1.4\n", []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
start = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for o in offsets:
    out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, start)
open(sys.argv[1], "wb").write(out)
PY
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$run/downloads" >"$run/config/user-dirs.dirs"

# ---- the desktop's program for mailto: links, recording what it is given ---------
mailto_record=$run/mailto.txt
mkdir -p "$run/data/applications"
cat >"$run/record-mailto.sh" <<SH
#!/bin/sh
printf '%s\n' "\$1" >>"$mailto_record"
SH
chmod +x "$run/record-mailto.sh"
printf '[Desktop Entry]\nType=Application\nName=Record mailto\nExec=%s %%u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n' \
  "$run/record-mailto.sh" >"$run/data/applications/korvane-record-mailto.desktop"
printf '[Default Applications]\nx-scheme-handler/mailto=korvane-record-mailto.desktop\n' >"$run/config/mimeapps.list"

# ---- a session bus with a desktop notification server that records ------------------
notes=$run/notifications.log
: >"$notes"
dbus-daemon --session --nofork --address="unix:path=$run/bus" >"$artifacts/dbus.log" 2>&1 &
bus=$!
poll 50 test -S "$run/bus" || fail "the session bus did not start: $(cat "$artifacts/dbus.log")"
# Debian's own Python, which python3-gi is installed for.
system_python=/usr/bin/python3
[ -x "$system_python" ] || system_python=python3
DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus" "$system_python" "$here/notification_server.py" "$notes" "$run/notifier-ready" \
  >"$artifacts/notification_server.log" 2>&1 &
notifier=$!
poll 100 test -s "$run/notifier-ready" ||
  fail "the notification server did not start: $(cat "$artifacts/notification_server.log")"

# ---- the service and the program ---------------------------------------------------
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
served=$artifacts/served.log
: >"$served"
: >"$run/attachment.txt"
python3 "$here/service_proxy.py" "$pki/server.pem" "$pki/server.key" "$run/state" "$run/attachment.txt" "$served" \
  "$port" "$run/ready" >"$artifacts/service_proxy.log" 2>&1 &
proxy=$!
poll 100 test -s "$run/ready" || fail "the service proxy did not start: $(cat "$artifacts/service_proxy.log")"

# What the next start adds to the program's environment.
extra_env=()
start_program() {
  env -i "${extra_env[@]}" PATH="$PATH" DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} ${LANG:+LANG="$LANG"} \
    HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache" \
    XDG_RUNTIME_DIR="$run/runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus" http_proxy="http://127.0.0.1:$port" https_proxy="http://127.0.0.1:$port" \
    "${namespace[@]}" bash -c "$bind_certs" bash "$run/certs" "$program" \
    >>"$artifacts/korvane-training.log" 2>&1 &
  pid=$!
  poll 200 find_main || fail "no main window appeared"
  # The window may still be moved to its kept place: its place is taken once
  # it stays the same from one look to the next.
  local before="" now="" i
  for ((i = 0; i < 50; i++)); do
    client_geometry "$window" || true
    now="$cx $cy $cw $ch"
    [ "$now" = "$before" ] && break
    before=$now
    sleep 0.3
  done
  [ "$now" = "$before" ] || fail "the main window does not keep still ($now)"
}
running() {
  kill -0 "$pid" 2>/dev/null || fail "the program ended early: $(cat "$artifacts/korvane-training.log")"
}
window=""
# The main window: titled Korvane, and no small helper window of the toolkit's.
find_main() {
  running
  local w
  window=""
  for w in $(xdotool search --onlyvisible --name "^Korvane" 2>/dev/null || true); do
    client_geometry "$w" && ((cw >= 300)) && window=$w && return 0
  done
  return 1
}
client_geometry() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  cx=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  cy=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  cw=$(awk '/^ *Width:/ {print $2}' <<<"$info")
  ch=$(awk '/^ *Height:/ {print $2}' <<<"$info")
}
shot=$run/shot.png
pixel() {
  import -window root "$shot" 2>/dev/null && convert "$shot" -format "%[hex:p{$1,$2}]" info:
}
# The page's colour at the left of the page area, a little below its middle:
# away from the pages' links and buttons, the find bar, the messages and the
# download bar.
page_colour() { pixel $((cx + 20)) $((cy + (52 + ch) / 2 + 40)); }
shows() {
  running
  [ "$(page_colour)" = "$1" ]
}
reported() { grep -c "/report?$1\$" "$served" || true; }
has_report() { [ "$(reported "$1")" -ge "${2:-1}" ]; }
# Clicks the toolbar button whose left edge is at $1.
button() { xdotool mousemove $((cx + $1 + 24)) $((cy + 26)) click 1; }
# A screenshot into the artifacts folder once the screen has stopped changing
# from one look to the next (or after three seconds of changes: a blinking
# caret never stops; the picture is for people, not checked).
settled_shot() {
  local before="" now="" i
  for ((i = 0; i < 10; i++)); do
    import -window root "$shot" 2>/dev/null || true
    now=$(convert "$shot" -format '%#' info: 2>/dev/null || true)
    [ -n "$now" ] && [ "$now" = "$before" ] && break
    before=$now
    sleep 0.3
  done
  cp "$shot" "$artifacts/$1"
}

start_program

# ---- course media ----------------------------------------------------------------
poll 600 has_report canplay-mp4=probably || poll 10 has_report canplay-mp4=maybe ||
  fail "the engine cannot play H.264/AAC MP4: $(grep canplay "$served" || echo 'no answer')"
missing=""
for name in "${media[@]}"; do
  poll 300 has_report "$name=played" || missing+=" $name"
done
import -window root "$artifacts/media.png"
[ -z "$missing" ] ||
  fail "these did not play:$missing (reports: $(grep -o 'report?.*' "$served" | tr '\n' ' '); log: $(tail -20 "$artifacts/korvane-training.log"))"
poll 100 has_report "subtitles=%E7%AC%AC%E4%B8%80%E8%AF%BE%20Lesson%20one" ||
  fail "the WebVTT subtitles did not show (reports: $(grep -o 'report?.*' "$served" | tr '\n' ' '))"
# In a window the page opens too; it closes itself once both have played.
xdotool mousemove $((cx + cw - 150)) $((cy + ch - 60)) click 1
for name in video stream; do
  poll 300 has_report "popup-$name=played" || fail "the $name did not play in the window the page opened"
done
popup_gone() { ! xdotool search --onlyvisible --name "^popup media$" >/dev/null 2>&1; }
poll 100 popup_gone || fail "the window the page opened did not close"

# ---- permissions, answered both ways, then asked again after a restart ------------
dialog=""
find_dialog() {
  running
  dialog=$(xdotool search --onlyvisible --name "Site permission" 2>/dev/null | head -n 1 || true)
  [ -n "$dialog" ]
}
no_dialog() { ! find_dialog; }
gone() { ! xdotool search --onlyvisible --name "Site permission" 2>/dev/null | grep -qx "$1"; }
answer_dialog() {
  poll 100 find_dialog || fail "no permission dialog asked about $1"
  sleep 0.3
  import -window root "$artifacts/permission-$1.png"
  xdotool windowactivate --sync "$dialog" 2>/dev/null || true
  xdotool key --clearmodifiers "$2"
  poll 50 gone "$dialog" || fail "the $1 dialog stayed after $2"
}
start_exam() {
  poll 100 shows 20A040 || fail "the introduction page did not show"
  xdotool mousemove $((cx + cw / 2)) $((cy + 52 + 60 + 100)) click 1
}
button 48
start_exam
answer_dialog notifications alt+a
poll 100 has_report notifications=granted || fail "allowing notifications did not reach the page"
poll 100 grep -q "考试开始 · The exam starts" "$notes" || fail "the allowed notification did not reach the desktop"
answer_dialog geolocation Return
poll 100 has_report geolocation=denied || fail "denying the position did not reach the page"
# A click on the notification brings the window forward, and the page hears of it.
xdotool windowminimize --sync "$window"
kill -USR1 "$notifier"
poll 100 has_report notification=clicked || fail "the click on the notification did not reach the page"
visible() { xdotool search --onlyvisible --name "^Korvane" 2>/dev/null | grep -qx "$window"; }
poll 50 visible || fail "the click on the notification did not bring the window back"
kept=$run/data/korvane-training/permissions.ini
grep -q '^notifications=allow$' "$kept" && grep -q '^geolocation=deny$' "$kept" ||
  fail "the answers are not kept in $kept: $(cat "$kept" 2>/dev/null)"
stop_program
start_program
button 48
start_exam
poll 100 has_report notifications=granted 2 || fail "after a restart the page did not get its notifications"
poll 100 has_report geolocation=denied 2 || fail "after a restart the page was not denied its position"
find_dialog && fail "after a restart a permission dialog asked again"

# ---- links to other programs -------------------------------------------------------
button 144
poll 100 shows D0A020 || fail "the account application page did not show"
page_loads=$(grep -c "^www.korvane.example /experience_9.html$" "$served")
xdotool mousemove $((cx + cw / 2)) $((cy + 52 + 60 + 100)) click 1
poll 100 test -s "$mailto_record" || fail "the mailto: link did not reach the desktop's handler"
[ "$(head -n 1 "$mailto_record")" = "mailto:tutor@korvane.example?subject=Quiz%201" ] ||
  fail "the handler was given $(cat "$mailto_record")"
xdotool mousemove $((cx + cw / 2)) $((cy + 52 + 60 + 200 + 60 + 100)) click 1
poll 100 grep -q "no program opens korvane-meeting: links" "$artifacts/korvane-training.log" ||
  fail "the scheme without handler was not reported"
settled_shot no-handler.png
shows D0A020 || fail "the page did not stay after the links"
[ "$(grep -c "^www.korvane.example /experience_9.html$" "$served")" -eq "$page_loads" ] ||
  fail "the page was loaded again after the links"
grep -q "no program opens korvane-meeting: links" "$artifacts/korvane-training.log" ||
  fail "the scheme without handler was not reported"

# ---- a PDF saved from the viewer keeps its name ------------------------------------------
# Beside the message at the bottom of the page, which takes the clicks on it.
xdotool mousemove $((cx + 150)) $((cy + 52 + 60 + 200 + 60 + 200 + 60 + 20)) click 1
poll 100 grep -q "^www.korvane.example /files/Week%201%20notes.pdf$" "$served" || fail "the PDF was not opened"
# The viewer takes Ctrl+S only once it has read the document, which nothing
# outside its page tells: a click into it and the keys again every few
# seconds until the file is there (at most a minute).
saved_pdf=$run/downloads/"Week 1 notes.pdf"
save_pdf() {
  local attempt
  for ((attempt = 0; attempt < 15; attempt++)); do
    running
    xdotool mousemove $((cx + cw / 2)) $((cy + ch / 2)) click 1
    sleep 0.3
    xdotool key --clearmodifiers ctrl+s
    poll 40 test -s "$saved_pdf" && return 0
  done
  return 1
}
save_pdf ||
  { import -window root "$artifacts/pdf-failed.png"; fail "the PDF viewer's save is not $saved_pdf: $(ls -A "$run/downloads" 2>&1)"; }
cmp -s "$saved_pdf" "$www/files/Week 1 notes.pdf" || fail "the saved PDF is not the document"
import -window root "$artifacts/pdf-saved.png"

# ---- find in page ---------------------------------------------------------------------
button 192
poll 100 shows A020A0 || fail "the contact page did not show"
bar_corner() { pixel $((cx + cw - 60)) $((cy + 52 + 12)); }
xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+f
poll 50 bash -c "[ \"\$(import -window root '$shot' 2>/dev/null && convert '$shot' -format '%[hex:p{$((cx + cw - 60)),$((cy + 52 + 12))}]' info:)\" != A020A0 ]" ||
  { import -window root "$artifacts/find-failed.png"; fail "Ctrl+F showed no find bar at the top right of the page"; }
xdotool type --delay 50 "培训"
settled_shot find.png
# The match shown is marked apart from the others, in the current match's
# orange, also while the keys go to the bar.
current_match=$(convert "$shot" -crop "${cw}x200+${cx}+$((cy + 52))" -alpha off -fuzz 18% -fill black +opaque '#FF9632' -fill white -opaque '#FF9632' \
  -format '%[fx:round(mean*w*h)]' info:)
[ "$current_match" -ge 200 ] || fail "the find bar's current match is not marked on the page ($current_match orange pixels)"
xdotool key Escape
poll 50 bash -c "[ \"\$(import -window root '$shot' 2>/dev/null && convert '$shot' -format '%[hex:p{$((cx + cw - 60)),$((cy + 52 + 12))}]' info:)\" = A020A0 ]" ||
  fail "Esc did not close the find bar"

# ---- a slow page: the progress line, and Esc ------------------------------------------
line_shows() { [ "$(pixel $((cx + 2)) $((cy + 52 + 1)))" = 2A7AE2 ]; }
button 96
poll 100 line_shows ||
  { import -window root "$artifacts/loading-failed.png"; fail "no progress line under the toolbar while the slow page loads"; }
import -window root "$artifacts/loading.png"
xdotool windowactivate --sync "$window" key Escape
poll 50 bash -c "! { [ \"\$(import -window root '$shot' 2>/dev/null && convert '$shot' -format '%[hex:p{$((cx + 2)),$((cy + 52 + 1))}]' info:)\" = 2A7AE2 ]; }" ||
  fail "Esc did not stop the slow load"

# ---- the window: icon, class, and its place kept from one start to the next ----------
xprop -id "$window" WM_CLASS | grep -q '"korvane-training", "korvane-training"' ||
  fail "WM_CLASS is $(xprop -id "$window" WM_CLASS)"
xprop -id "$window" -notype 32c _NET_WM_ICON | grep -q '= 16, 16,' || fail "the window has no icon"
xdotool windowsize "$window" 800 600
xdotool windowmove "$window" 60 40
# The new place is taken once the window has the size, keeps still from one
# look to the next, and the kept file holds that size and stays the same
# over a look (a look is longer than the program's wait before it writes).
geometry_file=$run/config/korvane-training/window.ini
placed_and_kept() {
  running
  client_geometry "$window" || return 1
  local now="$cx $cy $cw $ch" file_now
  file_now=$(cat "$geometry_file" 2>/dev/null || true)
  if [ "$cw" -eq 800 ] && [ "$ch" -eq 600 ] && [ "$now" = "${last_place:-}" ] && [ "$file_now" = "${last_file:-}" ] &&
    grep -q '^Width=800$' <<<"$file_now" && grep -q '^Height=600$' <<<"$file_now"; then
    return 0
  fi
  last_place=$now
  last_file=$file_now
  sleep 0.6
  return 1
}
last_place=""
last_file=""
poll 50 placed_and_kept || {
  client_geometry "$window" || true
  fail "the window did not take the size 800x600 and keep it ($cx $cy $cw $ch; kept: $(cat "$geometry_file" 2>/dev/null))"
}
moved="$cx $cy $cw $ch"
stop_program
start_program
at_moved() {
  running
  client_geometry "$window" && [ "$cx $cy $cw $ch" = "$moved" ]
}
poll 100 at_moved || fail "the window came back at $cx $cy $cw $ch, not $moved"
settled_shot restored.png
stop_program
sed -i 's/^X=.*/X=50000/' "$run/config/korvane-training/window.ini"
# This time without a FLAC decoder (GStreamer gives both of them no rank): the
# home page's FLAC audio cannot play, and the log names it, the decoder it
# lacks for its caps and the decoders that the ranks keep out of use.
extra_env=(GST_PLUGIN_FEATURE_RANK=flacdec:NONE,avdec_flac:NONE)
start_program
poll 100 grep -q "is on no monitor now" "$artifacts/korvane-training.log" ||
  fail "the place off every monitor was not reported"
client_geometry "$window"
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
((cx >= 0 && cx < screen_w)) || fail "a kept place off every monitor put the window at $cx"
grep -q "is on no monitor now" "$artifacts/korvane-training.log" || fail "the place off every monitor was not reported"
flac_line() { grep "https://training.korvane.example/lecture.mka cannot play: " "$artifacts/korvane-training.log"; }
missing_decoder() {
  grep -q "lecture.mka cannot play: no decoder for audio/x-flac (.*avdec_flac and flacdec are installed but ranked out of use)" \
    "$artifacts/korvane-training.log"
}
poll 300 missing_decoder ||
  fail "the missing FLAC decoder was not named: $(flac_line || echo 'no line') (reports: $(grep -o 'report?flac.*' "$served" | tr '\n' ' '))"
grep -q "lecture-gone.mka cannot play: its address answers HTTP 404" "$artifacts/korvane-training.log" ||
  fail "the audio whose address answers 404 was not named so: $(grep 'lecture-gone' "$artifacts/korvane-training.log" || echo 'no line')"

running
echo "trainee's day: ${media[*]} played, subtitles shown; notifications allowed and the position denied through" \
  "the dialog and kept across a restart; video and HLS in a pop-up; mailto: handed to the desktop, a scheme without handler reported, the" \
  "page staying; the PDF saved under its name; find bar; progress line stopped by Esc; icon, class and place kept; a medium without decoder" \
  "named; screenshots in $artifacts"
