#!/usr/bin/env bash
# End-to-end round trips of the corpus (prose, 32- and 64-bit code, 8- and 16-bit audio, a 24-bit image and
# a tree of 1500 small files): the Linux tka packs it at every level, with 32k and 1m windows, with filters
# off and forced on the files they fit, and solid (also with a small window); the tka under test lists,
# tests and extracts every archive, and the extracted files are compared byte for byte with the corpus.
# The tka under test also packs one archive itself, so its own encoder is covered too.
# Usage: tests/corpus_e2e.sh TKA [ARGS...]
#   e.g. tests/corpus_e2e.sh build/linux/tka
#        tests/corpus_e2e.sh scripts/wine-run.sh build/win64/tka.exe
# The corpus comes from scripts/corpus.sh: built once by the project's shared corpus script into build/corpus
# (TKA_CORPUS_SCRIPT names another copy of that script, TKA_CORPUS a ready corpus).
# TKA_LINUX names the packing tka (default build/linux/tka); TKA_CORPUS_ONLY=TEXT keeps the cases whose
# options hold TEXT.
set -u
[ $# -ge 1 ] || { echo "usage: $0 TKA [ARGS...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
tka=()
for a in "$@"; do
  case "$a" in /*) tka+=("$a") ;; *) tka+=("$(cd "$(dirname "$a")" && pwd)/$(basename "$a")") ;; esac
done
windows=0
case "${tka[*]}" in *.exe*) windows=1 ;; esac
packer=${TKA_LINUX:-$root/build/linux/tka}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

[ -x "$packer" ] || { fail "$packer is missing (build the linux tree first)"; exit 1; }

# --- The corpus, built once ---------------------------------------------------------------------------------
corpus=$("$root/scripts/corpus.sh") || { fail "no corpus"; exit 1; }
big=(text.txt x86.dll x64.dll speech.wav stereo.wav pcm8.wav image.bmp)
for f in "${big[@]}" tree; do
  [ -e "$corpus/$f" ] || { fail "corpus lacks $f"; exit 1; }
done

work=$(mktemp -d /tmp/tka-corpus-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Runs tka quietly (stdin not a terminal) in the current folder; keeps stdout and stderr in out.txt /
# err.txt under $work, as UTF-8 text with Unix line ends (tka.exe writes ANSI text with CR LF).
run() {
  "${tka[@]}" "$@" </dev/null >"$work/out.raw" 2>"$work/err.raw"
  local rc=$?
  # tka exits with 1 only after printing its warnings. Exit code 1 without any output is wine failing to
  # start the program, which happens now and then: the command runs once more.
  if [ $windows -eq 1 ] && [ $rc -eq 1 ] && [ ! -s "$work/out.raw" ] && [ ! -s "$work/err.raw" ]; then
    echo "note: tka.exe ended with exit code 1 and no output (wine did not start it); once more: $*"
    "${tka[@]}" "$@" </dev/null >"$work/out.raw" 2>"$work/err.raw"
    rc=$?
  fi
  if [ $windows -eq 1 ]; then
    # tka.exe writes UTF-8 with CR LF when its output is redirected.
    tr -d '\r' < "$work/out.raw" > "$work/out.txt"
    tr -d '\r' < "$work/err.raw" > "$work/err.txt"
  else
    mv "$work/out.raw" "$work/out.txt"; mv "$work/err.raw" "$work/err.txt"
  fi
  return $rc
}

# Upper bound of a window as the listing shows it (32K, 1M, ...), in KiB.
kib() { case "$1" in *K) echo "${1%K}" ;; *M) echo $((${1%M} * 1024)) ;; *) echo 0 ;; esac; }

# Checks the listing (out.txt) against the packing options: every file is stored or packed with the level
# asked for, within the window asked for; forced filters show on every packed file, none on any with
# --filter none; a solid archive has solid entries.
check_listing() {
  local name=$1 level="" window="" filter="" solid=0
  # shellcheck disable=SC2086
  set -- $2
  while [ $# -gt 0 ]; do
    case "$1" in
      -m) level=$2; shift ;;
      --window) window=$(echo "$2" | tr km KM); shift ;;
      --filter) filter=$2; shift ;;
      --solid) solid=1 ;;
    esac
    shift
  done
  # -m auto (the default) chooses a method per file.
  [ -n "$level" ] || level='[1-7]'
  local methods packed odd problems=()
  methods=$(awk 'length($1) == 5 && $1 ~ /^[.A-Z]+$/ && $1 !~ /D/ { print $5 }' "$work/out.txt")
  packed=$(echo "$methods" | grep "^m$level/")
  [ -n "$packed" ] || problems+=("no entry packed with m$level")
  odd=$(echo "$methods" | grep -v -e '^stored$' -e "^m$level/" | sort -u | tr '\n' ' ')
  [ -z "$odd" ] || problems+=("unexpected methods: $odd")
  if [ -n "$window" ]; then
    local m w
    for m in $(echo "$packed" | sort -u); do
      w=${m#*/}; w=${w%%+*}
      [ "$(kib "$w")" -gt 0 ] && [ "$(kib "$w")" -le "$(kib "$window")" ] || problems+=("window $w above $window")
    done
  fi
  case "$filter" in
    none) echo "$methods" | grep -qE '\+(f|x86|delta|pixel)' && problems+=("a filter despite --filter none") ;;
    ?*) echo "$packed" | grep -qvE "\\+$filter(\\+|\$)" && problems+=("a packed file without the forced filter") ;;
  esac
  if [ $solid -eq 1 ]; then
    echo "$methods" | grep -q '+s' || problems+=("no solid entries")
  elif [ "$level" != '[1-7]' ]; then
    # -m auto packs small files in a run of its own.
    echo "$methods" | grep -q '+s' && problems+=("solid entries without --solid")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    pass "$name: listing shows m$level${window:+, window <= $window}${filter:+, filter $filter}"
  else
    fail "$name: listing: ${problems[*]}"; sed -n '1,12p' "$work/out.txt"
  fi
}

