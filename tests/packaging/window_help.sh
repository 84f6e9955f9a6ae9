#!/usr/bin/env bash
# Tidalux --help, without a display: the usage on standard output, status 0, no window.
# Usage: window_help.sh TIDALUX
set -uo pipefail
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" --help 2>&1)
status=$?
fail() { echo "FAIL: $*"; echo "$out"; exit 1; }
[[ $status -eq 0 ]] || fail "status $status"
for line in '^Usage: Tidalux \[FILE\.\.\.\]$' '^       Tidalux -b FILE\.\.\.$' '^  -b, -B ' \
  '^  TIDALUX_SOUND_DEVICE ' '^  TIDALUX_DRIVES ' '^  XDG_CONFIG_HOME '; do
  grep -qE -- "$line" <<<"$out" || fail "no line matching $line"
done
echo "Tidalux --help: usage printed, status 0"
