#!/bin/sh
# Builds the fuzz targets (the archive reader, the LZ decoder, the range-coded models, the method-7 and
# method-6 and method-5 decoders) with clang's libFuzzer, ASan and UBSan, straight from the core sources (outside the
# CMake build), and the seed maker of the method-7 and method-6 targets.
# Run: fuzz/build.sh && fuzz/run.sh fuzz_lz 300 (each target on its seed corpus, with a time limit per
# input and a memory limit, so that slow inputs are findings too).
set -e
cd "$(dirname "$0")/.."
out=build/fuzz
mkdir -p "$out"
# The built-in master key, made from the key record as the CMake build does.
python3 - keys/dev-master.pub crypto/master_key_value.cpp.in "$out/master_key_value.cpp" <<'PY'
import sys
key = open(sys.argv[1], 'rb').read()
assert len(key) == 258
hexes = lambda b: ''.join('0x%02x,' % x for x in b)
text = open(sys.argv[2]).read()
for name, part in (('BITS', key[:2]), ('MODULUS', key[2:130]), ('EXPONENT', key[130:])):
    text = text.replace('@TKA_MASTER_KEY_%s@' % name, hexes(part))
text = text.replace('@TKA_MASTER_KEY_FILE@', sys.argv[1])
open(sys.argv[3], 'w').write(text)
PY
core="platform/common/*.cpp platform/posix/*.cpp archive/*.cpp codec/*.cpp crypto/*.cpp $out/master_key_value.cpp"
# One target per fuzz/fuzz_*.cpp: the archive reader, the LZ decoder, the range-coded models, methods 7, 6, 5.
for target in fuzz_archive fuzz_lz fuzz_range_models fuzz_range_lz fuzz_ppm fuzz_media; do
  clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -fno-exceptions -I. $core "fuzz/$target.cpp" -o "$out/$target"
  echo "$out/$target"
done
# The seeds of fuzz_range_lz, fuzz_ppm and fuzz_media: streams written with the packer's range encoder and
# its method-7, method-6 and method-5 encoders (checked by decoding them, with the sanitizers).
clang++-14 -std=c++17 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -I. $core \
  packer/range_encoder.cpp packer/filter_forward.cpp packer/range_lz_encoder.cpp packer/lz_match_finder.cpp \
  packer/bit_writer.cpp packer/ppm_encoder.cpp packer/multimedia_encoder.cpp packer/wave_file.cpp \
  fuzz/make_range_coded_seeds.cpp -o "$out/make_range_coded_seeds"
echo "$out/make_range_coded_seeds"
