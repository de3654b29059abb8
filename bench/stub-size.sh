#!/usr/bin/env bash
# How much each part of the 32-bit self-extractor stub takes: relinks build/win32/tkasfx.exe with the link
# command of its build (so with the same objects, libraries and options) plus a linker map, checks that the
# relinked program has the stub's size, and sums the map's input sections (code, data, read-only data,
# resources, imports; not .bss, which takes no room in the file) by family.
# Prints "FAMILY<TAB>BYTES" lines, then "headers and alignment<TAB>BYTES" (the file's size less the sections'
# sum) and "total<TAB>BYTES". Inline functions that several objects define are counted in the one object
# whose copy the linker keeps.
# Usage: bench/stub-size.sh [BUILD_DIR] (default build/win32)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/win32}" && pwd)
stub=$build/tkasfx.exe
[ -f "$stub" ] || { echo "stub-size: $stub is missing (scripts/build.sh win32)" >&2; exit 1; }
work=$(mktemp -d /tmp/tka-stub-size.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmd=$(ninja -C "$build" -t commands tkasfx | tail -n 1 | sed 's/^: && //; s/ && :$//')
case "$cmd" in *" -o tkasfx.exe "*) ;; *) echo "stub-size: unexpected link command: $cmd" >&2; exit 1 ;; esac
cmd=${cmd/ -o tkasfx.exe / -o $work/stub.exe -Wl,-Map=$work/stub.map }
cmd=${cmd/-Wl,--out-implib,libtkasfx.dll.a/}
(cd "$build" && sh -c "$cmd")
have=$(stat -c %s "$stub"); got=$(stat -c %s "$work/stub.exe")
[ "$have" = "$got" ] || { echo "stub-size: the relinked stub has $got bytes, the built one $have" >&2; exit 1; }

awk -v total="$have" '
  function family(file, member) {
    if (file ~ /tkasfx\.dir\/shell\//) return "shell (dialogs, prompts, extraction loop)"
    if (file ~ /\.rc\.res$/) return "resources (dialogs, icon, version)"
    if (file ~ /libtkacore_stub_archive\.a/) return "archive (headers, entries, volumes, signatures)"
    if (file ~ /libtkacore_stub_crypto\.a/) return "crypto (ciphers, digests, RSA)"
    if (file ~ /libtkacore_stub_platform\.a/) return "platform (files, paths, text, CRC)"
    if (file !~ /libtkacore_stub_codec\.a/) return "C runtime, libgcc, import tables"
    member = file; sub(/.*\(/, "", member); sub(/\.cpp\.obj\)$/, "", member)
    if (member ~ /^(lz_decoder|lz_format|prefix_code)$/) return "LZ, methods 1-4"
    if (member ~ /^(range_lz_|bit_model$)/) return "range LZ, method 7"
    if (member ~ /^ppm_/) return "PPM, method 6"
    if (member ~ /^multimedia_/) return "multimedia, method 5"
    if (member ~ /^(block_filter|call_transform|filter_header|output_filter_set|pixel_predictor)$/) return "filters (x86, delta, pixel)"
    if (member ~ /^(range_decoder|frequency_model|nibble_byte_model|byte_context_model)$/) return "range decoder and shared models"
    return "codec core (dispatch, input, window, output)"
  }
  function hex(s,   i, v) {
    v = 0; s = tolower(s); sub(/^0x/, "", s)
    for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return v
  }
  function add(name, size, file) {
    if (out ~ /^\.(bss|debug|zdebug|stab)/ || name ~ /^\.(bss|debug|zdebug|stab)/) return
    sum[family(file)] += hex(size)
  }
  /^Linker script and memory map/ { on = 1; next }
  !on { next }
  /^\./ { out = $1; pending = ""; next }
  /^ \./ {
    if (NF >= 4 && $2 ~ /^0x/ && $3 ~ /^0x/) { if (hex($2) != 0) add($1, $3, $4) }
    else if (NF == 1) pending = $1
    next
  }
  pending != "" && /^ +0x/ {
    if (NF >= 3 && $2 ~ /^0x/ && hex($1) != 0) add(pending, $2, $3)
    pending = ""; next
  }
  { pending = "" }
  END {
    for (f in sum) { printf "%s\t%d\n", f, sum[f]; all += sum[f] }
    printf "headers and alignment\t%d\ntotal\t%d\n", total - all, total
  }' "$work/stub.map" | sort -t $'\t' -k2,2nr
