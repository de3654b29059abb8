# Shared by the bench/run-*.sh scripts (sourced; they set `root` and `doc` first).

# bench_corpus NAME [CORPUS]: sets `corpus` to the folder given, or to the one scripts/corpus.sh gives.
bench_corpus() {
  if [ $# -ge 2 ]; then
    corpus=$(cd "$2" && pwd)
  else
    corpus=$("$root/scripts/corpus.sh") || { echo "$1: no corpus" >&2; exit 1; }
  fi
}

# bench_packages PACKAGE...: installs the Debian packages given that are not installed yet.
bench_packages() {
  local need=() p
  for p in "$@"; do dpkg -s "$p" > /dev/null 2>&1 || need+=("$p"); done
  [ ${#need[@]} -gt 0 ] || return 0
  local sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" > /dev/null
}

# bench_write_section MARK SECTION: replaces the text between <!-- MARK:begin --> and <!-- MARK:end --> in
# docs/BENCHMARKS.md with SECTION (which holds both markers), or appends SECTION when the file has none.
bench_write_section() {
  local mark=$1 section=$2
  mkdir -p "$(dirname "$doc")"
  [ -f "$doc" ] || printf '# Benchmarks\n\nEach section is written by its own script; rerun the script to refresh it.\n' > "$doc"
  local tmp="$doc.tmp.$$"
  if grep -q "<!-- $mark:begin -->" "$doc"; then
    awk -v section="$section" -v begin="<!-- $mark:begin -->" -v end="<!-- $mark:end -->" '
      $0 == begin { print section; skip = 1; next }
      $0 == end { skip = 0; next }
      !skip { print }' "$doc" > "$tmp"
  else
    { cat "$doc"; printf '\n%s\n' "$section"; } > "$tmp"
  fi
  mv "$tmp" "$doc"
  echo "updated $doc"
}

# timed OUT COMMAND...: the wall time of a whole command in seconds (three decimals), its standard output
# to OUT. With MEM=FILE set, the command runs under /usr/bin/time, which writes its peak resident size (KiB)
# to FILE.
timed() {
  local out=$1; shift
  local start end
  [ -z "${MEM:-}" ] || set -- /usr/bin/time -f %M -o "$MEM" "$@"
  start=$(date +%s%N)
  "$@" > "$out"
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'
}
# min A B (A may be empty), div A B (two decimals), size FILE, mem FILE (the peak MEM recorded).
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
size() { stat -c %s "$1"; }
mem() { tail -1 "$1"; }
