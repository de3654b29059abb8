#!/usr/bin/env bash
# The LZ methods (tka a -m 1..4) beside gzip, bzip2, xz and zstd on the corpus: packed sizes, decoding speed
# (tka t against gzip -dc) and encoding speed (-m 1 against gzip -6, -m 4 against xz -9). Writes the
# "LZ methods" section of docs/BENCHMARKS.md (between its markers, the rest of the file kept).
# Usage: bench/run-lz.sh [--no-write] [CORPUS]
#   CORPUS: a folder made by the shared corpus script (../shared/corpus/make-corpus.sh beside the repository,
#   or the one TKA_CORPUS_SCRIPT names); default build/corpus, built when missing.
#   TKA names the tka to measure (default build/linux/tka) and TKA_VERSION describes it in the section
#   (default: the repository's commit). Takes ten to twenty minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
doc="$root/docs/BENCHMARKS.md"
. "$root/bench/common.sh"
tka=${TKA:-$root/build/linux/tka}
write=1
if [ "${1:-}" = "--no-write" ]; then write=0; shift; fi
[ -x "$tka" ] || { echo "run-lz: $tka is missing (scripts/build.sh linux)" >&2; exit 1; }

# --- The corpus and the tools --------------------------------------------------------------------------------
bench_corpus run-lz "$@"
bench_packages zstd

work=$(mktemp -d "$root/build/lz-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
files=(text.txt x86.dll x64.dll speech.wav stereo.wav pcm8.wav image.bmp)
# The tree as one tar file, so that every tool packs the same bytes.
tar --sort=name --owner=0 --group=0 --numeric-owner -cf "$work/tree.tar" -C "$corpus" tree
inputs=()
for f in "${files[@]}"; do inputs+=("$corpus/$f"); done
inputs+=("$work/tree.tar")

tka_pack() { rm -f "$2"; "$tka" a -m "$1" "$2" "$3"; }
mbs() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / s / 1e6 }'; }

sizes_rows=""; ratio_rows=""; decode_rows=""; encode_rows=""
text_m4_gz=""; m4_over_bz=(); decode_slow=(); m1_slow=(); m4_slow=()
for input in "${inputs[@]}"; do
  name=$(basename "$input")
  bytes=$(size "$input")
  cat "$input" > /dev/null
  echo "$name: sizes" >&2
  # Packed sizes; the first timing of -m 1, -m 4 and xz -9 counts towards their encoding speed.
  declare -A sz=()
  enc1=$(timed /dev/null tka_pack 1 "$work/a1.tka" "$input")
  sz[m1]=$(size "$work/a1.tka")
  for m in 2 3; do tka_pack "$m" "$work/a$m.tka" "$input" > /dev/null; sz[m$m]=$(size "$work/a$m.tka"); done
  enc4=$(timed /dev/null tka_pack 4 "$work/a4.tka" "$input")
  sz[m4]=$(size "$work/a4.tka")
  gzip -9 -n -c "$input" > "$work/f.gz"; sz[gz]=$(size "$work/f.gz")
  bzip2 -9 -c "$input" > "$work/f.bz2"; sz[bz]=$(size "$work/f.bz2")
  encxz=$(timed "$work/f.xz" xz -9 -T1 -c "$input"); sz[xz]=$(size "$work/f.xz")
  zstd -19 -T1 -q -c "$input" > "$work/f.zst"; sz[zst]=$(size "$work/f.zst")
  rm -f "$work/a1.tka" "$work/a2.tka" "$work/a3.tka" "$work/f.bz2" "$work/f.xz" "$work/f.zst"
  sizes_rows+="| $name | $bytes | ${sz[m1]} | ${sz[m2]} | ${sz[m3]} | ${sz[m4]} | ${sz[gz]} | ${sz[bz]} | ${sz[xz]} | ${sz[zst]} |"$'\n'
  row="| $name"
  for k in m1 m2 m3 m4 xz zst; do row+=" | $(div "${sz[$k]}" "${sz[gz]}") / $(div "${sz[$k]}" "${sz[bz]}")"; done
  ratio_rows+="$row |"$'\n'
  [ "$name" = text.txt ] && text_m4_gz=$(div "${sz[m4]}" "${sz[gz]}")
  [ "${sz[m4]}" -lt "${sz[bz]}" ] || m4_over_bz+=("$name")

  # Decoding: the whole tka t process on the -m 4 archive against gzip -dc on the same file, best of 5.
  echo "$name: decoding" >&2
  "$tka" t "$work/a4.tka" > /dev/null || { echo "run-lz: tka t failed on the -m 4 archive of $name" >&2; exit 1; }
  dt=""; dg=""
  for pass in 1 2 3 4 5; do
    dt=$(min "$dt" "$(timed /dev/null "$tka" t "$work/a4.tka")")
    dg=$(min "$dg" "$(timed /dev/null gzip -dc "$work/f.gz")")
  done
  rm -f "$work/a4.tka" "$work/f.gz"
  decode_rows+="| $name | $dt | $(mbs "$bytes" "$dt") | $dg | $(mbs "$bytes" "$dg") | $(div "$dg" "$dt") |"$'\n'
  awk -v a="$dt" -v b="$dg" 'BEGIN { exit !(a <= b) }' || decode_slow+=("$name")

  # Encoding: best of 3 for -m 1 and gzip -6, best of 2 for -m 4 and xz -9 (the size runs included).
  echo "$name: encoding" >&2
  eg=""
  for pass in 1 2 3; do
    [ $pass -eq 1 ] || enc1=$(min "$enc1" "$(timed /dev/null tka_pack 1 "$work/a1.tka" "$input")")
    eg=$(min "$eg" "$(timed "$work/f.gz" gzip -6 -n -c "$input")")
  done
  enc4=$(min "$enc4" "$(timed /dev/null tka_pack 4 "$work/a4.tka" "$input")")
  encxz=$(min "$encxz" "$(timed "$work/f.xz" xz -9 -T1 -c "$input")")
  rm -f "$work/a1.tka" "$work/a4.tka" "$work/f.gz" "$work/f.xz"
  encode_rows+="| $name | $enc1 | $eg | $(div "$eg" "$enc1") | $enc4 | $encxz | $(div "$encxz" "$enc4") |"$'\n'
  awk -v a="$enc1" -v b="$eg" 'BEGIN { exit !(a <= b) }' || m1_slow+=("$name")
  awk -v a="$enc4" -v b="$encxz" 'BEGIN { exit !(a <= b) }' || m4_slow+=("$name")
  unset sz
