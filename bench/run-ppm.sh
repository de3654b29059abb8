#!/usr/bin/env bash
# The text model (tka a -m 6) beside 7-Zip's PPMd in ZIP archives (7zz a -tzip -mm=PPMd, the same model
# family) at orders 8 and 16 with 256 MiB, and the automatic order and memory beside xz -9: packed sizes,
# encoding and decoding time (tka t against 7zz t of the ZIP archive, or xz -dc) as ratios of runs made side
# by side, and peak memory. Inputs: text.txt, and the text files of the corpus's tree/ (packed solid by tka;
# ZIP packs each file on its own; xz packs their tar file).
# Writes the "Text model (method 6)" section of docs/BENCHMARKS.md (between its markers, the rest of the
# file kept).
# Usage: bench/run-ppm.sh [--no-write] [CORPUS]
#   CORPUS: a folder made by the shared corpus script (../shared/corpus/make-corpus.sh beside the repository,
#   or the one TKA_CORPUS_SCRIPT names); default build/corpus, built when missing.
#   TKA names the tka to measure (default build/linux/tka) and TKA_VERSION describes it in the section
#   (default: the repository's commit). Takes five to ten minutes and up to 600 MB of memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
doc="$root/docs/BENCHMARKS.md"
. "$root/bench/common.sh"
tka=${TKA:-$root/build/linux/tka}
write=1
if [ "${1:-}" = "--no-write" ]; then write=0; shift; fi
[ -x "$tka" ] || { echo "run-ppm: $tka is missing (scripts/build.sh linux)" >&2; exit 1; }
tka=$(cd "$(dirname "$tka")" && pwd)/$(basename "$tka")  # the runs below work inside the corpus folder

# --- The corpus and the tools --------------------------------------------------------------------------------
bench_corpus run-ppm "$@"
bench_packages 7zip time

