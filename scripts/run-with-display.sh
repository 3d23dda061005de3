#!/usr/bin/env bash
# Runs a command that needs an X display: on a private Xvfb server when
# xvfb-run is there (the usual case, also with a desktop session, so tests never
# draw on the user's screen), else on $DISPLAY; fails clearly without either.
#
# On the private server a window manager runs too, as on every real desktop:
# openbox, started before the command and stopped after it, so that windows get
# frames, placement, focus, maximising and fullscreen the way users see them.
# KORVANE_WINDOW_MANAGER=none leaves it out (the bare server of older runs).
set -euo pipefail

if [ "${1:-}" = "--inside-display" ]; then
  shift
  wm_pid=""
  stop_wm() {
    if [ -n "$wm_pid" ]; then
      kill "$wm_pid" 2>/dev/null || true
      wait "$wm_pid" 2>/dev/null || true
    fi
  }
  if [ "${KORVANE_WINDOW_MANAGER:-openbox}" != "none" ]; then
    if ! command -v openbox >/dev/null 2>&1; then
      echo "error: openbox is not installed: run scripts/install-deps.sh (or set KORVANE_WINDOW_MANAGER=none)" >&2
      exit 1
    fi
    # A configuration of its own, so that a user's openbox settings never change what the tests see.
    openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 &
    wm_pid=$!
    trap stop_wm EXIT
    # The manager is ready once it names its check window on the root window.
    ready=""
    for _ in $(seq 1 100); do
      if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        ready=1
        break
      fi
      if ! kill -0 "$wm_pid" 2>/dev/null; then break; fi
      sleep 0.1
    done
    if [ -z "$ready" ]; then
      echo "error: the window manager (openbox) did not start on display $DISPLAY" >&2
      exit 1
    fi
  fi
  status=0
  "$@" || status=$?
  exit "$status"
fi

if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" --inside-display "$@"
fi
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
echo "error: no X display: install xvfb (scripts/install-deps.sh) or run inside a desktop session" >&2
exit 1
