#!/usr/bin/env bash
# Builds the five trees: build/linux (tools and tests), build/linux-asan (tests with ASan+UBSan),
# build/linux32 (static 32-bit tka and tests, run under qemu-i386), build/win64 (stub, tka.exe, tests) and
# build/win32 (the stub and tka.exe; its tests are not built, as nothing here runs them: the 32-bit core is
# tested in build/linux32). Usage: scripts/build.sh [tree...]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
trees=("$@"); [ ${#trees[@]} -gt 0 ] || trees=(linux linux-asan linux32 win64 win32)
for t in "${trees[@]}"; do
  targets=()
  case "$t" in
    linux)      args=() ;;
    linux-asan) args=(-DTKA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    linux32)    args=(-DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake) ;;
    win64)      args=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake) ;;
    win32)      args=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DTKA_RUN_TESTS=OFF) targets=(--target tkasfx tka) ;;
    *) echo "build: unknown tree $t" >&2; exit 2 ;;
  esac
  if [ ! -f "build/$t/build.ninja" ]; then
    cmake -S . -B "build/$t" -G Ninja "${args[@]}" >/dev/null
  fi
  echo "build: $t"
  if ! cmake --build "build/$t" -j "$jobs" "${targets[@]}" > "build/$t.log" 2>&1; then
    grep -E 'error|Error|FAILED' "build/$t.log" | head -n 40 >&2
    echo "build: $t failed (whole log: build/$t.log)" >&2
    exit 1
  fi
done
