#!/usr/bin/env bash
# The range-coded LZ method (tka a -m 7) beside 7-Zip's 7z format at -mx=9 and xz -9 on the corpus: packed
# sizes (the tree/ folder packed solid by tka and 7zz), decoding speed (tka t against xz -dc), encoding speed
# (against xz -9, 7zz for information), peak memory of every run and the encoder's peak memory per window.
# Writes the "Range-coded LZ (method 7)" section of docs/BENCHMARKS.md (between its markers, the rest of the
# file kept).
# Usage: bench/run-rangelz.sh [--no-write] [CORPUS]
#   CORPUS: a folder made by the shared corpus script (../shared/corpus/make-corpus.sh beside the repository,
#   or the one TKA_CORPUS_SCRIPT names); default build/corpus, built when missing.
#   TKA names the tka to measure (default build/linux/tka) and TKA_VERSION describes it in the section
#   (default: the repository's commit). Takes ten to twenty minutes and up to 1 GB of memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
doc="$root/docs/BENCHMARKS.md"
. "$root/bench/common.sh"
tka=${TKA:-$root/build/linux/tka}
write=1
if [ "${1:-}" = "--no-write" ]; then write=0; shift; fi
[ -x "$tka" ] || { echo "run-rangelz: $tka is missing (scripts/build.sh linux)" >&2; exit 1; }
tka=$(cd "$(dirname "$tka")" && pwd)/$(basename "$tka")  # the runs below work inside the corpus folder

# --- The corpus and the tools --------------------------------------------------------------------------------
bench_corpus run-rangelz "$@"
bench_packages 7zip time

mkdir -p "$root/build"
work=$(mktemp -d "$root/build/rangelz-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# The files compared against 7zz's size, then the sound files (for information only). Every archiver runs
# inside the corpus folder on the same relative name, so the archives hold the same names.
goal_files=(text.txt x86.dll x64.dll image.bmp tree)
sound_files=(speech.wav stereo.wav pcm8.wav)
# xz packs one stream: for the tree it packs the folder as one tar file.
tar --sort=name --owner=0 --group=0 --numeric-owner -cf "$work/tree.tar" -C "$corpus" tree
cd "$corpus"

# Peak resident size (KiB) of a command whose output is dropped.
peak() { /usr/bin/time -f %M -o "$work/mem" "$@" > /dev/null && tail -1 "$work/mem"; }
mbs() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / s / 1e6 }'; }
sizes_rows=""; decode_rows=""; encode_rows=""; memory_rows=""; over_7z=()
for name in "${goal_files[@]}" "${sound_files[@]}"; do
  if [ -d "$name" ]; then
    bytes=$(find "$name" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
    label="$name/ (solid)"
    find "$name" -type f -exec cat {} + > /dev/null
  else
    bytes=$(size "$name"); label=$name
    cat "$name" > /dev/null
  fi
  # The packing commands, each leaving its archive in $work: tka's and 7zz's of the name (a folder packed
  # solid), xz's of the file or, for the tree, of its tar file.
  solid=(); xin=$name
  [ -d "$name" ] && { solid=(--solid); xin=$work/tree.tar; }
  tka_a=("$tka" a -m 7 "${solid[@]}" "$work/a.tka" "$name")
  sz_a=(7zz a -t7z -mx=9 -mmt=1 -ms=on "$work/a.7z" "$name")

  # Packed sizes; these runs give the encoders' peak memory and their first encoding time.
  echo "$label: sizes" >&2
  rm -f "$work/a.tka" "$work/a.7z"
  enct=$(MEM="$work/mem.et" timed /dev/null "${tka_a[@]}")
  encx=$(MEM="$work/mem.ex" timed "$work/a.xz" xz -9 -T1 -c "$xin")
  encz=$(MEM="$work/mem.ez" timed /dev/null "${sz_a[@]}")
  st=$(size "$work/a.tka"); sx=$(size "$work/a.xz"); sz=$(size "$work/a.7z")
  r7=$(div "$st" "$sz")
  sizes_rows+="| $label | $bytes | $st | $sz | $sx | **$r7** | $(div "$st" "$sx") |"$'\n'
  case " ${goal_files[*]} " in
    *" $name "*) [ "$st" -lt "$sz" ] || over_7z+=("${label% (solid)} ($r7)") ;;
  esac

  # Decoding: the whole tka t process against xz -dc of the xz file of the same input, best of five,
  # alternated; a first untimed run of each checks the archive and gives the peak memory.
  echo "$label: decoding" >&2
  mdt=$(peak "$tka" t "$work/a.tka") || { echo "run-rangelz: tka t failed on the -m 7 archive of $name" >&2; exit 1; }
  mdx=$(peak xz -dc "$work/a.xz")
  dt=""; dx=""
  for pass in 1 2 3 4 5; do
    dt=$(min "$dt" "$(timed /dev/null "$tka" t "$work/a.tka")")
    dx=$(min "$dx" "$(timed /dev/null xz -dc "$work/a.xz")")
  done
  decode_rows+="| $label | $dt | $(mbs "$bytes" "$dt") | $dx | $(mbs "$bytes" "$dx") | $(div "$dx" "$dt") |"$'\n'

  # Encoding: best of two for each (the size runs included), alternated.
  echo "$label: encoding" >&2
  rm -f "$work/a.tka" "$work/a.7z"
  enct=$(min "$enct" "$(timed /dev/null "${tka_a[@]}")")
  encx=$(min "$encx" "$(timed "$work/a.xz" xz -9 -T1 -c "$xin")")
  encz=$(min "$encz" "$(timed /dev/null "${sz_a[@]}")")
  rm -f "$work/a.tka" "$work/a.7z" "$work/a.xz"
  encode_rows+="| $label | $enct | $encx | $(div "$encx" "$enct") | $encz | $(div "$encz" "$enct") |"$'\n'
  memory_rows+="| $label | $(tail -1 "$work/mem.et") | $(tail -1 "$work/mem.ex") | $(tail -1 "$work/mem.ez") | $mdt | $mdx |"$'\n'
