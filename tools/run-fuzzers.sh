#!/usr/bin/env bash
# Runs every libFuzzer target in the fuzz build for a bounded time each.
set -euo pipefail
build=$1; seconds=${2:-60}
shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then echo "fuzz: no targets"; exit 0; fi
for t in "${targets[@]}"; do
  corpus="$build/corpus/$(basename "$t")"; mkdir -p "$corpus"
  echo "fuzz: $(basename "$t") for ${seconds}s"
  "$t" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
done
