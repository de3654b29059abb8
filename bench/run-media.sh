#!/usr/bin/env bash
# The multimedia method's encoder beside flac -8 and wavpack -hhx3 on the corpus's sound files: packed sizes
# and encoding times (whole process, one thread), measured in one run.
# Usage: bench/run-media.sh [CORPUS]   (default build/corpus; scripts/build.sh linux first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$root/build/corpus}
out=$root/build/media-bench
mkdir -p "$out"
lib=$root/build/linux
g++ -std=c++17 -O2 -I"$root" -o "$out/media_encode" "$root/bench/media_encode.cpp" \
  "$lib/libtkapacker.a" "$lib/libtkacore_codec.a" "$lib/libtkacore_platform.a"
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN { printf "%.2f", e - s }'; }
printf "%-11s %11s %11s %7s %11s %7s %11s %7s\n" file bytes tka-m5 s flac-8 s wavpack s
for f in speech stereo pcm8; do
  wav=$corpus/$f.wav
  t=$(seconds "$out/media_encode" "$wav")
  ours=$("$out/media_encode" "$wav" | awk '{ print $3 }')
  tf=$(seconds flac -8 -f -s -o "$out/$f.flac" "$wav")
  tw=$(seconds wavpack -hhx3 -q -y "$wav" -o "$out/$f.wv")
  printf "%-11s %11d %11d %7s %11d %7s %11d %7s\n" "$f" "$(stat -c %s "$wav")" "$ours" "$t" \
    "$(stat -c %s "$out/$f.flac")" "$tf" "$(stat -c %s "$out/$f.wv")" "$tw"
done
