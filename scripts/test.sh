#!/usr/bin/env bash
# Installs what is missing, builds all trees and runs every test suite: the unit tests on Linux (plain,
# sanitized, and 32-bit under qemu-i386) and under wine64, the stub's size budget, and the end-to-end scripts
# tests/*_e2e.sh (the round trips with each tka, the self-extractor's once, and the two builders compared).
# Prints one line per suite and a closing "N passed, N failed" line; exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh || exit 1
start=$SECONDS
scripts/build.sh || exit 1
echo "build: $((SECONDS - start)) s"

export WINEPREFIX=${WINEPREFIX:-$(mktemp -d /tmp/tka-wine.XXXXXX)}
logdir=build/test-logs; rm -rf "$logdir"; mkdir -p "$logdir"

# Each suite leaves NAME.result ("passed failed seconds") and, when it failed, NAME.excerpt in the log
# folder; the summary is printed from them once every lane has finished.

# Runs one GoogleTest program; counts its test cases.
gtest_suite() {
  local name=$1; shift
  local log=$logdir/$name.log t0=$SECONDS
  "$@" > "$log" 2>&1
  local rc=$?
  local p f
  p=$(grep -E '^\[  PASSED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | head -n1)
  f=$(grep -E '^\[  FAILED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | head -n1)
  p=${p:-0}; f=${f:-0}
  if [ $rc -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  echo "$p $f $((SECONDS - t0))" > "$logdir/$name.result"
  if [ "$f" -ne 0 ]; then
    { grep -E '^\[  FAILED  \]|Failure|ERROR|Sanitizer|runtime error' "$log" | head -n 30
      echo "($name: whole log in $log)"; } > "$logdir/$name.excerpt"
  fi
}

# Runs one check or script; counts as one test. A failure's excerpt is its FAIL lines and its last lines.
one_suite() {
  local name=$1; shift
  local log=$logdir/$name.log t0=$SECONDS
  if "$@" > "$log" 2>&1; then
    echo "1 0 $((SECONDS - t0))" > "$logdir/$name.result"
  else
    echo "0 1 $((SECONDS - t0))" > "$logdir/$name.result"
    { grep -E '^FAIL' "$log" | head -n 20; echo "..."; tail -n 20 "$log"
      echo "($name: whole log in $log)"; } > "$logdir/$name.excerpt"
  fi
}

stub_size() {
  local size
  size=$(stat -c %s build/win32/tkasfx.exe) || return 1
  echo "32-bit stub: $size bytes (limit 180000)"
  [ "$size" -lt 180000 ]
}

# Two lanes run side by side, one per core: the native and emulated 32-bit suites, and the suites under
# wine (one wine server, one virtual display at a time) with the sanitized unit tests. Within a lane the
# suites run one after the other.
native_lane() {
  gtest_suite unit-linux build/linux/tests/tka_tests
  # The README's table of everyday commands.
  one_suite compat_e2e-linux bash tests/compat_e2e.sh "$root/build/linux/tka"
  # The round trips with the Linux tka (which packs the corpus archives the wine lane reads later) and
  # the 32-bit one under qemu-i386. The 32-bit tka, emulated and slow, is left out of the corpus round
  # trips: its decoders run every method in cli_e2e and in its unit tests.
  one_suite corpus_e2e-linux bash tests/corpus_e2e.sh "$root/build/linux/tka"
  # The core as the 32-bit stub runs it: the same results in both widths.
  gtest_suite unit-linux32 scripts/qemu-run.sh build/linux32/tests/tka_tests
  one_suite stub-size stub_size
  one_suite cli_e2e-linux32 bash tests/cli_e2e.sh "$root/scripts/qemu-run.sh" "$root/build/linux32/tka"
}
wine_lane() {
  # Under a virtual display, so the tests that draw windows run too.
  gtest_suite unit-win64 xvfb-run -a scripts/wine-run.sh build/win64/tests/tka_tests.exe
  one_suite cli_e2e-win64 bash tests/cli_e2e.sh "$root/scripts/wine-run.sh" "$root/build/win64/tka.exe"
  one_suite compat_e2e-win64 bash tests/compat_e2e.sh "$root/scripts/wine-run.sh" "$root/build/win64/tka.exe"
  # The stub's own tests run once, with self-extractors the Linux tka builds; tka.exe under wine64 must
  # write the same bytes (self-extractors, settings, volumes), which builders_e2e checks.
  one_suite sfx_e2e bash tests/sfx_e2e.sh "$root/build/linux/tka"
  one_suite gui_e2e bash tests/gui_e2e.sh "$root/build/linux/tka"
  one_suite builders_e2e bash tests/builders_e2e.sh "$root/scripts/wine-run.sh" "$root/build/win64/tka.exe"
  gtest_suite unit-linux-asan env ASAN_OPTIONS=detect_leaks=1 build/linux-asan/tests/tka_tests
  one_suite cli_e2e-linux bash tests/cli_e2e.sh "$root/build/linux/tka"
  # The PPM model against an independent implementation of it.
  one_suite ppm_zip_e2e bash tests/ppm_zip_e2e.sh "$root/build/linux"
  # Last, so that the corpus archives are packed by then (see corpus_e2e.sh: a run that gets there first
  # packs them itself).
  one_suite corpus_e2e-win64 bash tests/corpus_e2e.sh "$root/scripts/wine-run.sh" "$root/build/win64/tka.exe"
}
native_lane &
native=$!
wine_lane
wait $native

suites=(unit-linux unit-linux-asan unit-linux32 unit-win64 stub-size cli_e2e-linux cli_e2e-win64 cli_e2e-linux32
        compat_e2e-linux compat_e2e-win64
        corpus_e2e-linux corpus_e2e-win64 sfx_e2e gui_e2e builders_e2e ppm_zip_e2e)
# Every end-to-end script has a place above.
for s in tests/*_e2e.sh; do
  n=$(basename "$s" .sh)
  case " ${suites[*]} " in *" $n "* | *" $n-linux "*) ;;
    *) echo "0 1 0" > "$logdir/$n-unlisted.result"; echo "$s is run by no lane" > "$logdir/$n-unlisted.excerpt"
       suites+=("$n-unlisted") ;;
  esac
done
cat "$logdir/stub-size.log" 2>/dev/null
passed=0; failed=0
for n in "${suites[@]}"; do
  [ -f "$logdir/$n.excerpt" ] && cat "$logdir/$n.excerpt"
done
for n in "${suites[@]}"; do
  read -r p f t < "$logdir/$n.result" 2>/dev/null || { p=0; f=1; t=0; }
  passed=$((passed + p)); failed=$((failed + f))
  printf '%-22s %5d passed, %d failed  %4d s\n' "$n:" "$p" "$f" "$t"
done
echo "suites: $((SECONDS - start)) s in all"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
