#!/usr/bin/env bash
# Drives the built program from outside on the X display it is given (run it
# through scripts/run-with-display.sh), with the training service played by
# service_proxy.py on the loopback interface: the program's environment sends
# every request through that proxy, which answers the service's HTTPS hosts
# under a certificate of an authority made for this run. The program trusts
# that authority because it runs in a mount namespace of its own in which the
# system's CA bundle (the one GnuTLS reads) holds only it; nothing reaches the
# network. Each page has a background colour of its own, so the screen tells
# which page shows.
#
# Checks: the main window fills the screen; while the service does not
# answer, the start page is the program's error page, and once it answers the
# page's retry button loads the training system's page; a single pointer jump
# onto each of the five buttons shows a balloon below it with the button's
# caption, and a click on each button shows its page; a page that leads to an
# attachment saves it into the download folder set in user-dirs.dirs, a second
# time under a new name, and the download bar shows them; Ctrl+Shift+G shows
# the preview window. Then, as a user of a desktop with a window manager
# (run-with-display.sh starts openbox): over the proxy's exam page the window
# is resized, maximised, restored and made fullscreen with the page as large
# as what shows of it each time; the page's fullscreen shows its element alone,
# and a double click on its video shows the video's frames alone;
# every dialog a page can ask for shows over the window, centred on it, and is
# answered with keys; closing over typed text asks, staying keeps the window,
# and a second close while it asks ends the program. The screenshots stay in
# the artifacts folder, one per step of the last part (desktop-NN-*.png).
#
#   EndToEnd.sh <korvane-training> <artifacts folder>
set -euo pipefail
program=$(realpath "$1")
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.log

fail() {
  echo "end-to-end: $*" >&2
  exit 1
}
for tool in xdotool xwininfo xprop wmctrl import convert compare fc-match openssl python3 unshare; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# Runs the command after $1 until it succeeds, at most $1 times a tenth of a
# second apart.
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

run=$(mktemp -d /tmp/korvane-e2e-XXXXXX)
pid=""
proxy=""
cleanup() {
  local p
  for p in $pid $proxy; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$run"
}
trap cleanup EXIT

# The run's authority and the service's certificate, for its three hosts.
pki=$run/pki
mkdir -p "$pki" "$run/certs" "$run/state" "$run/home" "$run/config" "$run/downloads"
mkdir -m 700 "$run/runtime"
. "$here/test_authority.sh"
make_test_authority "$pki" "$run/certs" "Korvane end-to-end test authority"

# Without a namespace showing the run's CA as /etc/ssl/certs the HTTPS pages
# cannot be trusted, and the test cannot run.
find_cert_namespace "$run/certs"
if [ ${#namespace[@]} -eq 0 ]; then
  echo "end-to-end: skipped: this system lets the test make no mount namespace (unshare --mount) for its CA" >&2
  exit 77
fi

# The service answers only once the program shows that it cannot be reached:
# the proxy's port is chosen now and listened on later.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
served=$artifacts/served.log
: >"$served"
# The attachment that the download pages lead to, in content of this run.
attachment=$run/attachment/report.txt
mkdir -p "$run/attachment"
{
  echo "Korvane training report"
  head -c 96000 /dev/urandom | od -A n -t x1
} >"$attachment"
start_service() {
  python3 "$here/service_proxy.py" "$pki/server.pem" "$pki/server.key" "$run/state" "$attachment" "$served" \
    "$port" "$run/ready" >"$artifacts/service_proxy.log" 2>&1 &
  proxy=$!
  poll 100 test -s "$run/ready" || fail "the service proxy did not start: $(cat "$artifacts/service_proxy.log")"
}

# The program's environment is made from nothing: the display, the proxy, a
# home and XDG folders of this run (so no desktop setting of the caller's
# session applies, and the browser session is removed at the end), and a
# download folder of its own.
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$run/downloads" >"$run/config/user-dirs.dirs"
env -i PATH="$PATH" DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} ${LANG:+LANG="$LANG"} \
  HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache" \
  XDG_RUNTIME_DIR="$run/runtime" http_proxy="http://127.0.0.1:$port" https_proxy="http://127.0.0.1:$port" \
  "${namespace[@]}" bash -c "$bind_certs" bash "$run/certs" "$program" \
  >"$artifacts/korvane-training.log" 2>&1 &
pid=$!

running() {
  kill -0 "$pid" 2>/dev/null || fail "the program ended early: $(cat "$artifacts/korvane-training.log")"
}

window=""
find_main() {
  running
  window=$(xdotool search --onlyvisible --name "Korvane" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ]
}
poll 200 find_main || fail "no main window appeared"

# The window manager frames the window: its client area (cx, cy, cw, ch, on
# the screen) is inside the frame, whose extents are fl, fr, ft and fb.
client_geometry() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  cx=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  cy=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  cw=$(awk '/^ *Width:/ {print $2}' <<<"$info")
  ch=$(awk '/^ *Height:/ {print $2}' <<<"$info")
  read -r fl fr ft fb < <(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ',')
  fl=${fl:-0} fr=${fr:-0} ft=${ft:-0} fb=${fb:-0}
}
# The frame around the window covers the work area (the whole screen here).
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
fills_screen() {
  running
  client_geometry "$window" &&
    [ $((cx - fl)) -eq 0 ] && [ $((cy - ft)) -eq 0 ] &&
    [ $((cw + fl + fr)) -eq "$screen_w" ] && [ $((ch + ft + fb)) -eq "$screen_h" ]
}
poll 100 fills_screen ||
  fail "the main window's frame is at $((cx - fl)),$((cy - ft)) size $((cw + fl + fr))x$((ch + ft + fb)), not filling the ${screen_w}x$screen_h screen"
