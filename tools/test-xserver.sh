#!/usr/bin/env bash
# A private X server for trying things by hand: Xorg with the dummy driver, as the tests use it
# (tests/fixtures/TestXServer starts its own). Needs root.
#
#   tools/test-xserver.sh start        # prints DISPLAY=:N PID=<pid> DIR=<folder>
#   tools/test-xserver.sh stop <pid>   # stops that server and removes its folder
#
# Xorg picks a free display number itself (-displayfd). Then e.g.:
#   DISPLAY=:N xrandr --output DUMMY1 --mode 1280x800 --right-of DUMMY0
#   DISPLAY=:N xterm &
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

case "${1:-}" in
start)
  dir="$(mktemp -d /tmp/quillimarch-xserver-XXXXXX)"
  mkdir "$dir/conf.d"
  cp "$here/test-xserver/xorg.conf" "$dir/xorg.conf"
  cp "$here/test-xserver/10-flags.conf" "$dir/conf.d/10-flags.conf"
  setsid Xorg -displayfd 3 -noreset -nolisten tcp -sharevts -novtswitch \
    -config "$dir/xorg.conf" -configdir "$dir/conf.d" -logfile "$dir/x.log" \
    3>"$dir/display" </dev/null >"$dir/output.txt" 2>&1 &
  pid=$!
  echo "$pid" >"$dir/pid"
  for _ in $(seq 1 600); do
    if grep -q . "$dir/display" 2>/dev/null; then
      echo "DISPLAY=:$(tr -d '\n' <"$dir/display") PID=$pid DIR=$dir"
      exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the X server exited; see $dir/x.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "the X server did not start within 60 s; see $dir/x.log" >&2
  kill "$pid"
  exit 1
  ;;
stop)
  pid="${2:?usage: $0 stop <pid>}"
  dir=""
  for d in /tmp/quillimarch-xserver-*; do
    if [ -f "$d/pid" ] && [ "$(cat "$d/pid")" = "$pid" ]; then dir="$d"; fi
  done
  [ -n "$dir" ] || { echo "no test X server with PID $pid" >&2; exit 1; }
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start | stop <pid>" >&2
  exit 2
  ;;
esac
