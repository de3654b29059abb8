#!/usr/bin/env bash
# The README's table of everyday archiver commands, row by row: each tka command of the table is run on a
# small tree and its outcome checked (files extracted, listed, kept, renamed, streamed ...).
# Usage: tests/compat_e2e.sh TKA [ARGS...]
#   e.g. tests/compat_e2e.sh build/linux/tka
#        tests/compat_e2e.sh scripts/wine-run.sh build/win64/tka.exe
set -u
[ $# -ge 1 ] || { echo "usage: $0 TKA [ARGS...]" >&2; exit 2; }
tka=()
for a in "$@"; do
  case "$a" in /*) tka+=("$a") ;; *) tka+=("$(cd "$(dirname "$a")" && pwd)/$(basename "$a")") ;; esac
done
windows=0
case "${tka[*]}" in *.exe*) windows=1 ;; esac

work=$(mktemp -d /tmp/tka-compat.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() {  # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# tka with stdin from /dev/null unless given; stdout and stderr in out.txt / err.txt (text: CR LF made LF).
# Exit code 1 with no output at all under wine is wine not starting the program: once more.
tk() {
  "${tka[@]}" "$@" </dev/null >out.raw 2>err.raw
  local rc=$?
  if [ $windows -eq 1 ] && [ $rc -eq 1 ] && [ ! -s out.raw ] && [ ! -s err.raw ]; then
    echo "note: wine did not start tka.exe; once more: $*"
    "${tka[@]}" "$@" </dev/null >out.raw 2>err.raw
    rc=$?
  fi
  tr -d '\r' <out.raw >out.txt
  tr -d '\r' <err.raw >err.txt
  return $rc
}
# expect CODE ARGS...: tka ARGS must end with CODE.
expect() {
  local want=$1; shift
  tk "$@"; local got=$?
  if [ "$got" -eq "$want" ]; then pass "tka $* -> $got"; else fail "tka $* -> $got, expected $want"; sed 's/^/  /' err.txt; fi
}
# The names tka l shows for ARCHIVE (the last column of the entry lines), sorted, on one line.
names() {
  tk l "$@" >/dev/null
  awk '/^-----/{n++; next} n==1{print $NF}' out.txt | tr '\\' '/' | sort | tr '\n' ' '
}

# The tree: text, a folder with a log to leave out, a binary file, a nested folder.
mkdir -p src/docs/old src/logs
printf 'alpha\n' > src/a.txt
printf 'bravo\n' > src/docs/b.txt
printf 'charlie\n' > src/docs/old/c.txt
printf 'noise\n' > src/logs/run.log
head -c 20000 /dev/urandom > src/data.bin
touch -d '2021-03-04 05:06:08' src/a.txt src/docs/b.txt src/docs/old/c.txt src/logs/run.log src/data.bin

# --- Create, list, test, extract ------------------------------------------------------------------------
expect 0 a a.tka src
check "l shows every entry" [ "$(names a.tka)" = "src/ src/a.txt src/data.bin src/docs/ src/docs/b.txt src/docs/old/ src/docs/old/c.txt src/logs/ src/logs/run.log " ]
expect 0 t a.tka
check "t reports the files tested" grep -q "5 files tested" out.txt
expect 0 x -o out a.tka
check "x -o DIR extracts the tree" diff -r src out/src
# Extract without paths: every file into one folder.
expect 0 e -o flat a.tka
check "e puts every file into the folder itself" [ "$(cd flat && ls | tr '\n' ' ')" = "a.txt b.txt c.txt data.bin run.log " ]

# --- Changing an archive: add, update, delete -------------------------------------------------------------
cp a.tka c.tka
printf 'delta\n' > d.txt
expect 0 a c.tka d.txt
check "a ARCHIVE FILE adds to an existing archive" [ "$(names c.tka)" = "d.txt src/ src/a.txt src/data.bin src/docs/ src/docs/b.txt src/docs/old/ src/docs/old/c.txt src/logs/ src/logs/run.log " ]
printf 'alpha, changed\n' > src/a.txt
printf 'echo\n' > src/e.txt
expect 0 u c.tka src
check "u adds new files and replaces changed ones" grep -q "1 added, 1 replaced" out.txt
expect 0 x -o cu c.tka
check "u: the archive holds the tree as it is now" diff -r src cu/src
expect 0 d c.tka '*.log' src/docs/old
check "d deletes what its patterns select, folders with their contents" [ "$(names c.tka)" = "d.txt src/ src/a.txt src/data.bin src/docs/ src/docs/b.txt src/e.txt src/logs/ " ]
expect 0 t c.tka
printf 'alpha\n' > src/a.txt
touch -d '2021-03-04 05:06:08' src/a.txt
rm src/e.txt

# --- Listings for people and for scripts; quiet and verbose runs ----------------------------------------
expect 0 l -slt a.tka
check "l -slt gives a block per entry" grep -Eq '^Path = src.docs.b\.txt$' out.txt
check "l -slt shows the CRC" grep -Eq '^CRC = [0-9A-F]{8}$' out.txt
expect 0 l --json a.tka
check "l --json is one JSON document" python3 -c 'import json,sys; d=json.load(open("out.txt")); sys.exit(0 if len(d["entries"]) == 9 else 1)'
expect 0 x -q -o q a.tka
check "-q prints nothing" [ ! -s out.txt ]
expect 0 x -bb -o bb a.tka
check "-bb prints a line per file" [ "$(grep -c extracting out.txt)" -eq 5 ]

# --- Selection: patterns at any depth, anchored ones, exclusions, list files ----------------------------
expect 0 x -o sel1 a.tka '*.txt'
check "x ARCHIVE '*.txt' takes text files at any depth" [ "$(cd sel1 && find . -type f | sort | tr '\n' ' ')" = "./src/a.txt ./src/docs/b.txt ./src/docs/old/c.txt " ]
expect 0 x -o sel2 a.tka src/docs
check "x ARCHIVE src/docs takes the folder with its contents" [ "$(cd sel2 && find . -type f | sort | tr '\n' ' ')" = "./src/docs/b.txt ./src/docs/old/c.txt " ]
expect 0 x -o sel3 a.tka -x old -x '*.LOG'
check "x -x PATTERN leaves out folders and files, without regard to case" [ "$(cd sel3 && find . -type f | sort | tr '\n' ' ')" = "./src/a.txt ./src/data.bin ./src/docs/b.txt " ]
printf 'b.txt\nrun.log\n' > pick.lst
expect 0 x -o sel4 a.tka @pick.lst
check "x ARCHIVE @LIST takes the listed patterns" [ "$(cd sel4 && find . -type f | sort | tr '\n' ' ')" = "./src/docs/b.txt ./src/logs/run.log " ]
expect 1 x -o sel5 a.tka nothing.txt
check "a pattern that matches nothing is a warning" grep -q 'no entry matches "nothing.txt"' err.txt
expect 0 a -x '*.log' -x data.bin ax.tka src
check "a -x PATTERN leaves files out" [ "$(names ax.tka)" = "src/ src/a.txt src/docs/ src/docs/b.txt src/docs/old/ src/docs/old/c.txt src/logs/ " ]
printf 'src/a.txt\nsrc/docs\n' > add.lst
expect 0 a al.tka @add.lst
check "a ARCHIVE @LIST adds the listed paths" [ "$(names al.tka)" = "a.txt docs/ docs/b.txt docs/old/ docs/old/c.txt " ]
expect 0 l a.tka '*.bin'
check "l ARCHIVE PATTERN lists what it selects" [ "$(awk '/^-----/{n++; next} n==1{print $NF}' out.txt | tr '\\' '/')" = "src/data.bin" ]

# --- Passwords as 7z and rar users type them ------------------------------------------------------------
expect 0 a -psecret p.tka src
expect 0 x -psecret -o outp p.tka
check "-pPASSWORD encrypts and decrypts" diff -r src outp/src
expect 2 x -pwrong -o outpw p.tka
expect 0 a -hpsecret hp.tka src
expect 9 l hp.tka
check "-hpPASSWORD hides the names too" grep -q "a password is needed" err.txt
expect 0 l -hpsecret hp.tka
check "-hpPASSWORD lists" grep -q "encrypted headers" out.txt
expect 9 x -p -o outask p.tka

# --- Files that exist: replace, skip, rename, newer -----------------------------------------------------
expect 0 x -o ex a.tka
printf 'changed\n' > ex/src/a.txt
touch -d '2020-01-01' ex/src/docs/b.txt
expect 0 x -aos -o ex a.tka
check "-aos keeps what is there" grep -q changed ex/src/a.txt
expect 0 x -aon -o ex a.tka
check "-aon replaces only with newer entries" sh -c 'grep -q changed ex/src/a.txt && grep -q bravo ex/src/docs/b.txt'
expect 0 x -aou -o ex a.tka
check "-aou puts the new file beside the old one" sh -c 'grep -q changed ex/src/a.txt && grep -q alpha ex/src/a_1.txt'
expect 0 x -aoa -o ex a.tka
check "-aoa replaces" grep -q alpha ex/src/a.txt
expect 1 x -o ex a.tka
check "without a terminal existing files are skipped with a warning" grep -q "existing files skipped" err.txt

# --- Pipes ------------------------------------------------------------------------------------------------
"${tka[@]}" x -so a.tka src/data.bin </dev/null >so.bin 2>so.err
check "x -so writes the file to standard output" cmp so.bin src/data.bin
"${tka[@]}" x -so a.tka '*.txt' </dev/null >so.txt 2>so.err
check "x -so PATTERN writes the files one after another" [ "$(tr -d '\r' <so.txt | tr '\n' ' ')" = "alpha bravo charlie " ]
cat src/data.bin src/data.bin | "${tka[@]}" a -sistream/d2.bin si.tka >/dev/null 2>si.err
cat src/data.bin src/data.bin > twice.bin
"${tka[@]}" x -so si.tka </dev/null >si.out 2>/dev/null
check "a -siNAME stores standard input" cmp si.out twice.bin
check "-si names the entry" [ "$(names si.tka)" = "stream/ stream/d2.bin " ]

# --- Volumes, solid, methods, self-extractor --------------------------------------------------------------
head -c 300000 /dev/urandom > big.bin
expect 0 a -v 100k -m 0 v.tka big.bin
check "-v SIZE splits into volumes" [ -f v.001 ] && [ -f v.002 ]
expect 0 x -o outv v.tka
check "a volume set extracts" cmp outv/big.bin big.bin
expect 0 a --solid -m 7 s.tka src
tk l s.tka
check "--solid makes a solid archive" grep -q "^version .*, solid" out.txt
expect 0 a --sfx setup.exe src
check "--sfx writes a self-extractor that tka reads" sh -c '"$@" t setup.exe </dev/null >/dev/null 2>&1' _ "${tka[@]}"

# --- Symbolic links (tar -h): stored as links on Linux, followed with -l -----------------------------------
if [ $windows -eq 0 ]; then
  mkdir -p ln && printf 'target\n' > ln/t.txt && ln -sf t.txt ln/l.txt
  expect 0 a ln.tka ln
  expect 0 x -o lno ln.tka
  check "a stores a symbolic link as a link" [ "$(readlink lno/ln/l.txt)" = t.txt ]
  expect 0 a -l lnf.tka ln
  expect 0 x -o lnf lnf.tka
  check "a -l stores what the link leads to" sh -c '[ ! -L lnf/ln/l.txt ] && grep -q target lnf/ln/l.txt'
fi

echo "compat_e2e: $failures failures"
[ "$failures" -eq 0 ]
