#!/usr/bin/env bash
# Our AES-ECB decryption and SHA-512 side by side with openssl speed and sha512sum; writes the
# "Crypto" section of docs/BENCHMARKS.md (between its markers, the rest of the file kept).
# Usage: bench/run-crypto.sh [--no-write]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/dev-crypto-bench"
doc="$root/docs/BENCHMARKS.md"
. "$root/bench/common.sh"
data=/dev/shm/tka-crypto-bench.$$
write=1
[ "${1:-}" = "--no-write" ] && write=0

mkdir -p "$out"
trap 'rm -f "$data"' EXIT INT TERM

g++ -std=c++17 -O2 -I"$root" -o "$out/crypto_bench" "$root/bench/crypto_bench.cpp" \
  "$root/crypto/aes.cpp" "$root/crypto/blowfish.cpp" "$root/crypto/md5.cpp" "$root/crypto/sha256.cpp" \
  "$root/crypto/sha512.cpp" "$root/crypto/password_keys.cpp" "$root/platform/common/memory.cpp"

# The 16384-byte column of openssl speed, in 1000s of bytes per second, as MB/s.
openssl_rate() {
  ${2:+env OPENSSL_ia32cap=$2} openssl speed -evp "$1" -decrypt -seconds 2 2>/dev/null |
    awk -v name="$(echo "$1" | tr a-z A-Z)" '$1 == name { v = $7; sub(/k$/, "", v); printf "%.1f", v / 1000 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

ours=$("$out/crypto_bench" aes 256)
ours128=$(echo "$ours" | awk '$1 == "aes128-ecb-decrypt" { print $2 }')
ours256=$(echo "$ours" | awk '$1 == "aes256-ecb-decrypt" { print $2 }')
ssl128=$(openssl_rate aes-128-ecb)
ssl256=$(openssl_rate aes-256-ecb)
# The same without the processor's AES instructions (its portable code paths): like with like.
noaesni="~0x200000200000000"
ssl128t=$(openssl_rate aes-128-ecb "$noaesni")
ssl256t=$(openssl_rate aes-256-ecb "$noaesni")

head -c 256M /dev/urandom > "$data"
bytes=$(stat -c %s "$data")
cat "$data" > /dev/null
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a + 0 > b + 0) ? a : b }'; }
sumrate=0
oursha=0
for pass in 1 2 3; do  # best of three for both, taken in turns
  start=$(date +%s.%N)
  sum=$(sha512sum "$data" | cut -d' ' -f1)
  end=$(date +%s.%N)
  sumrate=$(best "$sumrate" "$(awk -v b="$bytes" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", b / (e - s) / 1e6 }')")
  hash=$("$out/crypto_bench" sha512 "$data")
  oursha=$(best "$oursha" "$(echo "$hash" | awk '$1 == "sha512" { print $2 }')")
  ourdigest=$(echo "$hash" | awk '$1 == "sha512-digest" { print $2 }')
done
if [ "$ourdigest" != "$sum" ]; then
  echo "SHA-512 digests differ: ours $ourdigest, sha512sum $sum" >&2
  exit 1
fi

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
aesni=no
grep -qw aes /proc/cpuinfo && aesni=yes

section=$(cat <<END
<!-- crypto-bench:begin -->
## Crypto

Measured by \`bench/run-crypto.sh\` on $(date -u +%Y-%m-%d) ($cpu, $(nproc) cores shared with other jobs;
AES instructions: $aesni; $(g++ --version | head -1), -O2; $(openssl version)).
MB = 10^6 bytes per second; ours is the best of five passes (AES) or three
runs (SHA-512, as is sha512sum). Other jobs on the machine
make single figures vary by a third or so: compare ratios, not digits.

| Operation | Ours (MB/s) | Reference | Reference (MB/s) | Ours / reference |
|---|---:|---|---:|---:|
| AES-128 ECB decryption, 16384-byte buffers | $ours128 | \`openssl speed -evp aes-128-ecb -decrypt\`, 16384-byte column | $ssl128 | $(ratio "$ours128" "$ssl128") |
| AES-256 ECB decryption, 16384-byte buffers | $ours256 | \`openssl speed -evp aes-256-ecb -decrypt\`, 16384-byte column | $ssl256 | $(ratio "$ours256" "$ssl256") |
| AES-128 ECB decryption, 16384-byte buffers | $ours128 | the same with \`OPENSSL_ia32cap=$noaesni\` (no AES instructions) | $ssl128t | $(ratio "$ours128" "$ssl128t") |
| AES-256 ECB decryption, 16384-byte buffers | $ours256 | the same with \`OPENSSL_ia32cap=$noaesni\` (no AES instructions) | $ssl256t | $(ratio "$ours256" "$ssl256t") |
| SHA-512 of a 256 MB file in /dev/shm | $oursha | \`sha512sum\` on the same file | $sumrate | $(ratio "$oursha" "$sumrate") |

Our code is portable C++ with tables built at start-up and no processor-specific instructions, because
the self-extractor must stay small and run on any 32-bit Windows machine. openssl uses the processor's
AES instructions where it has them, hence the wide gap; the rows with those instructions masked off compare
with the code openssl uses on processors without them; sha512sum is portable code like ours (there are
no SHA-512 instructions), so that row compares like with like. For the reader, what matters is that
decryption keeps ahead of the decoders: each 16384-byte refill of the input buffer is decrypted in place.
<!-- crypto-bench:end -->
END
)

echo "$section"
[ "$write" = 1 ] || exit 0
bench_write_section crypto-bench "$section"
