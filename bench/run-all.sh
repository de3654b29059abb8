#!/usr/bin/env bash
# Regenerates docs/BENCHMARKS.md as a whole and the plots in docs/plots/: first the overview at the top of the
# file (every tka method and level and the default against gzip, bzip2, xz, zstd, 7zz (LZMA2 and PPMd),
# flac and wavpack on each corpus file: packed size, encoding and decoding time side by side, peak memory; who
# wins where; the whole corpus against 7zz; the threads, if tka has -j; the stub's size by part; the
# self-extractor's start-up under wine), then the section scripts (run-crypto, run-lz, run-rangelz, run-ppm,
# run-media, run-update), each rewriting its own section.
# Usage: bench/run-all.sh [--quick] [--overview-only] [CORPUS]
#    or: bench/plot.sh --from-report docs/BENCHMARKS.md docs/plots (redraws the plots from the report's tables)
#   --quick          one file (x86.dll), one pass of everything, no section scripts: checks the script itself
#                    (the overview and the plot it writes say so)
#   --overview-only  the overview and the plots, not the section scripts
#   CORPUS: a folder made by the shared corpus script; default: what scripts/corpus.sh gives.
#   TKA names the tka to measure (default build/linux/tka), TKA_VERSION describes it (default: the commit).
#   Needs build/linux, and build/win32 and build/win64 for the stub's size and the start-up under wine
#   (scripts/build.sh linux win32 win64); those parts are left out with a note when a tree is missing.
#   Takes about half an hour on two cores; progress goes to standard error.
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/.." && pwd)
doc="$root/docs/BENCHMARKS.md"
plots="$root/docs/plots"
. "$root/bench/common.sh"
tka=${TKA:-$root/build/linux/tka}
quick=0; sections=1
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; sections=0; shift ;;
    --overview-only) sections=0; shift ;;
    -*) echo "usage: $0 [--quick] [--overview-only] [CORPUS]" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ -x "$tka" ] || { echo "run-all: $tka is missing (scripts/build.sh linux)" >&2; exit 1; }
tka=$(cd "$(dirname "$tka")" && pwd)/$(basename "$tka")  # the runs below work inside the corpus folder
started=$(date +%s)
say() { echo "run-all [$(( $(date +%s) - started ))s]: $*" >&2; }

