#!/usr/bin/env bash
# Runs a command that needs an X display: on a private Xvfb server when Xvfb is
# there (the usual case, also with a desktop session, so tests never draw on the
# user's screen), else on $DISPLAY; fails clearly without either.
#
# The display number is one whose lock file (/tmp/.X<n>-lock) the server
# itself takes: a number another server holds makes it stop at once, before it
# touches that display's sockets, and the next number is tried. So runs
# started side by side never meet on one display (xvfb-run -a guesses a number
# and two runs could take the same one; Xvfb -displayfd takes no lock file and
# may replace another server's socket file). Clients get in with a cookie of
# this run only (a private XAUTHORITY).
#
# On the private server a window manager runs too, as on every real desktop:
# openbox, started before the command and stopped after it, so that windows get
# frames, placement, focus, maximising and fullscreen the way users see them.
# KORVANE_WINDOW_MANAGER=none leaves it out (the bare server of older runs).
# The server offers GL (GLX with Mesa's software rasteriser, which the set-up
# installs), so that the browser draws as it does on a desktop with a GPU.
set -euo pipefail

if ! command -v Xvfb >/dev/null 2>&1; then
  if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
  fi
  echo "error: no X display: install xvfb (scripts/install-deps.sh) or run inside a desktop session" >&2
  exit 1
fi
for tool in xauth xprop; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "error: $tool is not installed: run scripts/install-deps.sh" >&2
    exit 1
  }
done

private=$(mktemp -d /tmp/korvane-display-XXXXXX)
xvfb_pid=""
wm_pid=""
stop_all() {
  local p
  for p in $wm_pid $xvfb_pid; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$private"
}
trap stop_all EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$private/server" add :0 MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
export XAUTHORITY="$private/Xauthority"
# The server is ready once it answers a client with this run's cookie.
answers() { DISPLAY=":$1" xprop -root -len 1 _NET_SUPPORTED >/dev/null 2>&1; }
number=""
first=$((20 + $$ % 200))
for ((n = first; n < first + 200; n++)); do
  [ -e "/tmp/.X$n-lock" ] && continue
  xauth -q -f "$XAUTHORITY" add ":$n" MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
  # -noreset: by default the server resets when its last client leaves, and a
  # client that connects meanwhile (the window manager, after the check below)
  # is turned away.
  Xvfb ":$n" -auth "$private/server" -screen 0 1280x800x24 -nolisten tcp -noreset >"$private/Xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 300); do
    if answers "$n"; then
      number=$n
      break 2
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  # Held by another server (then it stopped at once), or it never answered.
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  xauth -q -f "$XAUTHORITY" remove ":$n" 2>/dev/null
  grep -q "already active" "$private/Xvfb.log" || break
done
if [ -z "$number" ]; then
  echo "error: Xvfb did not start: $(cat "$private/Xvfb.log")" >&2
  exit 1
fi
export DISPLAY=":$number"

if [ "${KORVANE_WINDOW_MANAGER:-openbox}" != "none" ]; then
  if ! command -v openbox >/dev/null 2>&1; then
    echo "error: openbox is not installed: run scripts/install-deps.sh (or set KORVANE_WINDOW_MANAGER=none)" >&2
    exit 1
  fi
  # A configuration of its own, so that a user's openbox settings never change what the tests see.
  openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$private/openbox.log" 2>&1 &
  wm_pid=$!
  # The manager is ready once it names its check window on the root window.
  ready=""
  for _ in $(seq 1 300); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      ready=1
      break
    fi
    if ! kill -0 "$wm_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$ready" ]; then
    echo "error: the window manager (openbox) did not start on display $DISPLAY: $(cat "$private/openbox.log")" >&2
    exit 1
  fi
fi
status=0
"$@" || status=$?
exit "$status"
