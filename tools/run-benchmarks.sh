#!/usr/bin/env bash
# Runs every benchmark program; each prints its figures as "<name>: <value> <unit>".
set -euo pipefail
build=$1
shopt -s nullglob
for b in "$build"/bench/*_bench; do
  echo "# $(basename "$b")"
  "$b"
done