# --- The corpus, the tools, what this tka accepts ---------------------------------------------------------
bench_corpus run-all "$@"
bench_packages zstd 7zip flac wavpack time gnuplot-nox xvfb
mkdir -p "$root/build" "$plots"
work=$(mktemp -d "$root/build/all-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
help=$("$tka" help 2>&1 || true)
has_opt() { grep -qE -- "(^|[ ,])$1([ ,=]|$)" <<<"$help"; }
solid=(); has_opt --solid && solid=(--solid)

if [ "$quick" = 1 ]; then
  files=(x86.dll)
else
  files=(text.txt x86.dll x64.dll image.bmp speech.wav stereo.wav pcm8.wav tree)
fi
# The single-stream tools get the tree as one tar file: the same bytes in one stream.
tar --sort=name --owner=0 --group=0 --numeric-owner -cf "$work/tree.tar" -C "$corpus" tree
cd "$corpus"

# The tools in the order of the tables: an id and its label; enc_cmd and dec_cmd give their commands.
tools=(m0 m1 m2 m3 m4 m5 m6 m7 def gz bz xz zst 7z 7zp flac wv)
declare -A label=(
  [m0]="tka -m 0" [m1]="tka -m 1" [m2]="tka -m 2" [m3]="tka -m 3" [m4]="tka -m 4" [m5]="tka -m 5"
  [m6]="tka -m 6" [m7]="tka -m 7" [def]="tka (default)" [gz]="gzip -9" [bz]="bzip2 -9" [xz]="xz -9"
  [zst]="zstd -19" [7z]="7zz -mx=9" [7zp]="7zz PPMd" [flac]="flac -8" [wv]="wavpack -hhx3")
# enc_cmd ID IN NAME OUT: sets `cmd` to the packing command and `to` to where its standard output goes, and
# removes OUT. NAME is the corpus name (a file or the tree folder), IN the one stream (the file or tree.tar).
enc_cmd() {
  local id=$1 in=$2 name=$3 out=$4
  rm -f "$out"; to=/dev/null
  case "$id" in
    m?) cmd=("$tka" a -m "${id#m}")
        [ -d "$name" ] && [ "$id" != m0 ] && cmd+=("${solid[@]}")
        cmd+=("$out" "$name") ;;
    def) cmd=("$tka" a "$out" "$name") ;;
    gz) cmd=(gzip -9 -n -c "$in"); to=$out ;;
    bz) cmd=(bzip2 -9 -c "$in"); to=$out ;;
    xz) cmd=(xz -9 -T1 -c "$in"); to=$out ;;
    zst) cmd=(zstd -19 -T1 -q -c "$in"); to=$out ;;
    7z) cmd=(7zz a -t7z -mx=9 -mmt=1 "$out" "$name") ;;
    7zp) cmd=(7zz a -t7z -m0=PPMd -mx=9 -mmt=1 "$out" "$name") ;;
    flac) cmd=(flac -8 -f -s -o "$out" "$in") ;;
    wv) cmd=(wavpack -hhx3 -q -y "$in" -o "$out") ;;
  esac
}
# dec_cmd ID ARCHIVE: sets `cmd` to the decoding command (its output is dropped).
dec_cmd() {
  case "$1" in
    m?|def) cmd=("$tka" t "$2") ;;
    gz) cmd=(gzip -dc "$2") ;;
    bz) cmd=(bzip2 -dc "$2") ;;
    xz) cmd=(xz -dc "$2") ;;
    zst) cmd=(zstd -dc -q "$2") ;;
    7z|7zp) cmd=(7zz t "$2") ;;
    flac) cmd=(flac -d -s -c "$2") ;;
    wv) cmd=(wvunpack -q -y "$2" -o -) ;;
  esac
}
declare -A short=([m0]=0 [m1]=m1 [m2]=m2 [m3]=m3 [m4]=m4 [m5]=m5 [m6]=m6 [m7]=m7 [def]=default [gz]=gzip
  [bz]=bzip2 [xz]=xz [zst]=zstd [7z]=7z [7zp]="7z PPMd" [flac]=flac [wv]=wavpack)
declare -A ext=([m0]=tka [m1]=tka [m2]=tka [m3]=tka [m4]=tka [m5]=tka [m6]=tka [m7]=tka [def]=tka [gz]=gz
  [bz]=bz2 [xz]=xz [zst]=zst [7z]=7z [7zp]=7z [flac]=flac [wv]=wv)
applies() {  # applies ID NAME: whether the tool runs on the input
  case "$1" in flac|wv) [[ "$2" == *.wav ]] ;; *) true ;; esac
}

# run OUT COMMAND...: runs it under /usr/bin/time, its standard output to OUT; prints the milliseconds of wall
# time and leaves the peak resident size (KiB) in $work/mem. Fails when the command fails.
run() {
  local out=$1 s e; shift
  s=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/mem" "$@" > "$out" 2> "$work/err" || return 1
  e=$(date +%s%N)
  echo $(( (e - s) / 1000000 ))
}
secs() { awk -v ms="$1" 'BEGIN { printf "%.3f", ms / 1000 }'; }
# Passes: two for every run, a third for the runs whose best so far is under a second; --quick: one.
wants_pass() {  # wants_pass PASS BEST_MS
  [ "$1" -eq 1 ] || { [ "$quick" = 0 ] && { [ "$1" -eq 2 ] || [ "${2:-0}" -lt 1000 ]; }; }
}

