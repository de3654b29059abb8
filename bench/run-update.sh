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
# cpu COMMAND...: runs it (output dropped) and prints its wall time and its processor time (user + system),
# in seconds, separated by a space.
cpu() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S' -o "$work/cpu" "$@" > /dev/null || return 1
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" -v c="$(tail -1 "$work/cpu")" \
    'BEGIN { split(c, t, " "); printf "%.3f %.2f\n", (e - s) / 1e9, t[1] + t[2] }'
}
declare -A ta=() tu=() ca=() cu=() sa=() su=()
modes=(default no-solid)
for pass in 1 2; do
  for mode in "${modes[@]}"; do
    opts=(); [ "$mode" = default ] || opts=(--no-solid)
    echo "run-update: $mode, pass $pass" >&2
    rm -f a.tka
    cp changed.orig "$changed"
    touch -d '2026-01-01 00:00:00' "$changed"
    t=""; c=""
    read -r t c < <(cpu "$tka" a "${opts[@]}" a.tka src)
    [ -n "${c:-}" ] || { echo "run-update: tka a ($mode) failed" >&2; exit 1; }
    ta[$mode]=$(min "${ta[$mode]:-}" "$t"); ca[$mode]=$(min "${ca[$mode]:-}" "$c"); sa[$mode]=$(size a.tka)
    printf 'one line more\n' >> "$changed"
    t=""; c=""
    read -r t c < <(cpu "$tka" u "${opts[@]}" a.tka src)
    [ -n "${c:-}" ] || { echo "run-update: tka u ($mode) failed" >&2; exit 1; }
    tu[$mode]=$(min "${tu[$mode]:-}" "$t"); cu[$mode]=$(min "${cu[$mode]:-}" "$c"); su[$mode]=$(size a.tka)
    "$tka" t a.tka > /dev/null || { echo "run-update: the updated archive ($mode) does not test" >&2; exit 1; }
  done
done

# The same with 7zz (a solid 7z archive, LZMA2 at -mx=9): how the archiver people use fares with one change.
z7=""
if command -v 7zz >/dev/null; then
  for pass in 1 2; do
    echo "run-update: 7zz, pass $pass" >&2
    rm -f a.7z
    cp changed.orig "$changed"
    touch -d '2026-01-01 00:00:00' "$changed"
    t=""; c=""
    read -r t c < <(cpu 7zz a -t7z -mx=9 a.7z src)
    za=$(min "${za:-}" "$t"); zca=$(min "${zca:-}" "$c"); zsa=$(size a.7z)
    printf 'one line more\n' >> "$changed"
    t=""; c=""
    read -r t c < <(cpu 7zz u -t7z -mx=9 a.7z src)
    zu=$(min "${zu:-}" "$t"); zcu=$(min "${zcu:-}" "$c"); zsu=$(size a.7z)
  done
  echo "7zz: a $za s (processor $zca s), u $zu s (processor $zcu s)"
  z7="| \`7zz a -t7z -mx=9\` (solid), for comparison | $zsa | $za | $zu | **$(div "$zu" "$za")** | $zca | $zcu | **$(div "$zcu" "$zca")** | $zsu |"$'\n'
fi

rows=""
for mode in "${modes[@]}"; do
  label="\`tka a\` (default: one solid run)"; [ "$mode" = default ] || label="\`tka a --no-solid\`"
  echo "$mode: tka a ${ta[$mode]} s (processor ${ca[$mode]} s), tka u ${tu[$mode]} s (processor ${cu[$mode]} s)," \
       "u / a $(div "${tu[$mode]}" "${ta[$mode]}") (processor $(div "${cu[$mode]}" "${ca[$mode]}"))"
  rows+="| $label | ${sa[$mode]} | ${ta[$mode]} | ${tu[$mode]} | **$(div "${tu[$mode]}" "${ta[$mode]}")** | ${ca[$mode]} | ${cu[$mode]} | **$(div "${cu[$mode]}" "${ca[$mode]}")** | ${su[$mode]} |"$'\n'
done

model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
section=$(cat <<END
<!-- update-bench:begin -->
## Updating an archive

Measured by \`bench/run-update.sh\` on $(date -u +%Y-%m-%d) ($model, $(nproc) cores shared with other jobs),
\`tka\` from commit $(git -C "$root" log -1 --format='%h'). The tree: the corpus's \`tree/\` files in name
order as one stream, its first 20,000,000 bytes cut into 5,000 files of 4,000 bytes in 50 folders. \`tka a\`
packs it; then one file in the middle of it (\`d25/part-2500\`) grows by a line and \`tka u\` of the same
tree changes the archive. Best of two runs each: the wall time of the whole process, and its processor time
(user + system, from \`/usr/bin/time\`), which other jobs on the machine disturb less.

| Archive | Size after a (bytes) | a (s) | u, one file changed (s) | u / a | a, processor (s) | u, processor (s) | u / a, processor | Size after u (bytes) |
|---|---:|---:|---:|---:|---:|---:|---:|---:|
$rows$z7
\`tka u\` copies every entry that stays as its packed bytes and looks at the other files only through their
size and time. In a solid run an entry continues the state its method's decoder was left in by the entry
before it, so the run's entries after the changed one are decoded (the reader decodes a solid archive from
its start) and packed again, on one thread as a run is: with the default the changed file sits in the
middle of the run's order (by kind, then name), and about half of the run is packed again; with
\`--no-solid\` only the changed file is packed, everything else is copied. The entries packed again form a run of their own, which
starts without the window of the entries before it: the archive grows a little. \`7zz u\` packs the solid block
that holds the changed file again as a whole, so it takes about as long as packing anew.
<!-- update-bench:end -->
END
)
echo "$section"
[ "$write" = 1 ] || exit 0
bench_write_section update-bench "$section"
