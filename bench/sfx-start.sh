#!/usr/bin/env bash
# The self-extractor's start-up under wine64: builds a small unattended self-extractor (a handful of small
# files) with the Linux tka and the 64-bit stub, then times launch to exit of it and of a trivial Windows
# program (tka.exe help: wine's own start-up), run in turn, best of PASSES (default 5), after one untimed run
# of each that starts the wine server and fills the caches. Runs on a private X display (xvfb-run).
# Prints "baseline SECONDS", "sfx SECONDS", "sfx_bytes BYTES" and "files N BYTES".
# Usage: bench/sfx-start.sh TKA STUB WIN_TKA [PASSES]
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 TKA STUB WIN_TKA [PASSES]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TKA_BENCH_DISPLAY:-}" ]; then
  exec env TKA_BENCH_DISPLAY=1 timeout 600 xvfb-run -a bash "$0" "$@"
fi
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
tka=$(abs "$1"); stub=$(abs "$2"); wtka=$(abs "$3"); passes=${4:-5}
. "$root/bench/common.sh"
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/tka-wineprefix}
wine_run=$root/scripts/wine-run.sh

work=$(mktemp -d /tmp/tka-sfx-start.XXXXXX)
tag=tka-bench-start-$$
cleanup() {
  rm -rf "$work"
  find "$WINEPREFIX/drive_c/users" -maxdepth 3 -name "$tag" -exec rm -rf {} + 2>/dev/null || true
}
trap cleanup EXIT
cd "$work"
mkdir -p src/docs
for i in 1 2 3 4 5 6 7 8; do
  seq 1 $((i * 400)) | sed 's/$/ a line of text to pack/' > "src/docs/file$i.txt"
done
"$tka" a --sfx="$stub" --unattended --overwrite --dest "%Temp%\\$tag" start.exe src < /dev/null > /dev/null
cp "$wtka" tka.exe

timeout 120 "$wine_run" tka.exe help > /dev/null 2>&1
timeout 120 "$wine_run" start.exe > /dev/null 2>&1
out=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -name "$tag" | head -n 1)
[ -n "$out" ] && diff -r src "$out/src" > /dev/null || { echo "sfx-start: the self-extractor did not extract its files" >&2; exit 1; }
base=""; sfx=""
for pass in $(seq 1 "$passes"); do
  base=$(min "$base" "$(timed /dev/null timeout 120 "$wine_run" tka.exe help)")
  sfx=$(min "$sfx" "$(timed /dev/null timeout 120 "$wine_run" start.exe)")
done
echo "baseline $base"
echo "sfx $sfx"
echo "sfx_bytes $(size start.exe)"
echo "files $(find src -type f | wc -l) $(find src -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')"
