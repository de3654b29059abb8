#!/usr/bin/env bash
# End-to-end test of the self-extractor's dialog: `tka a --sfx` (the tool under test) builds self-extractors
# with the 64-bit stub, which runs under wine64 on a private X display and is driven with xdotool through
# the keyboard: Return presses the start button, Escape cancels. Covered: start -> extraction -> summary
# -> exit 0; Cancel before the start -> exit 0 with nothing extracted; a start-up notice declined -> 0;
# the overwrite question answered with Skip, Replace, Replace all and Cancel (exit code 9); Cancel clicked during a large
# extraction (exit code 9); the start-up notice in every style; the browse button; the next-volume prompt;
# a signed and encrypted self-extractor (archive password in the pre-check, the signature dialog, the file
# password); a tampered signed one (the failed-authenticity question: Yes goes on, No ends with 28118).
# Every wait has a time limit, so a window that never comes (or never goes) fails the test instead of
# hanging it. Signed self-extractors are made with a tka that has libcrypto: the one under test on Linux,
# else build/linux/tka (TKA_LINUX overrides it).
# Usage: tests/gui_e2e.sh TKA [ARGS...]
#   e.g. tests/gui_e2e.sh build/linux/tka
# scripts/test.sh runs it once, with the Linux tka; tests/builders_e2e.sh shows that tka.exe writes the same
# self-extractors.
# The stub and the helper program come from build/win64 (TKA_SFX_STUB, TKA_SFX_MARKER override them).
# With TKA_GUI_SHOTS set to a folder, screenshots of the dialogs are saved there.
set -u
[ $# -ge 1 ] || { echo "usage: $0 TKA [ARGS...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TKA_GUI_DISPLAY:-}" ]; then
  exec env TKA_GUI_DISPLAY=1 timeout 900 xvfb-run -a -s '-screen 0 1024x768x24' bash "$0" "$@"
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

work=$(mktemp -d /tmp/tka-gui-e2e.XXXXXX)
tag=gui-e2e-$$
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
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
  if "${tka[@]}" a --sfx=stub.exe --lang en "$@" "$name" src </dev/null >tka.out 2>&1; then return 0; fi
  fail "tka could not build $name"; cat tka.out; return 1
}

# Starts a self-extractor through the helper, which prints its exit code when it ends.
start_sfx() {
  timeout 120 "$wine_run" marker.exe --wait "$1" >run.out 2>/dev/null &
  pid=$!
}