done

# --- The encoder's memory per window -------------------------------------------------------------------------
# One input as large as the largest window (the corpus files one after the other, cut to 64 MiB), so that
# every window is filled: a smaller input does not show a large window's whole cost.
echo "window sweep" >&2
big=$work/big.bin
# (Cut by truncate rather than head, which would close the pipe on cat and fail the script under pipefail.)
cat "$work/tree.tar" text.txt x64.dll image.bmp x86.dll speech.wav stereo.wav pcm8.wav > "$big"
[ "$(size "$big")" -le $((64 << 20)) ] || truncate -s 64M "$big"
big_bytes=$(size "$big")
window_rows=""; prev_me=""; prev_w=""
for w in 1m 8m 32m 64m; do
  echo "window $w" >&2
  rm -f "$work/w.tka"
  et=$(MEM="$work/mem.w" timed /dev/null "$tka" a -m 7 --window "$w" "$work/w.tka" "$big")
  me=$(tail -1 "$work/mem.w")
  md=$(peak "$tka" t "$work/w.tka") || { echo "run-rangelz: tka t failed on the --window $w archive" >&2; exit 1; }
  wbytes=$(( ${w%m} << 20 ))
  growth=""; [ -z "$prev_me" ] || growth=$(div $(((me - prev_me) * 1024)) $((wbytes - prev_w)))
  window_rows+="| tka -m7 --window $w | $(size "$work/w.tka") | $et | $me | $(div $((me * 1024)) "$wbytes") | $growth | $md |"$'\n'
  prev_me=$me; prev_w=$wbytes
done
rm -f "$work/w.tka"
echo "window sweep: xz and 7zz" >&2
et=$(MEM="$work/mem.w" timed "$work/w.xz" xz -9 -T1 -c "$big")
me=$(tail -1 "$work/mem.w"); md=$(peak xz -dc "$work/w.xz")
window_rows+="| xz -9 -T1 | $(size "$work/w.xz") | $et | $me | $(div $((me * 1024)) $((64 << 20))) | | $md |"$'\n'
rm -f "$work/w.xz" "$work/w.7z"
et=$(MEM="$work/mem.w" timed /dev/null 7zz a -t7z -mx=9 -mmt=1 "$work/w.7z" "$big")
me=$(tail -1 "$work/mem.w"); md=$(peak 7zz t "$work/w.7z")
window_rows+="| 7zz a -t7z -mx=9 -mmt=1 | $(size "$work/w.7z") | $et | $me | $(div $((me * 1024)) $((64 << 20))) | | $md |"$'\n'
rm -f "$work/w.7z" "$big"

