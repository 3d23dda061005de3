#!/usr/bin/env bash
# Drives the built program from outside on the X display it is given (run it
# through scripts/run-with-display.sh): waits for the main window, checks that
# it fills the screen, moves the pointer over the help-centre button until its
# balloon shows, clicks the button, waits until the page area changes, and
# opens the preview window with its shortcut. The screenshots stay in the
# artifacts folder.
#
#   EndToEnd.sh <korvane-training> <artifacts folder>
set -euo pipefail
program=$1
artifacts=$2
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.log

fail() {
  echo "end-to-end: $*" >&2
  exit 1
}
for tool in xdotool import compare; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# The program keeps its browser session under the XDG homes: this run's go
# into a folder of its own, removed at the end.
homes=$(mktemp -d /tmp/korvane-e2e-home-XXXXXX)
XDG_DATA_HOME="$homes/data" XDG_CACHE_HOME="$homes/cache" "$program" >"$artifacts/korvane-training.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$homes"' EXIT

# The button's centre on the screen: Image3 at (96, 2), 48 x 48, in a window
# at the work area's corner (the whole screen on a bare X server).
button_x=$((96 + 24))
button_y=$((2 + 24))
# The balloon's window: its stem points at (Left + 10, Top + 80) = (106, 82).
balloon_y=82

window=""
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended early: $(cat "$artifacts/korvane-training.log")"
  window=$(xdotool search --onlyvisible --name "Korvane" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || fail "no main window appeared"

read -r screen_w screen_h < <(xdotool getdisplaygeometry)
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X" -eq 0 ] && [ "$Y" -eq 0 ] && [ "$WIDTH" -eq "$screen_w" ] && [ "$HEIGHT" -eq "$screen_h" ] ||
  fail "the main window is at $X,$Y size ${WIDTH}x$HEIGHT, not filling the ${screen_w}x$screen_h screen"

# The visible window other than the main one whose top is at the balloon's stem.
find_balloon() {
  local w
  for w in $(xdotool search --onlyvisible --name "" 2>/dev/null || true); do
    [ "$w" = "$window" ] && continue
    local Y=-1
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep '^Y=' || true)"
    if [ "$Y" -eq "$balloon_y" ]; then
      echo "$w"
      return
    fi
  done
}

# The page area once the home page's load has settled (it fails: no network).
sleep 2
import -window root "$artifacts/start.png"

# Each move over the button shows the balloon for half a second, one after
# another; move in small steps until one is on screen.
balloon=""
for step in $(seq 0 20); do
  xdotool mousemove $((button_x - 10 + step)) "$button_y"
  balloon=$(find_balloon)
  if [ -n "$balloon" ]; then
    import -window root "$artifacts/balloon.png"
    break
  fi
done
[ -n "$balloon" ] || fail "no balloon appeared over the button"

# The click runs once the balloons are gone; the page then tells of another
# host. The page area below the toolbar is compared while no balloon covers it.
xdotool click 1
strip="${screen_w}x$((screen_h - 52))+0+52"
changed=""
for _ in $(seq 1 60); do
  sleep 0.5
  [ -z "$(find_balloon)" ] || continue
  import -window root "$artifacts/after-click.png"
  diff=$(compare -metric AE -crop "$strip" "$artifacts/start.png" "$artifacts/after-click.png" null: 2>&1 || true)
  if [ "${diff%% *}" != "0" ]; then
    changed=$diff
    break
  fi
done
[ -n "$changed" ] || fail "the page did not change after the click"
for _ in $(seq 1 60); do
  [ -z "$(find_balloon)" ] && break
  sleep 0.25
done
[ -z "$(find_balloon)" ] || fail "a balloon stayed on screen"
import -window root "$artifacts/after-click.png"

# The keyboard shortcut opens the hidden preview window.
xdotool key --window "$window" ctrl+shift+g
preview=""
for _ in $(seq 1 50); do
  preview=$(xdotool search --onlyvisible --name "^Form1$" 2>/dev/null | head -n 1 || true)
  [ -n "$preview" ] && break
  sleep 0.2
done
[ -n "$preview" ] || fail "Ctrl+Shift+G did not show the preview window"
import -window root "$artifacts/preview.png"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the click: $(cat "$artifacts/korvane-training.log")"
echo "end-to-end: window ${screen_w}x$screen_h, balloon shown, page changed after the click ($changed pixels)," \
  "preview window shown;" \
  "screenshots in $artifacts"
