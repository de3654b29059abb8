#!/usr/bin/env bash
# End-to-end test of the tka tool: creates, lists, tests and extracts a real folder tree (a part of
# /usr/share/doc plus files with awkward sizes and names) as a stored archive, as a volume set and behind a
# self-extractor stub, compares the results with diff -r, and checks the exit codes of the failures.
# Usage: tests/cli_e2e.sh TKA [ARGS...]
#   e.g. tests/cli_e2e.sh build/linux/tka
#        tests/cli_e2e.sh scripts/wine-run.sh build/win64/tka.exe
set -u
[ $# -ge 1 ] || { echo "usage: $0 TKA [ARGS...]" >&2; exit 2; }
tka=()
for a in "$@"; do
  case "$a" in /*) tka+=("$a") ;; *) tka+=("$(cd "$(dirname "$a")" && pwd)/$(basename "$a")") ;; esac
done
windows=0
case "${tka[*]}" in *.exe*) windows=1 ;; esac

work=$(mktemp -d /tmp/tka-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Runs tka quietly (stdin not a terminal); keeps stdout and stderr in out.txt / err.txt, as UTF-8 text with
# Unix line ends (tka.exe writes ANSI text with CR LF, as Windows programs do).
run() {
  "${tka[@]}" "$@" </dev/null >out.raw 2>err.raw
  local rc=$?
  if [ $windows -eq 1 ]; then
    iconv -f CP1252 -t UTF-8 out.raw | tr -d '\r' > out.txt
    iconv -f CP1252 -t UTF-8 err.raw | tr -d '\r' > err.txt
  else
    mv out.raw out.txt; mv err.raw err.txt
  fi
  return $rc
}

# Expects exit code $1 from tka with the remaining arguments.
expect() {
  local want=$1; shift
  run "$@"; local got=$?
  if [ "$got" -eq "$want" ]; then pass "tka $* -> $got"; else fail "tka $* -> $got, expected $want"; cat err.txt; fi
}

# --- The source tree ------------------------------------------------------------------------------------
mkdir -p src/docs src/nested/deeper/deepest "src/empty folder"
n=0
for d in /usr/share/doc/*/; do
  [ -d "$d" ] || continue
  cp -rL "$d" src/docs/ 2>/dev/null
  n=$((n + 1)); [ $n -ge 25 ] && break
done
find src -xtype l -delete 2>/dev/null
: > src/empty.txt
head -c 300000 /dev/urandom > src/big.bin
echo leaf > src/nested/deeper/deepest/leaf.txt
echo spaces > "src/odd name  with spaces.txt"
echo accent > "src/café.txt"
echo punct > "src/semi;colon,=+[]{}'#&.txt"
echo dots > src/a..b
echo hidden > src/.hidden
[ "$(find src -type f | wc -l)" -gt 20 ] || fail "source tree too small"

# --- A stored archive -----------------------------------------------------------------------------------
expect 0 a --comment "e2e comment" s.tka src
expect 0 l s.tka
grep -q 'src\\nested\\deeper\\deepest\\leaf.txt' out.txt && grep -q 'e2e comment' out.txt \
  && pass "listing shows names and comment" || fail "listing lacks entries or comment"
grep -q 'café.txt' out.txt && pass "listing converts names back" || fail "listing lacks café.txt"
expect 0 t s.tka
expect 0 x -o out s.tka
# Same tree, byte for byte.
same_tree() {
  if diff -r src "$1/src" >/dev/null; then pass "$2"; else fail "$2"; diff -r src "$1/src" | head; fi
}
same_tree out "extracted tree equals source"
[ "$(stat -c %Y src/big.bin)" = "$(stat -c %Y out/src/big.bin)" ] && pass "modification time kept" \
  || fail "modification time differs"

# Existing files: skipped without -y (not a terminal), replaced with -y.
echo changed > out/src/empty.txt
expect 0 x -o out s.tka
skipped_line=$(grep 'existing files skipped' out.txt)
[ "$(cat out/src/empty.txt)" = changed ] && pass "existing file skipped without -y" \
  || fail "existing file replaced without -y"
expect 0 x -y -o out s.tka
[ ! -s out/src/empty.txt ] && pass "existing file replaced with -y" || fail "existing file not replaced with -y"

# The overwrite check finds an existing file under its UTF-8 name, and nothing is left beside it.
echo changed > "out/src/café.txt"
expect 0 x -o out s.tka
[ "$(cat "out/src/café.txt")" = changed ] && [ "$(grep 'existing files skipped' out.txt)" = "$skipped_line" ] \
  && [ ! -s err.txt ] && pass "existing café.txt skipped without -y" \
  || fail "existing café.txt not skipped: $(cat out.txt err.txt)"
expect 0 x -y -o out s.tka
[ "$(cat "out/src/café.txt")" = accent ] && pass "existing café.txt replaced with -y" \
  || fail "existing café.txt not replaced with -y"
[ "$(ls out/src | grep -c '^caf')" -eq 1 ] && pass "one café.txt in the destination" \
  || fail "names beside café.txt: $(ls out/src | grep '^caf' | od -c | head -3)"

# Paths on the command line with accents: archive, source and output folder keep their names.
mkdir -p "été" && echo summer > "été/là.txt"
expect 0 a "archivé.tka" "été"
expect 0 x -o "sortie é" "archivé.tka"
[ "$(cat "sortie é/été/là.txt" 2>/dev/null)" = summer ] && [ "$(ls | grep -c 'rchiv')" -eq 1 ] \
  && pass "accented paths on the command line" || fail "accented paths: $(ls; ls -R "sortie é")"

# Only the entries a pattern selects.
expect 0 x -o sel s.tka 'src\nested\*'
[ -f sel/src/nested/deeper/deepest/leaf.txt ] && [ ! -e sel/src/big.bin ] && pass "pattern selects a subtree" \
  || fail "pattern selection wrong"

# --- A volume set ---------------------------------------------------------------------------------------
expect 0 a --volume-size 100k v.tka src
[ -f v.001 ] && [ -f v.002 ] && pass "volumes v.001, v.002 ... written" || fail "no volumes written"
oversize=$(find . -maxdepth 1 -name 'v.*' -size +102400c | wc -l)
[ "$oversize" -eq 0 ] && pass "no volume above 100 KiB" || fail "$oversize volumes above the size"
expect 0 l v.tka
expect 0 t v.tka
expect 0 x -o outv v.tka
same_tree outv "volume set extracts to the source tree"
mv v.001 v.001.away
expect 8 t v.tka
grep -q '(28149)' err.txt && pass "missing volume reported" || fail "missing volume message: $(cat err.txt)"
expect 0 l v.tka
mv v.001.away v.001
expect 8 x -o outv2 v.001
grep -q '(28148)' err.txt && pass "extraction from the second volume refused" || fail "second volume: $(cat err.txt)"

# --- Behind a self-extractor stub ----------------------------------------------------------------------
head -c 70000 /dev/zero | tr '\0' 'M' > sfx.exe
cat s.tka >> sfx.exe
expect 0 l sfx.exe
expect 0 x -o outsfx sfx.exe
same_tree outsfx "the self-extractor's archive extracts to the source tree"

# --- Failures and their exit codes -----------------------------------------------------------------------
cp s.tka bad.tka
size=$(stat -c %s bad.tka)
# Damage a byte in the middle of the packed data (far from any header: inside big.bin or a doc file).
offset=$((size / 2))
printf '\x5A' | dd of=bad.tka bs=1 seek=$offset conv=notrunc 2>/dev/null
cmp -s s.tka bad.tka && printf '\xA5' | dd of=bad.tka bs=1 seek=$offset conv=notrunc 2>/dev/null
expect 4 t bad.tka
grep -qE '^tka: bad.tka: .+: .+ \(28063\)$' err.txt && pass "CRC error reported on one line" \
  || fail "CRC message: $(cat err.txt)"
echo "not an archive" > plain.txt
expect 3 l plain.txt
expect 5 l missing.tka
expect 8 a --solid x.tka src
grep -q 'not available yet' err.txt && pass "reserved option refused" || fail "reserved option: $(cat err.txt)"
[ ! -e x.tka ] && pass "nothing written for a refused option" || fail "x.tka written"
expect 8 a --volume-size 12q x.tka src
expect 8 l
if [ $windows -eq 0 ]; then
  mkdir -p kana && echo x > "kana/あ.txt"
  expect 8 a k.tka kana
  grep -q 'Windows-1252' err.txt && pass "name outside Windows-1252 refused" || fail "kana message: $(cat err.txt)"
  [ ! -e k.tka ] && pass "no archive left behind" || fail "k.tka left behind"
fi

echo "cli_e2e: $failures failures"
[ $failures -eq 0 ]