done

# --- The section ---------------------------------------------------------------------------------------------
verdict() {  # verdict LIST...: "met" or "not met: LIST"
  if [ $# -eq 0 ]; then echo "**met**"; else echo "**not met**: $*"; fi
}
text_verdict="**not met** ($text_m4_gz)"
awk -v r="$text_m4_gz" 'BEGIN { exit !(r <= 0.75) }' && text_verdict="**met** ($text_m4_gz)"
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
if [ -n "${TKA_VERSION:-}" ]; then
  tka_desc=$TKA_VERSION
else
  tka_desc="from commit $(git -C "$root" log -1 --format='%h, %cs')"
  [ -z "$(git -C "$root" status --porcelain -- archive codec packer cli platform 2>/dev/null)" ] \
    || tka_desc+=" with uncommitted changes to the sources"
fi

section=$(cat <<END
<!-- lz-bench:begin -->
## LZ methods

Measured by \`bench/run-lz.sh\` on $(date -u +%Y-%m-%d) ($cpu, $(nproc) cores shared with other jobs;
load average $(cut -d' ' -f1-3 /proc/loadavg) at the end).
\`tka\` $tka_desc.
The others: $(gzip --version | head -1), bzip2 $(bzip2 --version < /dev/null 2>&1 | sed -n '1s/.*Version \([0-9.]*\),.*/\1/p'), $(xz --version | head -1), $(zstd --version | sed 's/^\*\*\* //; s/ \*\*\*$//; s/, by .*//').
The corpus is made by the project's shared \`corpus/make-corpus.sh\`; \`tree.tar\` is its folder of 1500 small files as one tar
file, so every tool packs the same bytes. Sizes are whole files: the \`.tka\` archive with its headers, the
\`.gz\` without a name (\`-n\`), xz and zstd single-threaded (\`-T1\`).

### Packed size (bytes)

| File | Size | tka -m1 | tka -m2 | tka -m3 | tka -m4 | gzip -9 | bzip2 -9 | xz -9 | zstd -19 |
|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|
${sizes_rows}
### Packed size against gzip -9 / bzip2 -9 (below 1 is smaller)

| File | tka -m1 | tka -m2 | tka -m3 | tka -m4 | xz -9 | zstd -19 |
|---|---:|---:|---:|---:|---:|---:|
${ratio_rows}
### Decoding (whole process, best of five)

\`tka t\` of the -m 4 archive (reads, decodes and checks every byte, writes nothing) against
\`gzip -dc FILE.gz > /dev/null\` of the gzip -9 file; MB/s = 10^6 bytes of the original per second.
Speed ratio = gzip's time / tka's time (1 or more: tka decodes at least as fast).

| File | tka t (s) | tka (MB/s) | gzip -dc (s) | gzip (MB/s) | speed ratio |
|---|---:|---:|---:|---:|---:|
${decode_rows}
### Encoding (whole process, wall time)

\`tka a -m 1\` against \`gzip -6\` (best of three), \`tka a -m 4\` against \`xz -9 -T1\` (best of two).
Speed ratio = the other tool's time / tka's time (1 or more: tka is at least as fast).

| File | tka -m1 (s) | gzip -6 (s) | speed ratio | tka -m4 (s) | xz -9 (s) | speed ratio |
|---|---:|---:|---:|---:|---:|---:|
${encode_rows}
### Targets

- Level 4 at most 0.75 x gzip -9 on text.txt: $text_verdict.
- Level 4 smaller than bzip2 -9 on every file: $(verdict "${m4_over_bz[@]}").
- Decoding (\`tka t\`, level 4) at least as fast as \`gzip -dc\` on every file: $(verdict "${decode_slow[@]}").
- Level 1 encoding at least as fast as gzip -6 on every file: $(verdict "${m1_slow[@]}").
- Level 4 encoding at least as fast as xz -9 on every file: $(verdict "${m4_slow[@]}").

Other jobs on the machine make single timings vary by a third or so; compare ratios, not digits.
<!-- lz-bench:end -->
END
)

echo "$section"
[ "$write" = 1 ] || exit 0
bench_write_section lz-bench "$section"
