#!/usr/bin/env bash
# End-to-end test of self-extractors: `tka a --sfx` (the tool under test) builds them with the 64-bit stub,
# which then runs under wine64 on a private X display: unattended extraction into a placeholder folder
# (files, folders, times, attributes), the program started afterwards (parameters, current folder), and
# the exit codes of a missing program, a damaged archive, a missing configuration block and a bad
# catalogue. Start-up failures show a message box; the script answers it with xdotool. Every run has a
# time limit, so a window nobody answers fails the test instead of hanging it. An encrypted self-extractor
# (data and headers) asks for its passwords even unattended: each prompt gets a wrong password first,
# then the right one, typed with xdotool; a cancelled prompt ends the run with Cancelled.
# Usage: tests/sfx_e2e.sh TKA [ARGS...]
#   e.g. tests/sfx_e2e.sh build/linux/tka
# scripts/test.sh runs it once, with the Linux tka; tests/builders_e2e.sh shows that tka.exe writes the same
# self-extractors.
# The stub and the helper program come from build/win64 (TKA_SFX_STUB, TKA_SFX_MARKER override them).
set -u
[ $# -ge 1 ] || { echo "usage: $0 TKA [ARGS...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TKA_SFX_DISPLAY:-}" ]; then
  exec env TKA_SFX_DISPLAY=1 timeout 900 xvfb-run -a bash "$0" "$@"
fi
tka=()
for a in "$@"; do
  case "$a" in /*) tka+=("$a") ;; *) tka+=("$(cd "$(dirname "$a")" && pwd)/$(basename "$a")") ;; esac
done
stub=${TKA_SFX_STUB:-$root/build/win64/tkasfx.exe}
marker=${TKA_SFX_MARKER:-$root/build/win64/tests/sfx_marker.exe}
for f in "$stub" "$marker"; do
  [ -f "$f" ] || { echo "FAIL: $f is missing (build the win64 tree first)"; exit 1; }
done
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/tka-wineprefix}
wine_run=$root/scripts/wine-run.sh
wineserver=$(dirname "$(command -v wine64 || echo /usr/lib/wine/wine64)")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# A wine server still running from an earlier program knows no display; let it end first.
timeout 60 "$wineserver" -w 2>/dev/null

work=$(mktemp -d /tmp/tka-sfx-e2e.XXXXXX)
tag=sfx-e2e-$$
cleanup() {
  rm -rf "$work"
  find "$WINEPREFIX/drive_c/users" -maxdepth 3 -name "$tag*" -exec rm -rf {} + 2>/dev/null
}
trap cleanup EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

build_sfx() {  # build_sfx NAME [tka options...] -- builds NAME from src
  local name=$1; shift
  if "${tka[@]}" a --sfx=stub.exe "$@" "$name" src </dev/null >tka.out 2>&1; then return 0; fi
  fail "tka could not build $name"; cat tka.out; return 1
}

# Runs a self-extractor through the helper and prints its 32-bit exit code (or "timeout"). With
# "answer", a message box titled Error is answered with Return once it appears.
run_sfx() {
  local exe=$1 mode=${2:-silent}
  timeout 120 "$wine_run" marker.exe --wait "$exe" >run.out 2>/dev/null &
  local pid=$!
  if [ "$mode" = answer ]; then
    for _ in $(seq 1 120); do
      local ids
      ids=$(xdotool search --name '^Error$' 2>/dev/null)
      if [ -n "$ids" ]; then
        for id in $ids; do
          xdotool windowactivate --sync "$id" >/dev/null 2>&1
          xdotool key --window "$id" Return >/dev/null 2>&1
          xdotool key Return >/dev/null 2>&1
        done
        break
      fi
      kill -0 $pid 2>/dev/null || break
      sleep 0.5
    done
  fi
  if ! wait $pid; then echo timeout; return; fi
  tr -d '\r' < run.out | sed -n 's/^exit=//p'
}

expect_exit() {  # expect_exit WANT EXE [answer] DESCRIPTION
  local want=$1 exe=$2 mode=$3 what=$4
  local got
  got=$(run_sfx "$exe" "$mode")
  if [ "$got" = "$want" ]; then pass "$what -> $got"; else fail "$what -> ${got:-nothing}, expected $want"; fi
}

# The Windows folder under the prefix that holds a folder of this name in the user's temporary folder.
temp_folder() {
  find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -name "$1" 2>/dev/null | head -n1
}

# --- Sources ------------------------------------------------------------------------------------------
cp "$stub" stub.exe
cp "$marker" marker.exe
cp "$root/tests/fixtures/sfx_test.lng" test.lng
mkdir -p src/tools src/nested/deeper "src/empty folder"
echo hello > src/a.txt
head -c 700000 /dev/urandom > src/nested/deeper/big.bin
echo "read only" > src/readonly.txt
cp marker.exe src/tools/marker.exe
touch -d "2020-01-02 03:04:06" src/a.txt
touch -d "2019-07-08 09:10:12" src/nested/deeper/big.bin
chmod a-w src/readonly.txt
wine_cmd() { timeout 60 "$wine_run" cmd /c "$@" 2>/dev/null | tr -d '\r'; }
temp_windows=$(wine_cmd echo %TEMP%)
[ -n "$temp_windows" ] || fail "cannot ask wine for its temporary folder"

# --- Unattended: extraction into %Temp%, then the program ---------------------------------------------
build_sfx ok.exe --lang test.lng --dest "%Temp%\\$tag" --unattended --run 'src\tools\marker.exe|alpha "b c"'
expect_exit 0 ok.exe silent "unattended extraction"
out=$(temp_folder "$tag")
if [ -n "$out" ] && diff -r src "$out/src" >/dev/null; then
  pass "extracted tree equals the source"
else
  fail "extracted tree differs"; [ -n "$out" ] && diff -r src "$out/src" | head
fi
if [ -n "$out" ]; then
  [ -d "$out/src/empty folder" ] && pass "empty folder created" || fail "empty folder missing"
  for f in src/a.txt src/nested/deeper/big.bin; do
    [ "$(stat -c %Y "$f")" = "$(stat -c %Y "$out/$f")" ] && pass "time of $f kept" || fail "time of $f differs"
  done
  # Permission bits, not test -w: root may write anything.
  case "$(stat -c %A "$out/src/readonly.txt")" in
    *w*) fail "read-only attribute lost" ;;
    *) pass "read-only attribute kept" ;;
  esac
  case "$(stat -c %A "$out/src/a.txt")" in
    ?rw*) pass "writable file stays writable" ;;
    *) fail "a.txt became read-only" ;;
  esac
  # The program runs on its own; give it a moment to write its marker.
  for _ in $(seq 1 40); do [ -f "$out/marker.txt" ] && break; sleep 0.5; done
  if [ -f "$out/marker.txt" ]; then
    m=$(tr -d '\r' < "$out/marker.txt")
    want_cwd="cwd=$temp_windows\\$tag"
    grep -qixF "$want_cwd" <<<"$m" && pass "program ran in the destination" || fail "program folder: $m"
    grep -qF 'alpha "b c"' <<<"$m" && pass "program got its parameters" || fail "program parameters: $m"
    grep -qiF 'src\tools\marker.exe' <<<"$m" && pass "program started from below the destination" \
      || fail "program path: $m"
  else
    fail "the program did not run (no marker.txt)"
  fi
fi

# --- A volume set with the German texts ---------------------------------------------------------------
build_sfx vol.exe --lang de --volume-size 300k --dest "%Temp%\\$tag-vol" --unattended
[ -f vol.001 ] && [ -f vol.002 ] && pass "volumes vol.001 and vol.002 beside vol.exe" || fail "no volumes: $(ls)"
# The UTF-8 catalogue is stored as Windows-1252 ("\xFC" for u with umlaut).
LC_ALL=C grep -q "$(printf 'Dateien ohne Nachfrage \xFCberschreiben')" vol.exe \
  && pass "German texts stored as Windows-1252" || fail "German texts not converted"
expect_exit 0 vol.exe silent "unattended extraction of a volume set"
out=$(temp_folder "$tag-vol")
if [ -n "$out" ] && diff -r src "$out/src" >/dev/null; then pass "volume set extracted"; else fail "volume set differs"; fi

# --- Entries with Unix records (a mode, a symbolic link), as tka on Linux writes them ---------------------
# The stub passes over the records: the link comes out as a file holding its target's text.
case "${tka[*]}" in
  *.exe*) ;;
  *)
    mkdir -p usrc/sub && echo run > usrc/run.sh && chmod 750 usrc/run.sh && ln -s run.sh usrc/link \
      && echo in > usrc/sub/in.txt && chmod 700 usrc/sub
    if "${tka[@]}" a --sfx=stub.exe --dest "%Temp%\\$tag-unix" --unattended unix.exe usrc </dev/null >tka.out 2>&1; then
      "${tka[@]}" l unix.exe </dev/null 2>&1 | grep -qF 'usrc\link -> run.sh' && pass "unix.exe holds a link" \
        || fail "no link in unix.exe"
      expect_exit 0 unix.exe silent "unattended extraction of entries with Unix records"
      out=$(temp_folder "$tag-unix")
      [ -n "$out" ] && [ -f "$out/usrc/link" ] && [ "$(cat "$out/usrc/link")" = run.sh ] \
        && [ "$(cat "$out/usrc/run.sh")" = run ] && [ "$(cat "$out/usrc/sub/in.txt")" = in ] \
        && pass "entries with Unix records extracted, the link as a file" || fail "unix.exe: $(ls -lR "$out")"
    else
      fail "tka could not build unix.exe"; cat tka.out
    fi
    ;;
esac

# --- The text model: a solid run through one model, the program behind the call transform ---------------
build_sfx ppm.exe -m 6 --solid --dest "%Temp%\\$tag-ppm" --unattended
"${tka[@]}" l ppm.exe </dev/null 2>&1 | grep -q ' m6/' && pass "ppm.exe holds method-6 entries" \
  || fail "no method-6 entries in ppm.exe"
expect_exit 0 ppm.exe silent "unattended extraction of method-6 entries"
out=$(temp_folder "$tag-ppm")
if [ -n "$out" ] && diff -r src "$out/src" >/dev/null; then pass "method-6 entries extracted"; else fail "method-6 entries differ"; fi

# --- Failures -----------------------------------------------------------------------------------------
build_sfx missing.exe --lang test.lng --dest "%Temp%\\$tag-missing" --unattended --run 'not here.exe|x'
expect_exit 8 missing.exe silent "missing program, no message"

build_sfx damaged.exe --lang test.lng --dest "%Temp%\\$tag-damaged" --unattended
# The archive follows the configuration block; spoil its header magic.
at=$(grep -obUa -- '-tka-' damaged.exe | cut -d: -f1 | awk '$1 > 50000' | head -n1)
if [ -n "$at" ]; then
  printf 'XXXXX' | dd of=damaged.exe bs=1 seek="$at" conv=notrunc status=none
  expect_exit 3 damaged.exe silent "damaged archive, no message"
else
  fail "no archive header found in damaged.exe"
fi

expect_exit 4294967295 stub.exe answer "no configuration block"

grep -v '^73=' test.lng > bad.lng
build_sfx badlang.exe --lang bad.lng --dest "%Temp%\\$tag-bad" --unattended
expect_exit 4294967294 badlang.exe answer "catalogue without entry 73"

sed 's/^34=.*/34=%s %s %s/' test.lng > bad34.lng
build_sfx bad34.exe --lang bad34.lng --dest "%Temp%\\$tag-bad" --unattended
expect_exit 4294967294 bad34.exe answer "entry 34 with three %s"

# --- Password prompts: headers and data encrypted ----------------------------------------------------
# Both prompts are captioned "Password": the archive password comes first (the headers are read before any
# data), twice because the first answer is wrong; then the file password, twice as well, because a wrong
# one shows only as a CRC mismatch of the whole entry, which is then decoded again.
build_sfx enc.exe --lang en --dest "%Temp%\\$tag-enc" --unattended --password 'data pass' --encrypt aes128 \
  --header-password 'head pass'
LC_ALL=C grep -qa 'big.bin' enc.exe && fail "a name is readable in enc.exe" || pass "names encrypted in enc.exe"
# Starts EXE, answers the password prompts in turn with the given texts (a new window each time) and
# prints the number of prompts answered; "cancel" presses Escape instead.
answer_prompts() {
  local exe=$1; shift
  timeout 120 "$wine_run" marker.exe --wait "$exe" >run.out 2>/dev/null &
  local pid=$! seen=" " n=0 id
  for answer in "$@"; do
    id=
    for _ in $(seq 1 60); do
      for w in $(xdotool search --onlyvisible --name '^Password$' 2>/dev/null); do
        [[ "$seen" == *" $w "* ]] || { id=$w; break; }
      done
      [ -n "$id" ] && break
      kill -0 $pid 2>/dev/null || break
      sleep 0.5
    done
    [ -n "$id" ] || break
    seen+="$id "; n=$((n + 1))
    xdotool windowfocus --sync "$id" >/dev/null 2>&1; sleep 0.3
    if [ "$answer" = cancel ]; then
      xdotool key Escape >/dev/null 2>&1
    else
      xdotool type --delay 30 "$answer" >/dev/null 2>&1
      xdotool key Return >/dev/null 2>&1
    fi
  done
  wait $pid || echo "timeout" > run.out
  echo $n
}
prompts=$(answer_prompts enc.exe 'wrong one' 'head pass' 'wrong two' 'data pass')
got=$(tr -d '\r' < run.out | sed -n 's/^exit=//p')
[ "$prompts" = 4 ] && pass "four password prompts answered" || fail "$prompts password prompts, expected 4"
[ "$got" = 0 ] && pass "wrong, then right passwords -> exit $got" || fail "encrypted run -> exit ${got:-nothing}, expected 0"
out=$(temp_folder "$tag-enc")
if [ -n "$out" ] && diff -r src "$out/src" >/dev/null; then
  pass "encrypted self-extractor extracted the tree"
else
  fail "encrypted extraction differs or is missing"
fi
# Cancelling the archive password prompt, then (a fresh run) the file password prompt: Cancelled, exit 9.
for answers in "cancel" "head pass|cancel"; do
  IFS='|' read -ra list <<<"$answers"
  rm -rf "$(temp_folder "$tag-enc")"
  prompts=$(answer_prompts enc.exe "${list[@]}")
  got=$(tr -d '\r' < run.out | sed -n 's/^exit=//p')
  [ "$got" = 9 ] && [ "$prompts" = "${#list[@]}" ] && pass "prompt $prompts cancelled -> exit $got" \
    || fail "prompt cancelled after '$answers' -> exit ${got:-nothing} after $prompts prompts, expected 9"
done
[ -z "$(find "$(temp_folder "$tag-enc")" -type f 2>/dev/null)" ] && pass "nothing extracted after a cancelled prompt" \
  || fail "files extracted after a cancelled prompt"

# Let wine finish before the display goes away.
timeout 60 "$wineserver" -w 2>/dev/null

if [ $failures -eq 0 ]; then echo "sfx e2e: all passed"; exit 0; fi
echo "sfx e2e: $failures failed"; exit 1