# Lists, tests and extracts ARCHIVE with the tka under test and compares every input with the corpus.
# Usage: round_trip NAME OPTIONS ARCHIVE INPUT...
round_trip() {
  local name=$1 opts=$2 arc=$3; shift 3
  if run l "$arc"; then check_listing "$name" "$opts"; else fail "$name: tka l -> $?"; head -n 5 "$work/err.txt"; fi
  if run t "$arc"; then pass "$name: tka t"; else fail "$name: tka t -> $?"; head -n 5 "$work/err.txt"; fi
  rm -rf "$work/out"
  if ! run x -o out "$arc"; then fail "$name: tka x -> $?"; head -n 5 "$work/err.txt"; return; fi
  # An input is stored under its last name component (tree/apt as apt).
  local p got differ=()
  for p in "$@"; do
    got=$work/out/${p##*/}
    if [ -d "$corpus/$p" ]; then
      diff -r "$corpus/$p" "$got" > "$work/diff.txt" 2>&1 \
        || differ+=("$p: $(head -n 3 "$work/diff.txt" | tr '\n' ' ')")
    else
      cmp "$corpus/$p" "$got" > "$work/diff.txt" 2>&1 || differ+=("$p: $(head -n 1 "$work/diff.txt")")
    fi
  done
  if [ ${#differ[@]} -eq 0 ]; then pass "$name: extracted files equal the corpus"
  else fail "$name: extracted files differ: ${differ[*]}"; fi
  rm -rf "$work/out"
}

# Archives packed by the Linux tka are kept in build/corpus-archives/KEY, KEY naming that tka and the corpus,
# so the run with the next tka under test reads the same archives without packing them again.
cache_key=$({ cat "$packer"; echo "$corpus"; ls -l --time-style=+%s "$corpus"; } | sha256sum | cut -c1-16)
cache=$root/build/corpus-archives/$cache_key
if [ ! -d "$cache" ]; then
  rm -rf "$root/build/corpus-archives"
  mkdir -p "$cache"
fi

# Packs INPUTs (corpus names) with the Linux tka and OPTIONS, or takes them from the cache, then checks the
# round trip. Usage: case_linux OPTIONS INPUT...
case_linux() {
  local opts=$1; shift
  local name="a $opts ($*)" arc
  [ $# -le 6 ] || name="a $opts ($1 ... ${!#}: $# inputs)"
  # TKA_CORPUS_ONLY=TEXT: only the cases whose options hold TEXT (a slow tka under test takes a part).
  case "$opts" in *"${TKA_CORPUS_ONLY:-}"*) ;; *) return ;; esac
  arc=$cache/$(echo "$opts|$*" | sha256sum | cut -c1-16).tka
  # Another run of this script (with another tka under test) may pack the same archive at the same time:
  # one packs it, the other waits and takes it.
  exec 9>"$cache/lock"
  flock 9
  if [ ! -f "$arc" ]; then
    rm -f "$arc.part"
    # shellcheck disable=SC2086
    if ! (cd "$corpus" && "$packer" a $opts "$arc.part" "$@" </dev/null >"$work/pack.txt" 2>&1); then
      fail "$name: packing with $packer failed (encoder): $(head -n 3 "$work/pack.txt" | tr '\n' ' ')"
      rm -f "$arc.part"
      exec 9>&-
      return
    fi
    mv "$arc.part" "$arc"
  fi
  exec 9>&-
  round_trip "$name" "$opts" "$arc" "$@"
}

# --- Every level, window, filter and solid mode, packed by the Linux tka ---------------------------------
# The big files at the fastest and the strongest level, with the filters chosen from their contents; the
# tree at every level; the middle levels also on code and audio, so their filters run too.
case_linux "-m 1" "${big[@]}"
case_linux "-m 4" "${big[@]}"
for m in 1 2 3 4; do case_linux "-m $m" tree; done
case_linux "-m 2" x86.dll pcm8.wav
case_linux "-m 3" x64.dll stereo.wav
# Windows far below the files' sizes, so matches reach across the window's wrap.
case_linux "-m 3 --window 32k" text.txt x86.dll speech.wav
case_linux "-m 2 --window 1m" x64.dll stereo.wav image.bmp
case_linux "-m 4 --window 1m" text.txt pcm8.wav
# Filters off, and forced on the files they fit.
case_linux "-m 4 --filter none" x86.dll speech.wav
case_linux "-m 1 --filter none" x64.dll image.bmp
case_linux "-m 2 --filter x86" x86.dll x64.dll
case_linux "-m 3 --filter delta" speech.wav stereo.wav pcm8.wav
case_linux "-m 1 --filter pixel --window 32k" image.bmp
# Solid: the tree with the default window, with a small one and with a 1m one; at levels 2 and 4 followed
# by filtered files, and at level 4 by enough data to wrap the default window.
case_linux "-m 1 --solid" tree
case_linux "-m 3 --solid --window 32k" tree
case_linux "-m 2 --solid --window 1m" tree x86.dll pcm8.wav
case_linux "-m 4 --solid" tree text.txt x86.dll pcm8.wav
# The range-coded LZ: every file with the filters its contents get (the call transform on both DLLs, the
# block filter on the sound, the pixel predictor on the image), windows below the files' sizes, solid runs
# with the default and a small window.
case_linux "-m 7" "${big[@]}"
case_linux "-m 7 --window 1m" text.txt x64.dll stereo.wav
case_linux "-m 7 --filter pixel --window 32k" image.bmp
case_linux "-m 7 --solid" tree x86.dll
case_linux "-m 7 --solid --window 64k" tree
# The text model: prose (order 16), code (the call transform) and samples (the block filter) with the order
# and memory chosen from them; a solid run over a part of the tree (entries that continue one model, the
# stored ones between them); a small model (order 3 in 2 MiB) that fills and restarts many times over the
# image behind its pixel filter. Only the native and the wine64 tka take these (see scripts/test.sh).
tree_part=()
while IFS= read -r d; do tree_part+=("$d"); done < <(cd "$corpus" && ls -d tree/[a-d]*)
case_linux "-m 6" text.txt x86.dll pcm8.wav
case_linux "-m 6 --solid" "${tree_part[@]}"
case_linux "-m 6 --order 3 --mem 2" image.bmp

# The multimedia method on the three sound files (16-bit mono and stereo, 8-bit mono).
case_linux "-m 5" speech.wav stereo.wav pcm8.wav
# -m auto, the default, on everything: the text model, the range-coded LZ with each filter, the
# multimedia method where it wins, stored compressed files, and the tree's small and alike files in one
# solid run.
case_linux "" "${big[@]}" tree

# --- Packed by the tka under test ------------------------------------------------------------------------
# The archive's path is given absolute: under wine a path beginning with / names the same file on the
# current drive, which is the root of the Unix file system.
# -m auto on several threads (the Windows ones under wine).
own_inputs=(text.txt x86.dll pcm8.wav image.bmp)
while IFS= read -r d; do own_inputs+=("$d"); done < <(cd "$corpus" && ls -d tree/libc6*)
own_opts=""
rm -f "$work/own.tka"
# shellcheck disable=SC2086
if (cd "$corpus" && run a $own_opts "$work/own.tka" "${own_inputs[@]}"); then
  pass "tka under test packs a $own_opts (${own_inputs[*]})"
  round_trip "own a $own_opts (${own_inputs[*]})" "$own_opts" own.tka "${own_inputs[@]}"
  if [ $windows -eq 1 ]; then
    # What tka.exe packed, the Linux tka reads back too.
    if "$packer" t "$work/own.tka" </dev/null >"$work/pack.txt" 2>&1; then pass "the Linux tka tests tka.exe's archive"
    else fail "the Linux tka tests tka.exe's archive: $(head -n 3 "$work/pack.txt" | tr '\n' ' ')"; fi
  fi
else
  fail "tka under test: a $own_opts (${own_inputs[*]}) failed (encoder): $(head -n 3 "$work/err.txt" | tr '\n' ' ')"
fi

echo "corpus_e2e: $failures failures"
[ $failures -eq 0 ]
