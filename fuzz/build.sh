#!/bin/sh
# Builds the archive fuzz target with clang's libFuzzer, ASan and UBSan, straight from the core sources
# (outside the CMake build). Run: fuzz/build.sh && build/fuzz/fuzz_archive -max_total_time=300 fuzz/corpus
set -e
cd "$(dirname "$0")/.."
out=build/fuzz
mkdir -p "$out"
clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -fno-exceptions -I. \
  platform/common/*.cpp platform/posix/*.cpp archive/*.cpp codec/*.cpp $(ls crypto/*.cpp 2>/dev/null) \
  fuzz/fuzz_archive.cpp -o "$out/fuzz_archive"
echo "$out/fuzz_archive"