# --- The section ---------------------------------------------------------------------------------------------
verdict() {  # verdict LIST...: "met" or "not met: LIST"
  if [ $# -eq 0 ]; then echo "**met**"; else (IFS=,; echo "**not met**: $*" | sed 's/,/, /g'); fi
}
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
if [ -n "${TKA_VERSION:-}" ]; then
  tka_desc=$TKA_VERSION
else
  tka_desc="from commit $(git -C "$root" log -1 --format='%h, %cs')"
  [ -z "$(git -C "$root" status --porcelain -- archive codec packer cli platform 2>/dev/null)" ] \
    || tka_desc+=" with uncommitted changes to the sources"
fi
sz_version=$(7zz 2>/dev/null | sed -n 's/^\(7-Zip[^:]*\) :.*/\1/p' | head -1)

section=$(cat <<END
<!-- rangelz-bench:begin -->
## Range-coded LZ (method 7)

Measured by \`bench/run-rangelz.sh\` on $(date -u +%Y-%m-%d) ($cpu, $(nproc) cores shared with other jobs;
load average $(cut -d' ' -f1-3 /proc/loadavg) at the end).
\`tka\` $tka_desc.
The others: $(xz --version | head -1), ${sz_version:-7zz}.
The corpus is made by the project's shared \`corpus/make-corpus.sh\`. Every archiver runs in the corpus
folder on the same relative name. \`tka a -m 7\` uses its default window (the input's size rounded up to a
power of two, at most 64 MiB) and packs the \`tree/\` folder ($(find tree -type f | wc -l) small files) with
\`--solid\`; 7zz packs each file, and the same folder as one solid archive, with
\`7zz a -t7z -mx=9 -mmt=1 -ms=on\` (level 9, with the filters 7zz picks by itself); xz, which packs one
stream, gets the folder as one tar file (\`tree.tar\`, a few per cent larger than the files). Sizes are
whole files, headers included; the sound files are for information.

### Packed size (bytes)

| File | Size | tka -m7 | 7zz -mx=9 | xz -9 | tka / 7zz | tka / xz |
|---|---:|---:|---:|---:|---:|---:|
${sizes_rows}
Below 1 is smaller.

### Decoding (whole process, best of five)

\`tka t\` of the -m 7 archive (reads, decodes and checks every byte, writes nothing) against
\`xz -dc FILE.xz > /dev/null\` of the xz -9 file of the same input (for the tree, of \`tree.tar\`), run in
turn; MB/s = 10^6 bytes of the files per second. Speed ratio = xz's time / tka's time (1 or more: tka
decodes at least as fast).

| File | tka t (s) | tka (MB/s) | xz -dc (s) | xz (MB/s) | speed ratio |
|---|---:|---:|---:|---:|---:|
${decode_rows}
### Encoding (whole process, wall time, best of two)

\`tka a -m 7\` against \`xz -9 -T1\`, and \`7zz a -t7z -mx=9 -mmt=1\` for information, run in turn.
Speed ratio = the other tool's time / tka's time (1 or more: tka is at least as fast).

| File | tka -m7 (s) | xz -9 (s) | xz / tka | 7zz -mx=9 (s) | 7zz / tka |
|---|---:|---:|---:|---:|---:|
${encode_rows}
### Peak memory (KiB, maximum resident size from \`/usr/bin/time -f %M\`)

| File | tka a -m7 | xz -9 | 7zz -mx=9 | tka t | xz -dc |
|---|---:|---:|---:|---:|---:|
${memory_rows}
### Encoder memory per window

One input of $big_bytes bytes (the corpus files one after the other, cut to 64 MiB: as large as the
largest window, so that every window is filled), packed once per window. The encoder keeps binary trees of
8 bytes per window byte, the window itself and its models; the decoder keeps the window. tka's encoding
peaks also hold the whole input (read into memory before packing) and the packed stream. Per window byte =
peak × 1024 / window; growth = the peak's growth from the window above in the table, per added window byte.
xz and 7zz at level 9 (64 MiB dictionaries) for comparison.

| Encoder | Packed (bytes) | Encoding (s) | Encoding peak (KiB) | Per window byte | Growth | Decoding peak (KiB) |
|---|---:|---:|---:|---:|---:|---:|
${window_rows}
### Goal

- Method 7 smaller than 7zz -mx=9 on every non-sound file (text.txt, x86.dll, x64.dll, image.bmp, tree/):
  $(verdict "${over_7z[@]}").

Other jobs on the machine make single timings vary by a third or so; compare ratios, not digits.
<!-- rangelz-bench:end -->
END
)

echo "$section"
[ "$write" = 1 ] || exit 0
bench_write_section rangelz-bench "$section"
