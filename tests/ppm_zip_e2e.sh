#!/usr/bin/env bash
# The PPM model (method 6) against an independent implementation of the same published model: 7zz writes
# and tests ZIP archives of method 98 (the model with the coder published beside it). For each case,
# tests/tools/ppm_zip_check (a) decodes 7zz's entry with our model, byte for byte and up to its end
# marker, and (b) codes the same file with our model at the order and memory 7zz chose; the coded bytes
# must equal 7zz's, and 7zz must test our archive as sound. Small memory sizes make the model run out of
# memory and restart many times.
# Usage: tests/ppm_zip_e2e.sh [BUILD]   (BUILD: the Linux build tree, default build/linux)
# The corpus comes from scripts/corpus.sh, as in corpus_e2e.sh.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
check=$build/tests/ppm_zip_check

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

[ -x "$check" ] || { fail "$check is missing (build the linux tree first)"; exit 1; }
command -v 7zz >/dev/null || { fail "7zz is missing (Debian package 7zip)"; exit 1; }

corpus=$("$root/scripts/corpus.sh") || { fail "no corpus"; exit 1; }

work=$(mktemp -d /tmp/tka-ppm-zip.XXXXXX)
trap 'rm -rf "$work"' EXIT

# file bytes(0 = whole) order memory-MiB
cases=(
  "text.txt 0 8 1"
  "text.txt 2000000 2 1"
  "text.txt 2000000 4 4"
  "text.txt 2000000 6 16"
  "text.txt 2000000 16 2"
  "text.txt 1000000 16 64"
  "x86.dll 1000000 8 2"
  "x64.dll 1000000 12 1"
  "image.bmp 1000000 4 1"
  "speech.wav 1000000 6 8"
  "pcm8.wav 300000 3 1"
  "tree 0 12 1"
)
for c in "${cases[@]}"; do
  read -r name bytes order mib <<< "$c"
  what="$name (${bytes/#0/all} bytes) order $order, ${mib} MiB"
  if [ "$name" = tree ]; then
    # The tree's files one after another: many small texts.
    find "$corpus/tree" -type f | sort | head -n 300 | xargs cat > "$work/in"
  elif [ "$bytes" -eq 0 ]; then
    cp "$corpus/$name" "$work/in"
  else
    head -c "$bytes" "$corpus/$name" > "$work/in"
  fi
  rm -f "$work/theirs.zip" "$work/ours.zip"
  if ! 7zz a -tzip -mm=PPMd -mo="$order" -mmem="${mib}m" "$work/theirs.zip" "$work/in" > /dev/null; then
    fail "$what: 7zz could not pack"
    continue
  fi
  if ! "$check" decode "$work/theirs.zip" "$work/out" "$work/theirs.data" > "$work/log" 2>&1; then
    cat "$work/log"
    fail "$what: our model does not decode 7zz's stream"
    continue
  fi
  cmp -s "$work/out" "$work/in" || { fail "$what: decoded bytes differ"; continue; }
  # 7zz lowers the memory for small inputs: code ours with what it chose.
  used=$(sed -n 's/^order [0-9]*, memory \([0-9]*\) MiB.*/\1/p' "$work/log")
  if ! "$check" encode "$work/in" "$order" "$used" "$work/ours.zip" > "$work/log" 2>&1; then
    cat "$work/log"
    fail "$what: our model could not code the file"
    continue
  fi
  if ! 7zz t "$work/ours.zip" > "$work/log" 2>&1; then
    tail -n 5 "$work/log"
    fail "$what: 7zz rejects our stream"
    continue
  fi
  "$check" decode "$work/ours.zip" "$work/out" "$work/ours.data" > /dev/null 2>&1
  cmp -s "$work/ours.data" "$work/theirs.data" || { fail "$what: our coded bytes differ from 7zz's"; continue; }
  pass "$what ($used MiB used): decoded, coded the same, tested by 7zz"
done

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
