#!/bin/sh
# Writes encrypted and signed archives as fuzzing seeds (password "fuzz", the answer of the fuzz target's
# prompts), with the Linux tka and the development master key: encrypted data of both kinds, encrypted
# headers, signatures with each digest, and a small volume set.
# Run: fuzz/make_crypto_seeds.sh DIR (after scripts/build.sh linux)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
tka=$root/build/linux/tka
out=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p src/d
printf 'hello\n' > src/a.txt
head -c 2000 /dev/urandom > src/d/b.bin
"$tka" keygen signer >/dev/null
"$tka" certify --master "$root/tests/keys/dev-master.key" signer.pub "Fuzz" signer.crt >/dev/null
"$tka" a --password fuzz --encrypt aes128 "$out/data1.tka" src >/dev/null
"$tka" a --password fuzz --encrypt aes256 "$out/data2.tka" src >/dev/null
"$tka" a --header-password fuzz "$out/headers.tka" src >/dev/null
"$tka" a --password fuzz --header-password fuzz --sign signer "$out/all.tka" src >/dev/null
for digest in sha512 sha256 md5; do
  "$tka" a --sign signer --digest $digest "$out/signed-$digest.tka" src >/dev/null
done
"$tka" a --header-password fuzz --sign signer --digest md5 "$out/signed-headers.tka" src >/dev/null
"$tka" a --password fuzz --header-password fuzz --volume-size 1500 vol.tka src >/dev/null
for f in vol.*; do cp "$f" "$out/volume-$f"; done