declare -A packed=() enc=() dec=() encmem=() decmem=() orig=()
for name in "${files[@]}"; do
  if [ -d "$name" ]; then
    in=$work/tree.tar
    orig[$name]=$(find "$name" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
    find "$name" -type f -exec cat {} + > /dev/null
  else
    in=$name; orig[$name]=$(size "$name"); cat "$name" > /dev/null
  fi
  run_tools=()
  for t in "${tools[@]}"; do applies "$t" "$name" && run_tools+=("$t"); done
  for pass in 1 2 3; do
    say "$name: encoding, pass $pass"
    for t in "${run_tools[@]}"; do
      k="$name|$t"
      [ "${enc[$k]:-}" != failed ] || continue
      wants_pass "$pass" "${enc[$k]:-}" || continue
      enc_cmd "$t" "$in" "$name" "$work/$t.${ext[$t]}"
      if ms=$(run "$to" "${cmd[@]}"); then
        [ -n "${enc[$k]:-}" ] && [ "${enc[$k]}" -le "$ms" ] || { enc[$k]=$ms; encmem[$k]=$(mem "$work/mem"); }
        packed[$k]=$(size "$work/$t.${ext[$t]}")
      else
        echo "run-all: ${label[$t]} failed on $name: $(tail -n 3 "$work/err")" >&2
        enc[$k]=failed
      fi
    done
  done
  for pass in 1 2 3; do
    say "$name: decoding, pass $pass"
    for t in "${run_tools[@]}"; do
      k="$name|$t"
      [ "${enc[$k]}" != failed ] && [ "${dec[$k]:-}" != failed ] || continue
      wants_pass "$pass" "${dec[$k]:-}" || continue
      dec_cmd "$t" "$work/$t.${ext[$t]}"
      if ms=$(run /dev/null "${cmd[@]}"); then
        [ -n "${dec[$k]:-}" ] && [ "${dec[$k]}" -le "$ms" ] || { dec[$k]=$ms; decmem[$k]=$(mem "$work/mem"); }
      else
        echo "run-all: ${label[$t]} could not decode its own output of $name: $(tail -n 3 "$work/err")" >&2
        dec[$k]=failed
      fi
    done
  done
  for t in "${run_tools[@]}"; do rm -f "$work/$t.${ext[$t]}"; done
done

# --- The whole corpus: the default against 7zz, and the threads -------------------------------------------
all=("${files[@]}")
allbytes=0
for name in "${all[@]}"; do allbytes=$((allbytes + orig[$name])); done
whole_t=""; whole_z=""; whole_dt=""; whole_dz=""
for pass in 1 2; do
  [ "$pass" = 1 ] || [ "$quick" = 0 ] || break
  say "whole corpus: tka default and 7zz -mx=9, pass $pass"
  rm -f "$work/all.tka" "$work/all.7z"
  whole_t=$(min "$whole_t" "$(run /dev/null "$tka" a "$work/all.tka" "${all[@]}")"); whole_tm=$(mem "$work/mem")
  whole_z=$(min "$whole_z" "$(run /dev/null 7zz a -t7z -mx=9 "$work/all.7z" "${all[@]}")"); whole_zm=$(mem "$work/mem")
  whole_dt=$(min "$whole_dt" "$(run /dev/null "$tka" t "$work/all.tka")")
  whole_dz=$(min "$whole_dz" "$(run /dev/null 7zz t "$work/all.7z")")
done
whole_st=$(size "$work/all.tka"); whole_sz=$(size "$work/all.7z")
rm -f "$work/all.tka" "$work/all.7z"

threads_text="This tka has no \`-j\` option (not in \`tka help\`), so the threads are not measured."
if grep -qE -- '(^|[ ,])-j([ ,]|$)' <<<"$help"; then
  if has_opt --no-solid; then nonsolid=(--no-solid); else nonsolid=(-m 7); fi
  j1=""; j2=""
  for pass in 1 2; do
    [ "$pass" = 1 ] || [ "$quick" = 0 ] || break
    say "whole corpus, non-solid: -j 1 and -j 2, pass $pass"
    rm -f "$work/j.tka"
    j1=$(min "$j1" "$(run /dev/null "$tka" a -j 1 "${nonsolid[@]}" "$work/j.tka" "${all[@]}")")
    rm -f "$work/j.tka"
    j2=$(min "$j2" "$(run /dev/null "$tka" a -j 2 "${nonsolid[@]}" "$work/j.tka" "${all[@]}")")
  done
  rm -f "$work/j.tka"
  jr=$(div "$j2" "$j1")
  verdict="met"; awk -v r="$jr" 'BEGIN { exit !(r <= 0.6) }' || verdict="not met"
  threads_text="\`tka a ${nonsolid[*]} -j 1\` and \`-j 2\` of the whole corpus (best of two, in turn): $(secs "$j1") s
and $(secs "$j2") s; -j 2 / -j 1 = **$jr** (goal: at most 0.60, **$verdict**)."
fi

# --- The stub and its start-up under wine ------------------------------------------------------------------
stub_text="build/win32/tkasfx.exe is missing (\`scripts/build.sh win32\`): not measured."
if [ -f "$root/build/win32/tkasfx.exe" ]; then
  say "the stub's parts"
  stub_bytes=$(size "$root/build/win32/tkasfx.exe")
  verdict="within the limit of 180,000 bytes"; [ "$stub_bytes" -le 180000 ] || verdict="**over the limit of 180,000 bytes**"
  aim="within the aim of 122,880"; [ "$stub_bytes" -le 122880 ] || aim="above the aim of 122,880 by $((stub_bytes - 122880))"
  if parts=$("$root/bench/stub-size.sh" "$root/build/win32"); then
    rows=$(awk -F'\t' -v t="$stub_bytes" '$1 != "total" { printf "| %s | %d | %.1f %% |\n", $1, $2, 100 * $2 / t }' <<<"$parts")
  else
    rows="| (the relinked stub did not match; see bench/stub-size.sh) | | |"
  fi
  stub_text="\`build/win32/tkasfx.exe\` (the 32-bit stub with all eight methods): **$stub_bytes bytes**, $verdict, $aim.
Its parts, from a linker map of the same link (\`bench/stub-size.sh\`: input sections of code, data,
read-only data, resources and imports, summed by the objects' family; inline functions that several objects
define count where the linker kept them):

| Part | Bytes | Share |
|---|---:|---:|
$rows"
fi
wine_text="build/win64 (tkasfx.exe, tka.exe) is missing (\`scripts/build.sh win64\`): not measured."
if [ -f "$root/build/win64/tkasfx.exe" ] && [ -f "$root/build/win64/tka.exe" ]; then
  say "the self-extractor's start-up under wine"
  passes=5; [ "$quick" = 0 ] || passes=1
  if w=$("$root/bench/sfx-start.sh" "$tka" "$root/build/win64/tkasfx.exe" "$root/build/win64/tka.exe" $passes); then
    wb=$(awk '$1 == "baseline" { print $2 }' <<<"$w"); ws=$(awk '$1 == "sfx" { print $2 }' <<<"$w")
    wbytes=$(awk '$1 == "sfx_bytes" { print $2 }' <<<"$w"); wfiles=$(awk '$1 == "files" { print $2 " files, " $3 " bytes" }' <<<"$w")
    wine_text="An unattended self-extractor of $wbytes bytes ($wfiles of text, default method) made with
\`tka a --sfx=build/win64/tkasfx.exe --unattended --overwrite --dest ...\`, launched under wine64
(\`scripts/wine-run.sh\`, private X display) until it exits, against wine launching \`tka.exe help\`, in
turn, best of $passes after one warm-up run each (\`bench/sfx-start.sh\`):

| Launch to exit | Seconds |
|---|---:|
| wine64 tka.exe help (wine's own start-up) | $wb |
| wine64 self-extractor (start-up, extraction, exit) | $ws |
| the self-extractor's own share | $(awk -v a="$ws" -v b="$wb" 'BEGIN { printf "%.3f", a - b }') |"
  else
    wine_text="The start-up under wine failed (bench/sfx-start.sh); not measured."
  fi
fi

# --- Tables -------------------------------------------------------------------------------------------------
say "tables and plots"
pct() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", 100 * a / b }'; }
is_tka() { [[ "$1" == m? || "$1" == def ]]; }
ok() { [ -n "${enc[$1]:-}" ] && [ "${enc[$1]}" != failed ]; }
head_row="| File |"; rule="|---|"
for t in "${tools[@]}"; do head_row+=" ${label[$t]} |"; rule+="---:|"; done
matrix=""; details=""; summary=""
for name in "${files[@]}"; do
  shown=$name; [ -d "$name" ] && shown="$name/"
  xzk="$name|xz"
  # The smallest overall, among the others, and tka's best level.
  best=""; other=""; mine=""
  for t in "${tools[@]}"; do
    k="$name|$t"; ok "$k" || continue
    [ -z "$best" ] || [ "${packed[$k]}" -lt "${packed[$name|$best]}" ] && best=$t
    if is_tka "$t"; then
      [ -z "$mine" ] || [ "${packed[$k]}" -lt "${packed[$name|$mine]}" ] && mine=$t
    else
      [ -z "$other" ] || [ "${packed[$k]}" -lt "${packed[$name|$other]}" ] && other=$t
    fi
  done
  row="| $shown |"
  for t in "${tools[@]}"; do
    k="$name|$t"
    if ! applies "$t" "$name"; then row+=" |"
    elif ! ok "$k"; then row+=" fails |"
    elif [ "$t" = "$best" ]; then row+=" **$(pct "${packed[$k]}" "${orig[$name]}")** |"
    else row+=" $(pct "${packed[$k]}" "${orig[$name]}") |"
    fi
  done
  matrix+="$row"$'\n'
  rows=""
  : > "$work/plot.raw"
  for t in "${tools[@]}"; do
    k="$name|$t"; applies "$t" "$name" || continue
    if ! ok "$k"; then rows+="| ${label[$t]} | fails | | | | | | | | |"$'\n'; continue; fi
    e=${enc[$k]}; d=${dec[$k]:-failed}
    er=""; dr=""; ds=""; mbs=""
    ok "$xzk" && er=$(div "${enc[$xzk]}" "$e")
    if [ "$d" != failed ]; then
      ds=$(secs "$d"); mbs=$(awk -v n="${orig[$name]}" -v ms="$d" 'BEGIN { printf "%.1f", n / (ms / 1000) / 1e6 }')
      [ "${dec[$xzk]:-failed}" = failed ] || dr=$(div "${dec[$xzk]}" "$d")
      [ "$t" = m0 ] || printf '%s\t%s\t%s\t%s\t%d\n' "${packed[$k]}" "$(pct "${packed[$k]}" "${orig[$name]}")" \
        "$mbs" "${short[$t]}" "$(is_tka "$t" && echo 1 || echo 2)" >> "$work/plot.raw"
    else
      ds="fails"
    fi
    rows+="| ${label[$t]} | ${packed[$k]} | $(pct "${packed[$k]}" "${orig[$name]}") | $(secs "$e") | $er | $ds | $dr | $mbs | ${encmem[$k]} | ${decmem[$k]:-} |"$'\n'
  done
  details+="
#### $shown (${orig[$name]} bytes)

| Tool | Packed (bytes) | % of original | Encode (s) | Encode: xz / tool | Decode (s) | Decode: xz / tool | Decode (MB/s) | Encode peak (KiB) | Decode peak (KiB) |
|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|
$rows"
  if [ -n "$mine" ] && [ -n "$other" ]; then
    dk="$name|def"; dcell=""
    ok "$dk" && dcell="${packed[$dk]} ($(div "${packed[$dk]}" "${packed[$name|$other]}"))"
    summary+="| $shown | ${label[$best]} | ${label[$other]}: ${packed[$name|$other]} | ${label[$mine]}: ${packed[$name|$mine]} | **$(div "${packed[$name|$mine]}" "${packed[$name|$other]}")** | $dcell |"$'\n'
  fi

  # The plot (bench/plot.sh): packed size against decoding speed, one labelled point per tool and level.
  # Storing (-m 0) is left out: at 100 % it would squeeze the others together.
  plot="$plots/${name%.*}.png"; [ -d "$name" ] && plot="$plots/tree.png"
  "$root/bench/plot.sh" "$work/plot.raw" "$plot" "$shown (${orig[$name]} bytes): packed size against decoding speed"
done
rm -f "$work/plot.raw"

plot_links=""
for name in "${files[@]}"; do
  p="${name%.*}.png"; [ -d "$name" ] && p=tree.png
  plot_links+="![$name](plots/$p) "
done

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
if [ -n "${TKA_VERSION:-}" ]; then
  tka_desc=$TKA_VERSION
else
  tka_desc="from commit $(git -C "$root" log -1 --format='%h, %cs')"
  [ -z "$(git -C "$root" status --porcelain -- archive codec packer cli platform shell 2>/dev/null)" ] \
    || tka_desc+=" with uncommitted changes to the sources"
fi
sz_version=$(7zz 2>/dev/null | sed -n 's/^\(7-Zip[^:]*\) :.*/\1/p' | head -1)
versions="$(gzip --version | head -1), bzip2 $(bzip2 --version < /dev/null 2>&1 | sed -n '1s/.*Version \([0-9.]*\),.*/\1/p'), $(xz --version | head -1), $(zstd --version | sed 's/^\*\*\* //; s/ \*\*\*$//; s/, by .*//'), ${sz_version:-7zz}, $(flac --version), $(wavpack --version 2>&1 | head -n 1 | sed 's/ *$//')"
# Fixed now: the overview is written again, with the run's length, after the section scripts.
measured="$(date -u '+%Y-%m-%d %H:%M') UTC"; load=$(cut -d' ' -f1-3 /proc/loadavg)
tree_files=$(find "$corpus/tree" -type f | wc -l)
quick_note=""
[ "$quick" = 0 ] || quick_note="
**A --quick run** (one file, one pass): it checks the script; the figures are not the report's."

overview() {  # overview [ELAPSED-LINE]
  cat <<END
<!-- overview-bench:begin -->
## Overview: every method and level against the usual tools

Measured by \`bench/run-all.sh\` on $measured ($cpu, $(nproc) cores shared with other
jobs; load average $load after the measurements). \`tka\` $tka_desc.
The others: $versions.$quick_note
${1:-}

The corpus is made by the project's shared \`corpus/make-corpus.sh\`. tka and 7zz pack \`tree/\` (its
$tree_files small files) as a folder (tka's methods 1-7 with \`${solid[*]:-(no --solid option)}\`, 7zz solid as it does
by default); gzip, bzip2, xz and zstd pack it as one tar file (\`tree.tar\`, a little larger than the files;
sizes and speeds are counted against the files' bytes for every tool). \`tka a\` without \`-m\` is the
default; \`-m 5\` codes WAV samples and packs other files as its help says. xz and zstd run with
\`-T1\`, 7zz with \`-mmt=1\` (the whole-corpus row below excepted); flac and wavpack run only on the .wav
files (empty cells elsewhere). Every time is the wall time of the whole process (start-up included), the
best of two runs (three for runs under a second), the tools taking turns; decoding is \`tka t\` and \`7zz t\`
(decode and check, write nothing) and the others' \`-d\` to /dev/null. Peak memory is the maximum resident
size from \`/usr/bin/time -f %M\`.

### Which method wins where

Smallest = the smallest of all; tka / other = tka's best level against the smallest other tool (below 1:
tka is smaller); default = \`tka a\` without \`-m\` (in brackets: against the smallest other tool).

| File | Smallest | Smallest other | tka's best | tka / other | tka default |
|---|---|---|---|---:|---|
$summary
Whole corpus ($(echo "${all[@]}" | sed 's/\btree\b/tree\//'), $allbytes bytes): \`tka a ARCHIVE FILES tree\`
(the default) against \`7zz a -t7z -mx=9 ARCHIVE FILES tree\` (its default threads), best of two, in turn.
Ratios: tka / 7zz for the size (below 1: tka is smaller), 7zz / tka for the times (above 1: tka is faster).

| Whole corpus | Packed (bytes) | Encode (s) | Decode (s) | Encode peak (KiB) |
|---|---:|---:|---:|---:|
| tka (default) | $whole_st | $(secs "$whole_t") | $(secs "$whole_dt") | $whole_tm |
| 7zz -mx=9 | $whole_sz | $(secs "$whole_z") | $(secs "$whole_dz") | $whole_zm |
| ratio | **$(div "$whole_st" "$whole_sz")** | **$(div "$whole_z" "$whole_t")** | **$(div "$whole_dz" "$whole_dt")** | |

$threads_text

### Packed size, % of the original

Bold: the smallest on the row. Empty: the tool does not apply (flac and wavpack take only WAV files).

$head_row
$rule
$matrix
### Per file: size, time and memory

Time ratios are against xz -9 -T1: xz's time / the tool's time (above 1: faster than xz). MB/s = 10^6 bytes
of the original per second of decoding.
$details
### Plots

Packed size (x, % of the original) against decoding speed (y, MB/s, log scale), one point per tool and level:
tka's in purple (m1 to m7: \`-m 1\` to \`-m 7\`; default: no \`-m\`; levels that write the same archive share a
point), the others in green. Storing (\`-m 0\`) is left out. Drawn by \`bench/plot.sh\` with gnuplot into
\`docs/plots/\` (\`bench/plot.sh --from-report docs/BENCHMARKS.md docs/plots\` redraws them from these tables).

$plot_links

### The stub

$stub_text

### Start-up of a self-extractor under wine

$wine_text

Other jobs on the machine make single timings vary by a third or so; compare ratios, not digits.
<!-- overview-bench:end -->
END
}

# The overview goes first in the file: a file without it gets its markers before the first section.
write_overview() {
  local section
  section=$(overview "$@")
  if [ -f "$doc" ] && ! grep -q '<!-- overview-bench:begin -->' "$doc"; then
    awk '!done && /^<!-- [a-z-]*:begin -->$/ { print "<!-- overview-bench:begin -->"; print "<!-- overview-bench:end -->"
                                              print ""; done = 1 } { print }' "$doc" > "$doc.tmp.$$"
    mv "$doc.tmp.$$" "$doc"
  fi
  bench_write_section overview-bench "$section" > /dev/null
}
write_overview
say "overview written to $doc"
[ "$sections" = 1 ] || { say "done (no section scripts)"; exit 0; }

# --- The section scripts, each rewriting its own section -----------------------------------------------------
cd "$root"
declare -A took=()
for s in run-crypto run-lz run-rangelz run-ppm run-media run-update; do
  say "$s"
  t0=$(date +%s)
  args=("$corpus"); [ "$s" != run-crypto ] || args=()
  if TKA=$tka "$root/bench/$s.sh" "${args[@]}" > /dev/null; then
    took[$s]="$(( $(date +%s) - t0 )) s"
  else
    echo "run-all: bench/$s.sh failed; its section is left as it was" >&2
    took[$s]="failed, section not refreshed"
  fi
done
total=$(( $(date +%s) - started ))
line="The whole run took $((total / 60)) min $((total % 60)) s (section scripts:"
for s in run-crypto run-lz run-rangelz run-ppm run-media run-update; do line+=" $s ${took[$s]},"; done
write_overview "${line%,})."
say "done in $total s"