# Where the client area starts on the screen.
ox=$cx oy=$cy

# The pages' colours (service_proxy.py), sampled in the middle of the page area.
declare -A colour=(
  [training]=C03020 [introduction]=20A040 [help]=2040C0 [application]=D0A020 [contact]=A020A0
)
sample_x=$((ox + cw / 2))
sample_y=$((oy + (52 + ch) / 2))
shot=$run/shot.png
page_colour() {
  import -window root "$shot" 2>/dev/null && convert "$shot" -format "%[hex:p{$sample_x,$sample_y}]" info:
}
shows() {
  running
  [ "$(page_colour)" = "${colour[$1]}" ]
}

# The start page cannot be loaded yet: the program shows its own page for that,
# text on white with the retry button below everything else; it is taken once
# the box around what it shows stays the same from one look to the next.
page_area="${cw}x$((ch - 52))+$ox+$((oy + 52))"
content=""
shows_error_page() {
  running
  [ "$(page_colour)" = FFFFFF ] || return 1
  local before=$content
  content=$(convert "$shot" -crop "$page_area" +repage -format '%@' info: 2>/dev/null || true)
  [[ "$content" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[2] > 100)) &&
    [ "$content" = "$before" ]
}
poll 300 shows_error_page || fail "the start page without its server did not show the error page"
cp "$shot" "$artifacts/offline.png"
[[ "$content" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]
retry_x=$((ox + BASH_REMATCH[3] + 24))
retry_y=$((oy + 52 + BASH_REMATCH[4] + BASH_REMATCH[2] - 12))
[ "$(convert "$shot" -format "%[hex:p{$retry_x,$retry_y}]" info:)" != FFFFFF ] ||
  fail "no retry button at the bottom of the error page ($content)"

# Once the service answers, the page's button loads the start page.
start_service
xdotool mousemove "$retry_x" "$retry_y" click 1
poll 300 shows training || fail "the retry button did not load the training system's page (page colour $(page_colour))"
grep -qx "training.korvane.example /" "$served" || fail "the training system's page was not asked of the server"
import -window root "$artifacts/start.png"

# The toolbar: buttons 48 x 48 at (Left, 2); the balloon's stem points at
# (Left + 10, 82), and its window's left edge is 16 pixels left of the stem;
# the stem is 12 pixels high and the body's corners have a radius of 6.
declare -A left=([training]=0 [introduction]=48 [help]=96 [application]=144 [contact]=192)
declare -A address=(
  [training]="training.korvane.example /" [introduction]="www.korvane.example /lms_18_3.html"
  [help]="help.korvane.example /" [application]="www.korvane.example /experience_9.html"
  [contact]="www.korvane.example /about_us_9_2_0.html"
)
balloon_y=82

# The visible window other than the main one at the balloon's place for the
# button $1; sets balloon and its geometry. The balloon is a window of the
# screen's own (no frame of the window manager's), and it shows for half a
# second: one listing of the screen's windows finds it, and only the windows
# at its place are asked whether they show (on a loaded machine a question to
# every window of the screen takes longer than the balloon stays).
balloon=""
# Top-level windows whose top edge is at $1 (and left edge at $2, if given)
# and that show, as "id W H X Y", one a line.
screen_windows_at() {
  local id w h x y
  xwininfo -root -children 2>/dev/null |
    sed -n 's/^ *\(0x[0-9a-f]*\) .* \([0-9]*\)x\([0-9]*\)+\(-*[0-9]*\)+\(-*[0-9]*\) .*$/\1 \2 \3 \4 \5/p' |
    while read -r id w h x y; do
      [ "$y" -eq "$1" ] || continue
      [ -z "${2:-}" ] || [ "$x" -eq "$2" ] || continue
      viewable "$id" && echo "$id $w $h $x $y"
    done
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
find_balloon() {
  local want_x=$((left[$1] + 10 - 16)) id WIDTH HEIGHT X Y
  balloon=""
  while read -r id WIDTH HEIGHT X Y; do
    if [ "$X" -eq "$want_x" ] && [ "$Y" -eq "$balloon_y" ]; then
      balloon=$id
      # The body inside its rounded corners, below the stem: the caption
      # without any of the page around the balloon.
      local inside_x=$((X + 6)) inside_w=$((WIDTH - 12))
      ((inside_x >= 0)) || { inside_w=$((inside_w + inside_x)) && inside_x=0; }
      balloon_body=${inside_w}x$((HEIGHT - 12 - 12))+$inside_x+$((Y + 12 + 6))
      return 0
    fi
  done < <(screen_windows_at "$balloon_y" "$want_x")
  return 1
}
no_balloon() { [ -z "$(screen_windows_at "$balloon_y")" ]; }

# Each button in an order in which every click changes the page: one jump of
# the pointer onto its centre shows its balloon; the click shows its page.
order=(introduction help application contact training)
# A screenshot shows the balloon when the balloon's window shows before and
# after it (each shows once) and its body holds the caption's dark strokes;
# when it was gone too soon or not drawn yet, as a loaded machine may leave
# it, the pointer jumps off the toolbar's buttons and onto the button again.
# Every jump must show the balloon.
caption_drawn() {
  local darkest
  darkest=$(convert "$1" -crop "$balloon_body" +repage -colorspace Gray -format '%[fx:int(255*minima)]' info: \
    2>/dev/null) || return 1
  [[ "$darkest" =~ ^[0-9]+$ ]] && ((darkest < 96))
}
for name in "${order[@]}"; do
  taken=""
  for _ in $(seq 1 20); do
    xdotool mousemove $((ox + left[$name] + 24)) $((oy + 2 + 24))
    poll 30 find_balloon "$name" || fail "no balloon appeared below the $name button after the pointer jumped onto it"
    import -window root "$artifacts/balloon-$name.png"
    viewable "$balloon" && caption_drawn "$artifacts/balloon-$name.png" && taken=yes
    poll 30 no_balloon || fail "the $name button's balloon stayed on screen"
    [ -n "$taken" ] && break
    xdotool mousemove $((ox + cw / 2)) $((oy + 2 + 24))
  done
  [ -n "$taken" ] || fail "the $name button's balloon never stayed long enough for a screenshot (20 tries)"
  convert "$artifacts/balloon-$name.png" -crop "$balloon_body" +repage "$artifacts/caption-$name.png"
  xdotool click 1
  poll 100 shows "$name" || fail "the $name button did not show its page (page colour $(page_colour))"
  grep -qx "${address[$name]}" "$served" || fail "the $name page was not asked of the server for ${address[$name]}"
  import -window root "$artifacts/page-$name.png"
done

# Each balloon shows its own caption: of the five captions drawn here in the
# font the desktop gives Chinese text, the balloon's body is closest to its
# button's (the best placed match of each, by RMSE).
declare -A caption=([training]=培训系统 [introduction]=系统介绍 [help]=帮助中心 [application]=申请账号 [contact]=联系我们)
font=$(fc-match -s -f '%{file}|%{lang}\n' sans | grep -m 1 'zh-cn' | cut -d '|' -f 1 || true)
[ -n "$font" ] || fail "no font for Chinese text (scripts/install-deps.sh installs one)"
for name in "${order[@]}"; do
  body=$artifacts/caption-$name.png
  paper=$(convert "$body" -format '%[hex:p{0,0}]' info:)
  for text in "${order[@]}"; do
    convert -background "#$paper" -fill black -font "$font" -density 96 -pointsize 10 label:"${caption[$text]}" \
      -trim +repage "$run/text-$text.png"
  done
  best="" best_score=""
  for text in "${order[@]}"; do
    score=$( (compare -dissimilarity-threshold 1 -metric RMSE -subimage-search "$body" "$run/text-$text.png" null: 2>&1 ||
      true) | awk '{print $1}')
    [[ "$score" =~ ^[0-9.e+-]+$ ]] || fail "compare could not match a caption: $score"
    if [ -z "$best" ] || awk -v a="$score" -v b="$best_score" 'BEGIN { exit !(a < b) }'; then
      best=$text best_score=$score
    fi
  done
  [ "$best" = "$name" ] || fail "the $name button's balloon reads like \"${caption[$best]}\", not \"${caption[$name]}\""
done

# Downloads: the help centre's page now sends the browser to an attachment,
# which the program saves into the download folder of user-dirs.dirs under its
# name; a second one of the same name gets a new name and leaves the first as
# it was. The bar at the bottom of the browser then shows both.
touch "$run/state/download-help.korvane.example"
name=$(basename "$attachment")
saved=$run/downloads/$name
again="$run/downloads/${name%.*} (1).${name##*.}"
landed() {
  running
  [ -f "$1" ] && cmp -s "$attachment" "$1"
}
xdotool mousemove $((ox + left[help] + 24)) $((oy + 2 + 24)) click 1
poll 200 landed "$saved" || fail "the download did not land as $saved: $(ls -A "$run/downloads")"
xdotool click 1
poll 200 landed "$again" || fail "the second download did not land as $again: $(ls -A "$run/downloads")"
cmp -s "$attachment" "$saved" || fail "the second download changed the first"
[ "$(ls -A "$run/downloads" | wc -l)" -eq 2 ] || fail "the download folder holds more than the two files: $(ls -A "$run/downloads")"
rm "$run/state/download-help.korvane.example"
# The bar: what is drawn over the page's white reaches the window's bottom, and
# it is taken once it stays the same from one look to the next.
bar=""
bar_settled() {
  running
  [ "$(page_colour)" = FFFFFF ] || return 1
  local before=$bar
  bar=$(convert "$shot" -crop "$page_area" +repage -format '%@' info: 2>/dev/null || true)
  [[ "$bar" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] &&
    ((BASH_REMATCH[4] > 0 && BASH_REMATCH[2] + BASH_REMATCH[4] == ch - 52)) && [ "$bar" = "$before" ]
}
poll 100 bar_settled || fail "no download bar at the bottom of the browser ($bar)"
cp "$shot" "$artifacts/downloads.png"

# Gives window $1 the focus as a user's click would, and waits until the
# window manager reports it active: keys typed before go elsewhere.
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
activate() {
  running
  wmctrl -i -a "$1"
  poll 100 active "$1" || fail "the window manager did not give the focus to window $1"
}

# The keyboard shortcut opens the hidden preview window.
# (Typed as the user types it: to the window that has the focus.)
activate "$window"
xdotool key ctrl+shift+g
preview=""
find_preview() {
  preview=$(xdotool search --onlyvisible --name "^Form1$" 2>/dev/null | head -n 1 || true)
  [ -n "$preview" ]
}
poll 100 find_preview || fail "Ctrl+Shift+G did not show the preview window"
import -window root "$artifacts/preview.png"
running

# ---- The window on a desktop with a window manager ----
# The training system's home page becomes the exam page of service_proxy.py,
# which reports its size (innerWidth x innerHeight), its fullscreen element
# and the answers of its dialogs as requests of /report. Each step keeps a
# screenshot, desktop-NN-step.png.
touch "$run/state/exam-training.korvane.example"
# The exam page's video: red frames.
ffmpeg -hide_banner -loglevel error -f lavfi -i color=c=0xC02020:s=320x240:d=30:r=10 -c:v libvpx -b:v 100k \
  -y "$run/state/clip.webm" || fail "ffmpeg could not make the exam page's video"
step=0
snap() {
  step=$((step + 1))
  import -window root "$artifacts/$(printf 'desktop-%02d-%s.png' "$step" "$1")"
}
reported() { grep -o "/report?$1.*" "$served" | tail -n 1 | sed "s|^/report?$1||"; }
pixel() { convert "$shot" -format "%[hex:p{$1,$2}]" info:; }

activate "$window"
xdotool mousemove $((ox + left[training] + 24)) $((oy + 2 + 24)) click 1
poll 200 grep -q "/report?size=" "$served" || fail "the exam page did not load"

# The page fills the client area below the toolbar, and the download bar
# under it: it reports the width of the client area, and its fixed footer (at
# the page's bottom, innerHeight) is the last thing on screen above the bar or
# the window's edge.
page_fits() {
  running
  client_geometry "$window" || return 1
  local want=$1 size height bottom
  size=$(reported size= | cut -d '&' -f 1)
  [ "${size%x*}" -eq "$cw" ] 2>/dev/null || return 1
  height=${size#*x}
  ((52 + height <= ch)) || return 1
  [ "$(reported size= | cut -d '&' -f 3)" = "fullscreen=$want" ] || return 1
  import -window root "$shot" 2>/dev/null || return 1
  bottom=$((cy + 52 + height - 1))
  [ "$(pixel $((cx + cw / 2)) "$bottom")" = 10A010 ] || return 1
  ((52 + height == ch)) || [ "$(pixel $((cx + cw / 2)) $((bottom + 1)))" != 10A010 ]
}
expect_fits() {
  poll 100 page_fits none ||
    fail "$1: the page reports $(reported size=) in a client area of ${cw}x$ch (the toolbar 52 high)"
  snap "$2"
}
is_client() { client_geometry "$window" && [ "$cw" -eq "$1" ] && [ "$ch" -eq "$2" ]; }

expect_fits "shown" shown
shown_w=$cw shown_h=$ch
for size in 900x600 1100x700; do
  xdotool windowsize "$window" "${size%x*}" "${size#*x}"
  poll 100 is_client "${size%x*}" "${size#*x}" || fail "the window did not take the size $size (${cw}x$ch)"
  expect_fits "resized to $size" "resized-$size"
done
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
poll 100 fills_screen || fail "the maximised window does not fill the screen"
expect_fits "maximised" maximised
wmctrl -i -r "$window" -b remove,maximized_vert,maximized_horz
poll 100 is_client 1100 700 || fail "the restored window is ${cw}x$ch, not 1100x700 as before"
expect_fits "restored" restored
wmctrl -i -r "$window" -b add,fullscreen
poll 100 is_client "$screen_w" "$screen_h" || fail "the fullscreen window is ${cw}x$ch"
expect_fits "window fullscreen" window-fullscreen
wmctrl -i -r "$window" -b remove,fullscreen
poll 100 is_client 1100 700 || fail "the window back from fullscreen is ${cw}x$ch, not 1100x700"
expect_fits "back from fullscreen" window-fullscreen-back

# The page's fullscreen: its element alone over the whole screen (no
# toolbar, no download bar); Esc returns the window as it was.
xdotool mousemove $((cx + cw / 2)) $((cy + 52 + 250)) click 1
xdotool key f
stage_alone() {
  running
  [ "$(reported size= | cut -d '&' -f 1,3)" = "size=${screen_w}x$screen_h&fullscreen=stage" ] ||
    [ "$(reported size= | cut -d '&' -f 1,3)" = "${screen_w}x$screen_h&fullscreen=stage" ] || return 1
  import -window root "$shot" 2>/dev/null || return 1
  [ "$(pixel 1 1)" = E06020 ] && [ "$(pixel $((screen_w - 2)) $((screen_h - 2)))" = E06020 ] &&
    [ "$(pixel $((screen_w / 2)) $((screen_h / 2)))" = E06020 ]
}
poll 100 stage_alone || fail "the page's fullscreen does not show its element alone ($(reported size=))"
snap page-fullscreen
xdotool key Escape
poll 100 is_client 1100 700 || fail "Esc did not return the window to 1100x700 (${cw}x$ch)"
expect_fits "back from the page's fullscreen" page-fullscreen-back

# The video shows its frames inline; a double click makes it fullscreen, where
# its frames fill the screen's middle, and a second one returns.
red() { [[ "$1" =~ ^([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})$ ]] && ((16#${BASH_REMATCH[1]} > 150 &&
  16#${BASH_REMATCH[2]} < 90 && 16#${BASH_REMATCH[3]} < 90)); }
video_x=$((cx + 300 + 120)) video_y=$((cy + 52 + 60 + 70))
video_inline() {
  running
  import -window root "$shot" 2>/dev/null && red "$(pixel "$video_x" "$video_y")"
}
poll 150 video_inline || fail "the video shows no frames inline (pixel $(pixel "$video_x" "$video_y"))"
snap video-inline
xdotool mousemove "$video_x" "$video_y" click --repeat 2 --delay 120 1
# The video alone over the screen: its frames in the middle, black bars (of
# the other shape than the screen's) at the edges, nothing of the page.
video_alone() {
  running
  [ "$(reported size= | cut -d '&' -f 1,3)" = "${screen_w}x$screen_h&fullscreen=clip" ] || return 1
  import -window root "$shot" 2>/dev/null && red "$(pixel $((screen_w / 2)) $((screen_h / 2)))" &&
    [ "$(pixel 1 1)" = 000000 ] && [ "$(pixel $((screen_w - 2)) $((screen_h - 2)))" = 000000 ]
}
poll 150 video_alone ||
  fail "a double click did not show the video's frames in fullscreen ($(reported size=), pixel $(pixel $((screen_w / 2)) $((screen_h / 2))))"
snap video-fullscreen
xdotool mousemove $((screen_w / 2)) $((screen_h / 2)) click --repeat 2 --delay 120 1
poll 100 is_client 1100 700 || fail "a second double click did not return the window to 1100x700 (${cw}x$ch)"
expect_fits "back from the video's fullscreen" video-fullscreen-back

# The dialogs: each a window of its own for the main window (transient for
# it) centred on it, answered with keys.
dialog=""
find_dialog() {
  running
  local w
  dialog=""
  for w in $(xdotool search --onlyvisible --name "" 2>/dev/null || true); do
    [ "$w" = "$window" ] && continue
    if xprop -id "$w" WM_TRANSIENT_FOR 2>/dev/null | grep -qi "$(printf '0x%x' "$window")\$"; then
      dialog=$w
      return 0
    fi
  done
  return 1
}
centred() {
  local mx my mw mh
  client_geometry "$window" || return 1
  mx=$cx my=$cy mw=$cw mh=$ch
  client_geometry "$dialog" || return 1
  local dx=$((cx + cw / 2 - mx - mw / 2)) dy=$((cy + ch / 2 - my - mh / 2))
  client_geometry "$window"
  ((dx * dx <= 1600 && dy * dy <= 1600))
}
no_dialog() { ! find_dialog; }
open_dialog() {
  poll 100 find_dialog || fail "$1 showed no dialog over the main window"
  poll 20 centred || fail "$1's dialog is not centred on the main window"
  poll 100 active "$dialog" || fail "$1's dialog did not get the focus"
  sleep 0.3  # its first drawing, for the screenshot
  snap "$2"
}
answered() { [ "$(reported "$1")" = "$2" ]; }
# Keys for the page go to the main window (a closed dialog may leave the focus
# with the preview window).
to_main() { activate "$window"; }

xdotool key a
open_dialog "alert()" alert
xdotool key Return
poll 100 answered alert= closed || fail "Return did not close the alert"
to_main
xdotool key c
open_dialog "confirm()" confirm
xdotool key Return
poll 100 answered confirm= true || fail "Return did not confirm ($(reported confirm=))"
to_main
xdotool key c
poll 100 find_dialog || fail "the second confirm() showed no dialog"
xdotool key Escape
poll 100 answered confirm= false || fail "Esc did not cancel the confirm ($(reported confirm=))"
to_main
xdotool key p
open_dialog "prompt()" prompt
xdotool type "Li Lei"
xdotool key Return
poll 100 answered prompt= "Li%20Lei" || fail "the prompt did not answer the typed text ($(reported prompt=))"
to_main
xdotool key F2
open_dialog "the file input" file-chooser
xdotool key Escape
poll 100 no_dialog || fail "Esc did not close the file chooser"
to_main
xdotool key ctrl+p
open_dialog "Ctrl+P" print
xdotool key Escape
poll 100 no_dialog || fail "Esc did not close the print dialog"

# HTTP authentication: Esc cancels and the server's refusal shows; the user
# name and password sign in.
shows_colour() { running && [ "$(page_colour)" = "$1" ]; }
to_main
xdotool key l
open_dialog "a page behind HTTP authentication" authentication
xdotool key Escape
poll 100 shows_colour 404040 || fail "the cancelled authentication did not show the server's refusal"
# The exam page again, through the toolbar's button.
exam_again() {
  : >"$served"
  xdotool mousemove $((cx + left[training] + 24)) $((cy + 2 + 24)) click 1
  poll 100 grep -q "/report?size=" "$served" || fail "the exam page did not come back"
}
exam_again
xdotool mousemove $((cx + cw / 2)) $((cy + 52 + 250)) click 1
to_main
xdotool key l
poll 100 find_dialog || fail "the second visit of the private page showed no dialog"
xdotool type student
xdotool key Tab
xdotool type s3cret
xdotool key Return
poll 100 shows_colour 208080 || fail "signing in did not show the private page (page colour $(page_colour))"
snap signed-in
exam_again

# Proxy authentication, for a plain-HTTP page through the proxy: the dialog
# names the proxy; its user name and password get the page.
touch "$run/state/proxy-auth-plain"
xdotool mousemove $((cx + cw / 2)) $((cy + 52 + 250)) click 1
to_main
xdotool key h
open_dialog "a page through a proxy that asks for authentication" proxy-authentication
grep -qx "proxy 407" "$served" || fail "the proxy did not ask for authentication"
xdotool type campus
xdotool key Tab
xdotool type proxypass
xdotool key Return
poll 100 shows introduction || fail "proxy authentication did not show the page (page colour $(page_colour))"
rm "$run/state/proxy-auth-plain"
snap proxy-signed-in
exam_again

# Closing over a page that asks to stay: the question shows; Return stays and
# keeps the window; closing again while the question shows closes, and the
# program ends.
xdotool mousemove $((cx + cw / 2)) $((cy + 52 + 250)) click 1
to_main
xdotool key t
xdotool type 42
# The close waits until the text shows in the answer field (20, 20 in the
# page, 200 wide): the engine hands keys to the page one by one, and a close
# asked meanwhile may reach the page before them.
typed() {
  running
  import -window root "$shot" 2>/dev/null || return 1
  local darkest
  darkest=$(convert "$shot" -crop "170x12+$((cx + 24))+$((cy + 52 + 25))" +repage -colorspace Gray \
    -format '%[fx:int(255*minima)]' info: 2>/dev/null) || return 1
  [[ "$darkest" =~ ^[0-9]+$ ]] && ((darkest < 64))
}
poll 100 typed || fail "the text typed into the exam page's answer field does not show"
xdotool key alt+F4
open_dialog "closing over the exam page" leave-question
xdotool key Return
poll 100 no_dialog || fail "Return did not answer the leave-page question"
poll 100 shows_colour E8E0C0 || fail "staying did not keep the exam page (page colour $(page_colour))"
# Still there a moment later: staying does not end the program.
sleep 0.5
running
snap stayed
to_main
xdotool key alt+F4
poll 100 find_dialog || fail "the second close showed no leave-page question"
wmctrl -i -c "$window"
ended() { ! kill -0 "$pid" 2>/dev/null; }
poll 100 ended || fail "closing while the page asked did not end the program"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$artifacts/korvane-training.log")"
[ -s "$run/data/korvane-training/cookies.sqlite" ] || fail "the browser session's cookies were not kept"
snap closed
echo "end-to-end: window ${screen_w}x$screen_h; error page, then the training system's page through the test's proxy" \
  "after its retry button;" \
  "five balloons with their captions, five pages shown by their buttons; two downloads in the bar;" \
  "preview window shown;" \
  "the page filling the window shown, resized, maximised, restored and fullscreen, and alone in the page's fullscreen;" \
  "a video's frames inline and, after a double click, alone over the screen;" \
  "alert, confirm, prompt, file chooser, print, HTTP and proxy authentication dialogs centred on the window and" \
  "answered with keys;" \
  "the leave-page question on closing, stayed, then closed;" \
  "screenshots in $artifacts"