# Prints the id of the first window whose title matches the pattern, waiting up to 30 s; nothing if none.
wait_window() {
  local id
  for _ in $(seq 1 60); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# As wait_window, for a window that is none of the ids given (one just answered may linger a moment).
wait_new_window() {
  local pattern=$1; shift
  local old=" $* " id
  for _ in $(seq 1 60); do
    for id in $(xdotool search --onlyvisible --name "$pattern" 2>/dev/null); do
      [[ "$old" == *" $id "* ]] || { echo "$id"; return 0; }
    done
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# Gives a window the keyboard focus and presses one key.
press() {
  xdotool windowfocus --sync "$1" >/dev/null 2>&1
  sleep 0.3
  xdotool key "$2" >/dev/null 2>&1
}

# Waits for the running self-extractor and sets got to its exit code (or "timeout"). Not in a command
# substitution: only this shell can wait for its child.
finish_sfx() {
  got=timeout
  if wait "$pid"; then got=$(tr -d '\r' < run.out | sed -n 's/^exit=//p'); fi
  pid=
}

# The Windows folder under the prefix that holds a folder of this name in the user's temporary folder.
temp_folder() {
  find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -name "$1" 2>/dev/null | head -n1
}

title_of() { echo "^Tarnok Self Extractor - $1\$"; }

# --- Sources ------------------------------------------------------------------------------------------
cp "$stub" stub.exe
cp "$marker" marker.exe
mkdir -p src/docs "src/empty folder"
echo hello > src/a.txt
echo readme > src/docs/readme.txt
head -c 100000 /dev/urandom > src/docs/data.bin

# --- Start button -> extraction -> summary -> 0 -------------------------------------------------------
build_sfx start.exe --dest "%Temp%\\$tag"
start_sfx start.exe
if dialog=$(wait_window "$(title_of start.exe)"); then
  pass "main dialog shown"
  if [ -n "${TKA_GUI_SHOTS:-}" ]; then
    sleep 1
    mkdir -p "$TKA_GUI_SHOTS" && import -window root "$TKA_GUI_SHOTS/main-dialog.png"
  fi
  press "$dialog" Return
  if summary=$(wait_window '^Information$'); then
    pass "summary shown"
    press "$summary" Return
  else
    fail "no summary after the extraction"
  fi
else
  fail "main dialog not shown"
fi
finish_sfx
[ "$got" = 0 ] && pass "start -> exit $got" || fail "start -> exit ${got:-nothing}, expected 0"
out=$(temp_folder "$tag")
if [ -n "$out" ] && diff -r src "$out/src" >/dev/null; then
  pass "extracted tree equals the source"
else
  fail "extracted tree differs or is missing"
fi

# --- Overwrite questions: Skip, then Replace; then Cancel ----------------------------------------------
# The same destination again: every file exists. The first question is answered with Skip (the third
# button: focus starts on Replace, Tab twice), every later one with Return (Replace), so exactly one file
# keeps its changed content. A third run cancels the first question: message, exit code 9.
changed_files() { grep -rlx changed "$out/src" 2>/dev/null | wc -l; }
if [ -n "$out" ]; then
  for f in src/a.txt src/docs/readme.txt src/docs/data.bin; do echo changed > "$out/$f"; done
  start_sfx start.exe
  if dialog=$(wait_window "$(title_of start.exe)"); then
    press "$dialog" Return
    if question=$(wait_window '^Confirm File Replace$'); then
      pass "overwrite question shown"
      [ -n "${TKA_GUI_SHOTS:-}" ] && import -window root "$TKA_GUI_SHOTS/overwrite.png"
      press "$question" Tab; press "$question" Tab; press "$question" space
      for _ in $(seq 1 30); do
        summary=$(xdotool search --onlyvisible --name '^Information$' 2>/dev/null | head -n1)
        if [ -n "$summary" ]; then press "$summary" Return; break; fi
        question=$(xdotool search --onlyvisible --name '^Confirm File Replace$' 2>/dev/null | head -n1)
        [ -n "$question" ] && press "$question" Return
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
      done
    else
      fail "no overwrite question"
    fi
  else
    fail "main dialog not shown for the second run"
  fi
  finish_sfx
  [ "$got" = 0 ] && pass "skip, then replace -> exit $got" || fail "skip, then replace -> exit ${got:-nothing}, expected 0"
  n=$(changed_files)
  [ "$n" = 1 ] && pass "one file skipped, the others replaced" || fail "$n files kept their changed content, expected 1"

  start_sfx start.exe
  if dialog=$(wait_window "$(title_of start.exe)"); then
    press "$dialog" Return
    if question=$(wait_window '^Confirm File Replace$'); then
      press "$question" Escape
      # The cancel message, with the system's default caption.
      if message=$(wait_window '^Error$'); then
        pass "cancel message shown"
        press "$message" Return
      else
        fail "no cancel message"
      fi
    else
      fail "no overwrite question in the third run"
    fi
  fi
  finish_sfx
  [ "$got" = 9 ] && pass "overwrite question cancelled -> exit $got" || fail "cancelled question -> exit ${got:-nothing}, expected 9"

  # Replace all (the second button: Tab once): one question, then every file is replaced without another.
  for f in src/a.txt src/docs/readme.txt src/docs/data.bin; do echo changed > "$out/$f"; done
  start_sfx start.exe
  # A question is counted once by its window, which may still be listed for a moment after it was answered.
  questions=0
  if dialog=$(wait_window "$(title_of start.exe)"); then
    press "$dialog" Return
    if question=$(wait_window '^Confirm File Replace$'); then
      questions=1; seen=" $question "
      press "$question" Tab; press "$question" space
      for _ in $(seq 1 30); do
        summary=$(xdotool search --onlyvisible --name '^Information$' 2>/dev/null | head -n1)
        if [ -n "$summary" ]; then press "$summary" Return; break; fi
        question=$(xdotool search --onlyvisible --name '^Confirm File Replace$' 2>/dev/null | head -n1)
        if [ -n "$question" ] && [[ "$seen" != *" $question "* ]]; then
          questions=$((questions + 1)); seen+="$question "; press "$question" Return
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
      done
    else
      fail "no overwrite question in the replace-all run"
    fi
  fi
  finish_sfx
  [ "$got" = 0 ] && pass "replace all -> exit $got" || fail "replace all -> exit ${got:-nothing}, expected 0"
  [ "$questions" = 1 ] && pass "replace all asked once" || fail "replace all: $questions questions, expected 1"
  n=$(changed_files)
  [ "$n" = 0 ] && pass "replace all replaced every file" || fail "replace all: $n files kept their changed content"
fi

# --- Cancel during a large extraction -> message, 9 ----------------------------------------------------
# During the extraction only mouse clicks reach the dialog: Cancel is clicked at its place in the
# template (179,24 50x14 of 236x98 dialog units), scaled to the window's size.
mkdir -p large/src
for i in $(seq 1 700); do head -c 300000 /dev/urandom > "large/src/f$i.bin"; done
if (cd large && "${tka[@]}" a --sfx=../stub.exe -m 0 --lang en --dest "%Temp%\\$tag-large" ../large.exe src \
      </dev/null >../tka.out 2>&1); then
  start_sfx large.exe
  if dialog=$(wait_window "$(title_of large.exe)"); then
    press "$dialog" Return
    # Soon, while the extraction surely still runs; a little later for the picture of the bar.
    if [ -n "${TKA_GUI_SHOTS:-}" ]; then
      sleep 1.5
      import -window root "$TKA_GUI_SHOTS/progress.png"
    else
      sleep 0.5
    fi
    eval "$(xdotool getwindowgeometry --shell "$dialog" 2>/dev/null)"
    if [ -n "${WIDTH:-}" ]; then
      xdotool mousemove --sync $((X + 204 * WIDTH / 236)) $((Y + 31 * HEIGHT / 98)) click 1 >/dev/null 2>&1
    fi
    if message=$(wait_window '^Error$'); then
      pass "cancel message shown"
      press "$message" Return
    else
      fail "no cancel message after Cancel during the extraction"
    fi
  else
    fail "main dialog not shown"
  fi
  finish_sfx
  [ "$got" = 9 ] && pass "cancel during the extraction -> exit $got" || fail "cancel during the extraction -> exit ${got:-nothing}, expected 9"
  rm -rf large large.exe
else
  fail "tka could not build large.exe"; cat tka.out
fi

# --- Cancel before the start -> 0, nothing extracted --------------------------------------------------
build_sfx cancel.exe --dest "%Temp%\\$tag-cancel"
start_sfx cancel.exe
if dialog=$(wait_window "$(title_of cancel.exe)"); then
  press "$dialog" Escape
else
  fail "main dialog not shown"
fi
finish_sfx
[ "$got" = 0 ] && pass "cancel before start -> exit $got" || fail "cancel before start -> exit ${got:-nothing}, expected 0"
[ -z "$(temp_folder "$tag-cancel")" ] && pass "nothing extracted after cancel" || fail "files extracted after cancel"

# --- Start-up notices: each style accepted leads to the main dialog; declined (No, Cancel) ends with 0 ---
for style in 0 1 2 3; do
  build_sfx "notice$style.exe" --dest "%Temp%\\$tag-notice" --notice "Read this first." --notice-style $style
  start_sfx "notice$style.exe"
  if notice=$(wait_window '^Notice$'); then
    press "$notice" Return   # OK or Yes
    if dialog=$(wait_window "$(title_of "notice$style.exe")"); then
      pass "notice style $style accepted -> main dialog"
      press "$dialog" Escape
    else
      fail "notice style $style accepted, but no main dialog"
    fi
  else
    fail "no start-up notice of style $style"
  fi
  finish_sfx
  [ "$got" = 0 ] || fail "notice style $style -> exit ${got:-nothing}, expected 0"
done
for declined in "1 n" "2 Escape"; do
  set -- $declined
  start_sfx "notice$1.exe"
  if notice=$(wait_window '^Notice$'); then press "$notice" "$2"; else fail "no start-up notice of style $1"; fi
  finish_sfx
  [ "$got" = 0 ] && pass "notice style $1 declined -> exit $got" || fail "notice style $1 declined -> exit ${got:-nothing}, expected 0"
done
[ -z "$(temp_folder "$tag-notice")" ] && pass "nothing extracted after the notices" || fail "files extracted"

# --- Browse, cancelled, then start -> 0 ---------------------------------------------------------------
# The browse button (161,39 14x12 dialog units) is clicked; the folder picker is closed with Escape.
build_sfx browse.exe --dest "%Temp%\\$tag-browse"
start_sfx browse.exe
if dialog=$(wait_window "$(title_of browse.exe)"); then
  eval "$(xdotool getwindowgeometry --shell "$dialog" 2>/dev/null)"
  xdotool mousemove --sync $((X + 168 * WIDTH / 236)) $((Y + 45 * HEIGHT / 98)) click 1 >/dev/null 2>&1
  if picker=$(wait_window '^Browse'); then
    pass "folder picker shown"
    press "$picker" Escape
    sleep 0.5
  else
    fail "no folder picker"
  fi
  press "$dialog" Return
  if summary=$(wait_window '^Information$'); then press "$summary" Return; else fail "no summary after browsing"; fi
else
  fail "main dialog not shown"
fi
finish_sfx
[ "$got" = 0 ] && pass "browse, then start -> exit $got" || fail "browse, then start -> exit ${got:-nothing}, expected 0"
out=$(temp_folder "$tag-browse")
[ -n "$out" ] && diff -r src "$out/src" >/dev/null && pass "extracted after browsing" || fail "nothing extracted after browsing"

# --- Next volume: the volumes moved to another folder, named in the prompt ----------------------------
mkdir -p volumes/src disk2
head -c 500000 /dev/urandom > volumes/src/big.bin
if (cd volumes && "${tka[@]}" a --sfx=../stub.exe -m 0 --lang en --volume-size 300k \
      --dest "%Temp%\\$tag-volumes" ../vol.exe src </dev/null >../tka.out 2>&1); then
  mv vol.0* disk2/
  disk2="Z:${work//\//\\}\\disk2"   # wine's drive Z: is the root of the Unix tree
  start_sfx vol.exe
  if dialog=$(wait_window "$(title_of vol.exe)"); then
    press "$dialog" Return
    if prompt=$(wait_window '^Insert New Medium$'); then
      pass "next-volume prompt shown"
      xdotool windowfocus --sync "$prompt" >/dev/null 2>&1
      xdotool key ctrl+a BackSpace >/dev/null 2>&1
      xdotool type --delay 20 "$disk2\\" >/dev/null 2>&1
      xdotool key Return >/dev/null 2>&1
      for _ in $(seq 1 30); do
        summary=$(xdotool search --onlyvisible --name '^Information$' 2>/dev/null | head -n1)
        if [ -n "$summary" ]; then press "$summary" Return; break; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
      done
    else
      fail "no next-volume prompt"
    fi
  else
    fail "main dialog not shown"
  fi
  finish_sfx
  [ "$got" = 0 ] && pass "volumes found in the folder typed -> exit $got" || fail "volume run -> exit ${got:-nothing}, expected 0"
  out=$(temp_folder "$tag-volumes")
  [ -n "$out" ] && cmp -s volumes/src/big.bin "$out/src/big.bin" && pass "volume set extracted" \
    || fail "volume set not extracted"
else
  fail "tka could not build vol.exe"; cat tka.out
fi

# --- Signed and encrypted: password, signature, password ---------------------------------------------
signer=("${tka[@]}")
case "${tka[*]}" in *.exe*) signer=("${TKA_LINUX:-$root/build/linux/tka}") ;; esac
sign() { "${signer[@]}" "$@" </dev/null >sign.out 2>&1 || { fail "signing tool: $* -> $(cat sign.out)"; return 1; }; }
if sign keygen signer && sign certify --master "$root/tests/keys/dev-master.key" signer.pub "GUI Test Signer" signer.crt &&
   sign a --sfx=stub.exe --lang en --dest "%Temp%\\$tag-signed" --sign signer --password 'data pass' \
     --header-password 'head pass' signed.exe src &&
   sign a --sfx=stub.exe --lang en --dest "%Temp%\\$tag-tampered" --sign signer tampered.exe src; then
  start_sfx signed.exe
  # The pre-check reads the headers first: the archive password (a prompt owned by the main dialog).
  if prompt=$(wait_window '^Password$'); then
    pass "archive password asked in the pre-check"
    [ -n "${TKA_GUI_SHOTS:-}" ] && sleep 0.5 && import -window root "$TKA_GUI_SHOTS/password.png"
    xdotool windowfocus --sync "$prompt" >/dev/null 2>&1; sleep 0.3
    xdotool type --delay 30 'head pass' >/dev/null 2>&1; xdotool key Return >/dev/null 2>&1
    if signature=$(wait_window '^Digital Signature$'); then
      pass "signature dialog shown"
      [ -n "${TKA_GUI_SHOTS:-}" ] && sleep 0.5 && import -window root "$TKA_GUI_SHOTS/signature.png"
      press "$signature" Return
    else
      fail "no signature dialog"
    fi
    if dialog=$(wait_window "$(title_of signed.exe)"); then
      press "$dialog" Return
      # The archive password is remembered; the data asks for the file password.
      if prompt=$(wait_new_window '^Password$' "$prompt"); then
        pass "file password asked"
        xdotool windowfocus --sync "$prompt" >/dev/null 2>&1; sleep 0.3
        xdotool type --delay 30 'data pass' >/dev/null 2>&1; xdotool key Return >/dev/null 2>&1
        if summary=$(wait_window '^Information$'); then press "$summary" Return; else fail "no summary"; fi
      else
        fail "no file password prompt"
      fi
    else
      fail "main dialog not shown after the signature"
    fi
  else
    fail "no archive password prompt"
  fi
  finish_sfx
  [ "$got" = 0 ] && pass "signed, encrypted -> exit $got" || fail "signed, encrypted -> exit ${got:-nothing}, expected 0"
  out=$(temp_folder "$tag-signed")
  [ -n "$out" ] && diff -r src "$out/src" >/dev/null && pass "signed, encrypted self-extractor extracted" \
    || fail "signed, encrypted extraction differs or is missing"

  # One byte of the stub changed: the signature covers it. The question (caption Information, Yes/No) is
  # asked in the pre-check and again at the start.
  printf 'X' | dd of=tampered.exe bs=1 seek=100 conv=notrunc status=none
  start_sfx tampered.exe
  questions=0
  if question=$(wait_window '^Information$'); then
    questions=1
    press "$question" y
    if dialog=$(wait_window "$(title_of tampered.exe)"); then
      press "$dialog" Return
      first=$question
      if question=$(wait_new_window '^Information$' "$first"); then
        questions=2
        press "$question" y
        if summary=$(wait_new_window '^Information$' "$first" "$question"); then
          press "$summary" Return
        else
          fail "no summary"
        fi
      fi
    else
      fail "main dialog not shown after Yes"
    fi
  fi
  finish_sfx
  [ "$questions" = 2 ] && pass "failed check asked about before and at the start" \
    || fail "failed-authenticity question shown $questions times, expected 2"
  [ "$got" = 0 ] && pass "tampered, answered Yes -> exit $got" || fail "tampered, Yes -> exit ${got:-nothing}, expected 0"
  out=$(temp_folder "$tag-tampered")
  [ -n "$out" ] && diff -r src "$out/src" >/dev/null && pass "extracted after Yes" || fail "nothing extracted after Yes"
  rm -rf "$out"

  start_sfx tampered.exe
  if question=$(wait_window '^Information$'); then
    press "$question" n
    if message=$(wait_window '^Error$'); then press "$message" Return; else fail "no message after No"; fi
  else
    fail "no failed-authenticity question"
  fi
  finish_sfx
  [ "$got" = 8 ] && pass "tampered, answered No -> exit $got" || fail "tampered, No -> exit ${got:-nothing}, expected 8"
  [ -z "$(temp_folder "$tag-tampered")" ] && pass "nothing extracted after No" || fail "files extracted after No"
fi

if [ $failures -eq 0 ]; then echo "gui e2e: all passed"; exit 0; fi
echo "gui e2e: $failures failure(s)"; exit 1
