#!/usr/bin/env bash
# Runs a command that needs an X display: on a private Xvfb server when
# xvfb-run is there (the usual case, also with a desktop session, so tests never
# draw on the user's screen), else on $DISPLAY; fails clearly without either.
set -euo pipefail
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$@"
fi
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
echo "error: no X display: install xvfb (scripts/install-deps.sh) or run inside a desktop session" >&2
exit 1
