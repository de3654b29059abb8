#!/usr/bin/env bash
# Installs what is missing, builds all trees and runs every test suite: the unit tests on Linux (plain,
# sanitized, and 32-bit under qemu-i386) and under wine64, the stub's size budget, and the end-to-end scripts
# tests/*_e2e.sh (the round trips with each tka, the self-extractor's once, and the two builders compared).
# Prints one line per suite and a closing "N passed, N failed" line; exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh || exit 1
scripts/build.sh || exit 1

export WINEPREFIX=${WINEPREFIX:-$(mktemp -d /tmp/tka-wine.XXXXXX)}
passed=0; failed=0; summary=()
logdir=build/test-logs; mkdir -p "$logdir"

# Runs one GoogleTest program; counts its test cases.
gtest_suite() {
  local name=$1; shift
  local log=$logdir/$name.log
  "$@" > "$log" 2>&1
  local rc=$?
  local p f
  p=$(grep -E '^\[  PASSED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | head -n1)
  f=$(grep -E '^\[  FAILED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | head -n1)
  p=${p:-0}; f=${f:-0}
  if [ $rc -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p)); failed=$((failed + f))
  summary+=("$(printf '%-22s %5d passed, %d failed' "$name:" "$p" "$f")")
  if [ "$f" -ne 0 ]; then
    grep -E '^\[  FAILED  \]|Failure|ERROR|Sanitizer|runtime error' "$log" | head -n 30
    echo "($name: whole log in $log)"
  fi
}

# Runs one check or script; counts as one test.
one_suite() {
  local name=$1; shift
  local log=$logdir/$name.log
  if "$@" > "$log" 2>&1; then
    passed=$((passed + 1)); summary+=("$(printf '%-22s %5d passed, %d failed' "$name:" 1 0)")
  else
    failed=$((failed + 1)); summary+=("$(printf '%-22s %5d passed, %d failed' "$name:" 0 1)")
    tail -n 30 "$log"; echo "($name: whole log in $log)"
  fi
}

stub_size() {
  local size
  size=$(stat -c %s build/win32/tkasfx.exe) || return 1
  echo "32-bit stub: $size bytes (limit 180000)"
  [ "$size" -lt 180000 ]
}

gtest_suite unit-linux build/linux/tests/tka_tests
gtest_suite unit-linux-asan env ASAN_OPTIONS=detect_leaks=1 build/linux-asan/tests/tka_tests
# The core as the 32-bit stub runs it: the same results in both widths.
gtest_suite unit-linux32 scripts/qemu-run.sh build/linux32/tests/tka_tests
# Under a virtual display, so the tests that draw windows run too.
gtest_suite unit-win64 xvfb-run -a scripts/wine-run.sh build/win64/tests/tka_tests.exe
one_suite stub-size stub_size
cat "$logdir/stub-size.log"
# The round trips with every tka: Linux, under wine64, and the 32-bit one under qemu-i386.
# The 32-bit tka, emulated and slow, takes the corpus with the range-coded LZ only (the other methods'
# round trips with it are in cli_e2e and its unit tests; the text model's corpus cases are the slowest).
for n in cli_e2e corpus_e2e; do
  one_suite "$n-linux" bash "tests/$n.sh" "$root/build/linux/tka"
  one_suite "$n-win64" bash "tests/$n.sh" "$root/scripts/wine-run.sh" "$root/build/win64/tka.exe"
  only=""; [ $n = corpus_e2e ] && only="-m 7"
  one_suite "$n-linux32" env TKA_CORPUS_ONLY="$only" bash "tests/$n.sh" "$root/scripts/qemu-run.sh" "$root/build/linux32/tka"
done
# The stub's own tests run once, with self-extractors the Linux tka builds; tka.exe under wine64 must write
# the same bytes (self-extractors, settings, volumes), which builders_e2e checks.
for n in sfx_e2e gui_e2e; do
  one_suite "$n" bash "tests/$n.sh" "$root/build/linux/tka"
done
one_suite builders_e2e bash tests/builders_e2e.sh "$root/scripts/wine-run.sh" "$root/build/win64/tka.exe"
# The PPM model against an independent implementation of it.
one_suite ppm_zip_e2e bash tests/ppm_zip_e2e.sh "$root/build/linux"
# Every end-to-end script has a place above.
for s in tests/*_e2e.sh; do
  case "$(basename "$s")" in cli_e2e.sh | corpus_e2e.sh | sfx_e2e.sh | gui_e2e.sh | builders_e2e.sh | ppm_zip_e2e.sh) ;;
    *) one_suite "$(basename "$s" .sh)-unlisted" false ;;
  esac
done

printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