mkdir -p "$root/build"
work=$(mktemp -d "$root/build/ppm-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$corpus"
# The tree's text files (those grep does not take for binary), copied with their folders into texts/.
find tree -type f -print0 | sort -z | xargs -0 grep -Il . > "$work/texts.list"
mkdir "$work/texts"
xargs -d '\n' cp --parents -t "$work/texts" < "$work/texts.list"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner -cf "$work/texts.tar" texts
text_count=$(wc -l < "$work/texts.list")


size_rows=""; auto_rows=""; time_rows=""; memory_rows=""; goal=""
for input in text.txt texts; do
  if [ "$input" = texts ]; then
    cd "$work"; solid=(--solid); xin=$work/texts.tar; label="tree/ text files ($text_count, solid)"
  else
    cd "$corpus"; solid=(); xin=$input; label=$input
  fi
  files=("$input")
  bytes=$(find "$input" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')

  # Orders 8 and 16 in 256 MiB: the sizes, one encoding each, then the decoding best of three, alternated.
  for order in 8 16; do
    echo "$label: order $order" >&2
    rm -f "$work/a.tka" "$work/a.zip"
    et=$(MEM="$work/m.et" timed /dev/null "$tka" a -m 6 --order $order --mem 256 "${solid[@]}" "$work/a.tka" "${files[@]}")
    ez=$(MEM="$work/m.ez" timed /dev/null 7zz a -tzip -mm=PPMd -mo=$order -mmem=256m -mmt=1 "$work/a.zip" "${files[@]}")
    st=$(size "$work/a.tka"); sz=$(size "$work/a.zip")
    dt=""; dz=""
    for pass in 1 2 3; do
      dt=$(min "$dt" "$(MEM="$work/m.dt" timed /dev/null "$tka" t "$work/a.tka")")
      dz=$(min "$dz" "$(MEM="$work/m.dz" timed /dev/null 7zz t "$work/a.zip")")
    done
    size_rows+="| $label | $order | $bytes | $st | $sz | $(div "$st" "$sz") |"$'\n'
    time_rows+="| $label | -m 6 --order $order --mem 256 | $et | 7zz ZIP PPMd: $ez | $(div "$ez" "$et") | $dt | $dz | $(div "$dz" "$dt") |"$'\n'
    memory_rows+="| $label | order $order, 256 MiB | $(mem "$work/m.et") | $(mem "$work/m.ez") | $(mem "$work/m.dt") | $(mem "$work/m.dz") |"$'\n'
  done

  # The automatic order and memory against xz -9.
  echo "$label: automatic" >&2
  rm -f "$work/a.tka" "$work/a.xz"
  et=$(MEM="$work/m.et" timed /dev/null "$tka" a -m 6 "${solid[@]}" "$work/a.tka" "${files[@]}")
  ex=$(MEM="$work/m.ex" timed /dev/null sh -c 'xz -9 -T1 -c "$1" > "$2"' xz "$xin" "$work/a.xz")
  st=$(size "$work/a.tka"); sx=$(size "$work/a.xz")
  chosen=$("$tka" l "$work/a.tka" | grep -o ' m6/[^ +]*' | sort | uniq -c | sort -rn | head -n1 | awk '{ print $2 }')
  dt=""; dx=""
  for pass in 1 2 3; do
    dt=$(min "$dt" "$(MEM="$work/m.dt" timed /dev/null "$tka" t "$work/a.tka")")
    dx=$(min "$dx" "$(MEM="$work/m.dx" timed /dev/null xz -dc "$work/a.xz")")
  done
  auto_rows+="| $label | $chosen | $bytes | $st | $sx | $(div "$st" "$sx") |"$'\n'
  time_rows+="| $label | -m 6 (automatic: $chosen) | $et | xz -9: $ex | $(div "$ex" "$et") | $dt | $dx | $(div "$dx" "$dt") |"$'\n'
  memory_rows+="| $label | automatic ($chosen) | $(mem "$work/m.et") | xz -9: $(mem "$work/m.ex") | $(mem "$work/m.dt") | xz -dc: $(mem "$work/m.dx") |"$'\n'
  if [ "$input" = text.txt ]; then
    goal="text.txt with the automatic parameters: $st bytes = $(div "$st" "$sx") x xz -9 ($sx); goal at most 0.90 x"
  fi
done

version=${TKA_VERSION:-$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)}
section=$(cat <<END
<!-- ppm-bench:begin -->
## Text model (method 6)

Measured by \`bench/run-ppm.sh\` on commit $version, $(nproc) cores, $(date -u +%Y-%m-%d). tka packs the tree's
text files as one solid run; 7zz's ZIP archives pack each file on its own (ZIP has no solid mode); xz packs
their tar file.

### Packed sizes at equal order and memory (256 MiB)

\`tka a -m 6 --order N --mem 256\` against \`7zz a -tzip -mm=PPMd -mo=N -mmem=256m\`.

| Input | Order | Bytes | tka -m 6 | 7zz ZIP PPMd | tka / 7zz |
|---|---:|---:|---:|---:|---:|
${size_rows}
### Automatic order and memory against xz -9

| Input | Chosen | Bytes | tka -m 6 | xz -9 | tka / xz |
|---|---|---:|---:|---:|---:|
${auto_rows}
- Goal: $goal.

### Time (whole process, wall time; decoding best of three, alternated)

Ratios = the other tool's time / tka's time (1 or more: tka is at least as fast). Decoding: \`tka t\` against
\`7zz t\` of the ZIP archive, or \`xz -dc\`.

| Input | tka | Encoding (s) | Other (s) | Other / tka | tka t (s) | Other (s) | Other / tka |
|---|---|---:|---|---:|---:|---:|---:|
${time_rows}
### Peak memory (KiB, maximum resident size from \`/usr/bin/time -f %M\`)

| Input | Parameters | tka a | Other a | tka t | Other t |
|---|---|---:|---:|---:|---:|
${memory_rows}
Other jobs on the machine make single timings vary by a third or so; compare ratios, not digits.
<!-- ppm-bench:end -->
END
)

echo "$section"
[ "$write" = 1 ] || exit 0
bench_write_section ppm-bench "$section"
