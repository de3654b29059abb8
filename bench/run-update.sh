#!/usr/bin/env bash
# Updating an archive: `tka a` of a tree of 5,000 small files, then `tka u` after one file of it changed, once
# with the default (the small files in one solid run) and once with --no-solid; writes the "Updating an
# archive" section of docs/BENCHMARKS.md (between its markers, the rest of the file kept).
# Usage: bench/run-update.sh [--no-write] [CORPUS]   (TKA names the tka to measure; default build/linux/tka)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
doc="$root/docs/BENCHMARKS.md"
. "$root/bench/common.sh"
write=1
if [ "${1:-}" = "--no-write" ]; then write=0; shift; fi
bench_corpus run-update "$@"
tka=${TKA:-$root/build/linux/tka}
[ -x "$tka" ] || { echo "run-update: $tka is missing (scripts/build.sh linux)" >&2; exit 1; }
mkdir -p "$root/build"
work=$(mktemp -d "$root/build/update-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The tree: the files of the corpus's tree/ in name order as one stream, its first 20,000,000 bytes cut
# into 5,000 files of 4,000 bytes, 100 to a folder (d00 ... d49).
find "$corpus/tree" -type f -print0 | sort -z | xargs -0 cat > "$work/stream"
[ "$(size "$work/stream")" -ge 20000000 ] || { echo "run-update: the corpus's tree/ is too small" >&2; exit 1; }
truncate -s 20000000 "$work/stream"
mkdir -p "$work/src"
(cd "$work" && split -b 400000 -d -a 2 stream chunk-)
for chunk in "$work"/chunk-*; do
  n=${chunk##*-}
  mkdir "$work/src/d$n"
  (cd "$work/src/d$n" && split -b 4000 -d -a 2 "$chunk" "part-$n")
  rm "$chunk"
done
rm "$work/stream"
files=$(find "$work/src" -type f | wc -l)
[ "$files" -eq 5000 ] || { echo "run-update: made $files files, not 5000" >&2; exit 1; }
# The file that changes: in the middle of the tree (and of the solid run's order).
changed=src/d25/part-2500
cp "$work/$changed" "$work/changed.orig"

cd "$work"
declare -A ta=() tu=() sa=() su=()
modes=(default no-solid)
for pass in 1 2; do
  for mode in "${modes[@]}"; do
    opts=(); [ "$mode" = default ] || opts=(--no-solid)
    echo "run-update: $mode, pass $pass" >&2
    rm -f a.tka
    cp changed.orig "$changed"
    touch -d '2026-01-01 00:00:00' "$changed"
    t=$(timed /dev/null "$tka" a "${opts[@]}" a.tka src)
    ta[$mode]=$(min "${ta[$mode]:-}" "$t"); sa[$mode]=$(size a.tka)
    printf 'one line more\n' >> "$changed"
    t=$(timed /dev/null "$tka" u "${opts[@]}" a.tka src)
    tu[$mode]=$(min "${tu[$mode]:-}" "$t"); su[$mode]=$(size a.tka)
    "$tka" t a.tka > /dev/null || { echo "run-update: the updated archive ($mode) does not test" >&2; exit 1; }
  done
done

rows=""
for mode in "${modes[@]}"; do
  label="\`tka a\` (default: one solid run)"; [ "$mode" = default ] || label="\`tka a --no-solid\`"
  echo "$mode: tka a ${ta[$mode]} s, tka u ${tu[$mode]} s, u / a $(div "${tu[$mode]}" "${ta[$mode]}")"
  rows+="| $label | ${sa[$mode]} | ${ta[$mode]} | ${tu[$mode]} | **$(div "${tu[$mode]}" "${ta[$mode]}")** | ${su[$mode]} |"$'\n'
done

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
section=$(cat <<END
<!-- update-bench:begin -->
## Updating an archive

Measured by \`bench/run-update.sh\` on $(date -u +%Y-%m-%d) ($cpu, $(nproc) cores shared with other jobs),
\`tka\` from commit $(git -C "$root" log -1 --format='%h'). The tree: the corpus's \`tree/\` files in name
order as one stream, its first 20,000,000 bytes cut into 5,000 files of 4,000 bytes in 50 folders. \`tka a\`
packs it; then one file in the middle of it (\`d25/part-2500\`) grows by a line and \`tka u\` of the same
tree changes the archive. Best of two runs each, wall time of the whole process.

| Archive | Size after a (bytes) | tka a (s) | tka u, one file changed (s) | u / a | Size after u (bytes) |
|---|---:|---:|---:|---:|---:|
$rows
\`tka u\` copies every entry that stays as its packed bytes and looks at the other files only through their
size and time. In a solid run an entry continues the decoder state of the one before it, so the entries
of the run after the changed one are decoded and packed again: with the default the changed file sits in
the middle of the run's order (by kind, then name), and half of the run is packed again; with
\`--no-solid\` only the changed file is.
<!-- update-bench:end -->
END
)
echo "$section"
[ "$write" = 1 ] || exit 0
bench_write_section update-bench "$section"
