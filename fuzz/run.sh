#!/bin/sh
# Runs one fuzz target (built by fuzz/build.sh) on its seed corpus with a limit per input of 5 seconds and
# a memory limit of 2 GiB, so that an input that decodes slowly or grows the memory is a finding like a
# crash: a slow input means a loop that does not end soon enough on damaged data.
# Usage: fuzz/run.sh TARGET SECONDS [CORPUS] [LIBFUZZER OPTIONS...]
#   TARGET   fuzz_archive, fuzz_lz, fuzz_range_models, fuzz_range_lz, fuzz_ppm or fuzz_media
#   SECONDS  length of the whole run
#   CORPUS   default build/fuzz/corpus-TARGET; an empty one is seeded first (fuzz_archive: make_seeds.py,
#            and make_crypto_seeds.sh after the Linux build; fuzz_lz: make_lz_seeds.py with build/linux/tka;
#            fuzz_range_lz, fuzz_ppm and fuzz_media: build/fuzz/make_range_coded_seeds)
# Findings (crash-*, timeout-*, oom-*, slow-unit-*) go to build/fuzz/findings-TARGET/.
# Example: fuzz/build.sh && fuzz/run.sh fuzz_lz 120
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 TARGET SECONDS [CORPUS] [LIBFUZZER OPTIONS...]" >&2; exit 2; }
target=$1
seconds=$2
shift 2
corpus=$root/build/fuzz/corpus-$target
case "${1:-}" in
  '' | -*) ;;
  *) corpus=$1; shift ;;
esac
bin=$root/build/fuzz/$target
[ -x "$bin" ] || { echo "$bin is missing: run fuzz/build.sh first" >&2; exit 1; }
mkdir -p "$corpus"
tka=$root/build/linux/tka
if [ -z "$(ls -A "$corpus")" ]; then
  case "$target" in
    fuzz_archive)
      python3 "$root/fuzz/make_seeds.py" "$corpus"
      if [ -x "$tka" ]; then "$root/fuzz/make_crypto_seeds.sh" "$corpus"; fi
      ;;
    fuzz_lz)
      if [ -x "$tka" ]; then python3 "$root/fuzz/make_lz_seeds.py" "$tka" "$corpus"; fi
      ;;
    fuzz_range_lz)
      "$root/build/fuzz/make_range_coded_seeds" 7 "$corpus"
      ;;
    fuzz_ppm)
      "$root/build/fuzz/make_range_coded_seeds" 6 "$corpus"
      ;;
    fuzz_media)
      "$root/build/fuzz/make_range_coded_seeds" 5 "$corpus"
      ;;
  esac
fi
findings=$root/build/fuzz/findings-$target
mkdir -p "$findings"
exec "$bin" -timeout=5 -rss_limit_mb=2048 -max_total_time="$seconds" -artifact_prefix="$findings/" "$@" "$corpus"
