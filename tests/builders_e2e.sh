#!/usr/bin/env bash
# End-to-end check that two builds of tka write the same bytes: the Linux tka and the tka under test (as a rule
# tka.exe under wine64) each pack the same tree with the same options, and every file written (archives,
# volumes, self-extractors with their settings) must be byte for byte the same. Encrypted archives carry
# random salts; those are compared by their listings instead, and each tool tests the other's archive.
# So the self-extractor scripts (sfx_e2e.sh, gui_e2e.sh) need to run with one builder only.
# Usage: tests/builders_e2e.sh TKA [ARGS...]
#   e.g. tests/builders_e2e.sh scripts/wine-run.sh build/win64/tka.exe
# TKA_LINUX names the Linux tka (default build/linux/tka); the stub comes from build/win64 (TKA_SFX_STUB).
set -u
[ $# -ge 1 ] || { echo "usage: $0 TKA [ARGS...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
tka=()
for a in "$@"; do
  case "$a" in /*) tka+=("$a") ;; *) tka+=("$(cd "$(dirname "$a")" && pwd)/$(basename "$a")") ;; esac
done
linux=${TKA_LINUX:-$root/build/linux/tka}
stub=${TKA_SFX_STUB:-$root/build/win64/tkasfx.exe}
for f in "$linux" "$stub"; do
  [ -f "$f" ] || { echo "FAIL: $f is missing (build the linux and win64 trees first)"; exit 1; }
done

work=$(mktemp -d /tmp/tka-builders-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# --- The tree -----------------------------------------------------------------------------------------
# Every time is fixed. The access times lie ahead of every other time, so reading the tree (which the first
# builder does) does not move them before the second builder looks.
mkdir -p src/docs/deeper "src/empty folder" src/code
cp "$root"/README.md "$root"/docs/*.md src/docs/ 2>/dev/null
cp "$stub" src/code/program.exe
head -c 150000 /dev/urandom > src/docs/deeper/random.bin
seq 1 20000 > "src/docs/deeper/numbers with spaces.txt"
: > src/empty.txt
echo "read only" > src/readonly.txt
chmod a-w src/readonly.txt
cp "$stub" stub.exe
find src -exec touch -m -d "2021-03-04 05:06:08" {} +
touch -m -d "2019-07-08 09:10:12" src/docs/deeper/random.bin
find src -exec touch -a -d "2037-01-01 00:00:00" {} +

# pack DIR TKA... -- OPTIONS... ARCHIVE: packs src into DIR/ARCHIVE with the given tka (stdin not a terminal).
pack() {
  local dir=$1; shift
  local cmd=()
  while [ "$1" != "--" ]; do cmd+=("$1"); shift; done
  shift
  local options=("${@:1:$#-1}") archive=${!#}
  mkdir -p "$dir"
  "${cmd[@]}" a "${options[@]}" "$dir/$archive" src </dev/null >tka.out 2>&1 || { cat tka.out; return 1; }
}

# same NAME ARCHIVE OPTIONS...: both builders pack the tree; every file they write must be the same.
same() {
  local name=$1 archive=$2; shift 2
  rm -rf linux other
  # --no-unix: the Linux tka writes no Unix records, as tka on Windows does.
  pack linux "$linux" -- --no-unix "$@" "$archive" || { fail "$name: the Linux tka failed"; return; }
  pack other "${tka[@]}" -- "$@" "$archive" || { fail "$name: the tka under test failed"; return; }
  local files
  files=$(cd linux && ls)
  if [ "$files" != "$(cd other && ls)" ]; then
    fail "$name: different files: $(echo $files) against $(cd other && echo *)"
  elif diff -r linux other >/dev/null; then
    pass "$name: $(echo $files) the same"
  else
    fail "$name: $(diff -rq linux other | head -n 3)"
  fi
}

same "stored" a.tka -m 0
same "method 3" a.tka
same "method 1" a.tka -m 1 --comment "a comment"
same "method 4, solid, filters forced, 64k window" a.tka -m 4 --solid --filter delta --window 64k
same "volumes" a.tka -m 2 --volume-size 100k
same "self-extractor with settings" setup.exe --sfx=stub.exe --lang de --title "The title" \
  --notice "Read this first" --notice-style 2 --about "About text" --dest "%Temp%\\somewhere" \
  --run 'code\program.exe|one "two three"' --overwrite --unattended
same "self-extractor, mode 2, English" setup.exe --sfx=stub.exe --lang en --mode 2 \
  --alt-command 'notepad.exe|readme.txt' -m 4 --solid
same "self-extractor over volumes" setup.exe --sfx=stub.exe --lang en --volume-size 120k -m 1

# --- Encrypted: random salts, so the listings are compared and each tool tests the other's archive ---------
listing() { "$@" </dev/null 2>&1 | tr -d '\r' | grep -v '^Archive: '; }
enc=(-m 3 --password "data pass" --header-password "head pass" --encrypt aes128)
rm -rf linux other
if pack linux "$linux" -- --no-unix "${enc[@]}" a.tka && pack other "${tka[@]}" -- "${enc[@]}" a.tka; then
  keys=(--password "data pass" --header-password "head pass")
  if [ "$(listing "$linux" l "${keys[@]}" linux/a.tka)" = "$(listing "$linux" l "${keys[@]}" other/a.tka)" ]; then
    pass "encrypted: the same listing"
  else
    fail "encrypted: the listings differ"
  fi
  "$linux" t "${keys[@]}" other/a.tka </dev/null >/dev/null 2>&1 && pass "encrypted: the Linux tka tests the other's" \
    || fail "encrypted: the Linux tka fails on the other's archive"
  if (cd linux && "${tka[@]}" t "${keys[@]}" a.tka </dev/null >/dev/null 2>&1); then
    pass "encrypted: the tka under test tests the Linux one's"
  else
    fail "encrypted: the tka under test fails on the Linux one's archive"
  fi
else
  fail "encrypted: a builder failed"
fi

if [ $failures -eq 0 ]; then echo "builders e2e: all passed"; exit 0; fi
echo "builders e2e: $failures failed"; exit 1
