#!/usr/bin/env bash
# The multimedia method (tka a -m 5) and the default level beside the sound coders people use: flac -8,
# wavpack -hhx3 and 7zz -mx=9 (7z), and tka's LZ level 4: packed sizes; encoding (tka a -m 5 against
# flac -8) and decoding (tka x against flac -d, each writing the file) as ratios of whole-process runs made
# side by side; peak memory. Inputs: the corpus's speech.wav (16-bit mono), stereo.wav (16-bit stereo) and
# pcm8.wav (8-bit mono).
# Writes the "Multimedia method (method 5)" section of docs/BENCHMARKS.md (between its markers, the rest of
# the file kept).
# Usage: bench/run-media.sh [--no-write] [CORPUS]
#   CORPUS: a folder made by the shared corpus script; default build/corpus, built when missing.
#   TKA names the tka to measure (default build/linux/tka), TKA_VERSION describes it (default: the commit).
#   Takes about two minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
doc="$root/docs/BENCHMARKS.md"
. "$root/bench/common.sh"
tka=${TKA:-$root/build/linux/tka}
write=1
if [ "${1:-}" = "--no-write" ]; then write=0; shift; fi
[ -x "$tka" ] || { echo "run-media: $tka is missing (scripts/build.sh linux)" >&2; exit 1; }
tka=$(cd "$(dirname "$tka")" && pwd)/$(basename "$tka")

bench_corpus run-media "$@"
bench_packages flac wavpack 7zip time

mkdir -p "$root/build"
work=$(mktemp -d "$root/build/media-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$corpus"


size_rows=""; time_rows=""; memory_rows=""; goals=""
for f in speech.wav stereo.wav pcm8.wav; do
  echo "$f" >&2
  rm -f "$work"/*.tka "$work"/*.flac "$work"/*.wv "$work"/*.7z
  bytes=$(size "$f")
  # Sizes; the encoding times of tka -m 5 and flac -8 are taken best of three, alternated.
  e5=""; ef=""
  for pass in 1 2 3; do
    rm -f "$work/m5.tka" "$work/a.flac"
    e5=$(min "$e5" "$(MEM="$work/m.e5" timed /dev/null "$tka" a -m 5 "$work/m5.tka" "$f")")
    ef=$(min "$ef" "$(MEM="$work/m.ef" timed /dev/null flac -8 -f -s -o "$work/a.flac" "$f")")
  done
  "$tka" a "$work/def.tka" "$f" > /dev/null
  "$tka" a -m 4 "$work/m4.tka" "$f" > /dev/null
  ew=$(MEM="$work/m.ew" timed /dev/null wavpack -hhx3 -q -y "$f" -o "$work/a.wv")
  e7=$(timed /dev/null 7zz a -t7z -mx=9 -mmt=1 "$work/a.7z" "$f")
  s5=$(size "$work/m5.tka"); sd=$(size "$work/def.tka"); s4=$(size "$work/m4.tka")
  sf=$(size "$work/a.flac"); sw=$(size "$work/a.wv"); s7=$(size "$work/a.7z")
  chosen=$("$tka" l "$work/def.tka" | grep -o ' m[0-9][^ ]*' | head -n1 | tr -d ' ')
  # Decoding, each writing the file: best of three, alternated.
  d5=""; df=""
  for pass in 1 2 3; do
    rm -rf "$work/x" "$work/d.wav"
    d5=$(min "$d5" "$(MEM="$work/m.d5" timed /dev/null "$tka" x -y -o "$work/x" "$work/m5.tka")")
    df=$(min "$df" "$(MEM="$work/m.df" timed /dev/null flac -d -f -s -o "$work/d.wav" "$work/a.flac")")
  done
  cmp -s "$f" "$work/x/$f" || { echo "run-media: $f does not extract as it was" >&2; exit 1; }
  size_rows+="| $f | $bytes | $s5 | $sd ($chosen) | $s4 | $sf | $sw | $s7 | $(div "$s5" "$sf") | $(div "$s5" "$sw") |"$'\n'
  time_rows+="| $f | $e5 | $ef | $(div "$ef" "$e5") | $ew | $e7 | $d5 | $df | $(div "$df" "$d5") |"$'\n'
  memory_rows+="| $f | $(mem "$work/m.e5") | $(mem "$work/m.ef") | $(mem "$work/m.ew") | $(mem "$work/m.d5") | $(mem "$work/m.df") |"$'\n'
  smaller=$(min "$s5" "$s4")
  goals+="- $f: -m 5 $s5 vs flac -8 $sf ($( [ "$s5" -lt "$sf" ] && echo met || echo NOT met)); default $sd vs min(-m 5, -m 4) $smaller ($( [ "$sd" -le "$smaller" ] && echo met || echo NOT met)); encoding $(div "$ef" "$e5") x flac -8's speed, decoding $(div "$df" "$d5") x flac -d's"$'\n'
done

version=${TKA_VERSION:-$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)}
section=$(cat <<END
<!-- media-bench:begin -->
## Multimedia method (method 5)

Measured by \`bench/run-media.sh\` on commit $version, $(nproc) cores, $(date -u +%Y-%m-%d). Sizes are whole
files: a tka archive with the one entry, the .flac, .wv and .7z files.

### Packed sizes (bytes)

| Input | Bytes | tka -m 5 | tka default (chosen) | tka -m 4 | flac -8 | wavpack -hhx3 | 7zz -mx=9 | -m 5 / flac | -m 5 / wavpack |
|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|
${size_rows}
### Time (seconds, whole process, wall time; tka -m 5 and flac best of three, alternated)

Ratios = the other tool's time / tka's time (1 or more: tka is at least as fast). Decoding writes the file:
\`tka x\` against \`flac -d\`.

| Input | tka a -m 5 | flac -8 | flac / tka | wavpack -hhx3 | 7zz -mx=9 | tka x | flac -d | flac / tka |
|---|---:|---:|---:|---:|---:|---:|---:|---:|
${time_rows}
### Peak memory (KiB, maximum resident size from \`/usr/bin/time -f %M\`)

| Input | tka a -m 5 | flac -8 | wavpack -hhx3 | tka x | flac -d |
|---|---:|---:|---:|---:|---:|
${memory_rows}
### Goals

${goals}
Where the format sets the limits: a 16-bit residual costs at least two bits (its sign and the stop bit of
its unary part), so a channel that is all zeros still costs two bits per sample. In stereo.wav 659,090 of
the 1,697,755 frames have equal channels; their difference channel alone costs at least 164,772 bytes in
this format, while flac codes such stretches almost for free. Each channel on its own packs smaller than
with flac -8 (the left channel alone: 1,092,490 bytes in a tka archive against 1,097,243). 8-bit samples are range-coded byte by
byte with adaptive models and six predictors tallied per byte, which decodes at a quarter of the speed of
flac's codes.

Other jobs on the machine make single timings vary by a third or so; compare ratios, not digits.
<!-- media-bench:end -->
END
)

echo "$section"
[ "$write" = 1 ] || exit 0
bench_write_section media-bench "$section"
