#!/usr/bin/env bash
# Starts the application from the given build folder. Without a display ($DISPLAY unset) it runs the
# headless demo instead: a private X server streamed to a viewer in one process for about 10 s.
set -euo pipefail
build=${1:-build}
if [ -z "${DISPLAY:-}" ]; then
  exec "$build/qm-headless" --save "$build/demo-last-picture.png"
fi
exec "$build/quillimarch"
