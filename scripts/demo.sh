#!/usr/bin/env bash
# Installs what is missing, builds everything, and demonstrates the toolchain on the files in samples/:
# an archive made on Linux, listed and tested, then extracted on Linux and by tka.exe under wine64; then a
# self-extractor made from the same files and run unattended under wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
scripts/build.sh
demo=$(mktemp -d /tmp/tka-demo.XXXXXX)
export WINEPREFIX=$demo/wine
tka=$root/build/linux/tka
echo "== tka a: pack samples/ into $demo/samples.tka"
(cd "$root" && "$tka" a "$demo/samples.tka" samples)
echo "== tka l"
"$tka" l "$demo/samples.tka"
echo "== tka t"
"$tka" t "$demo/samples.tka"
echo "== tka x on Linux"
"$tka" x -o "$demo/out-linux" "$demo/samples.tka"
diff -r samples "$demo/out-linux/samples"
echo "identical to samples/"
echo "== tka.exe x under wine64"
(cd "$demo" && "$root/scripts/wine-run.sh" "$root/build/win64/tka.exe" x -o out-wine samples.tka)
diff -r samples "$demo/out-wine/samples"
echo "identical to samples/"
echo "== tka a --sfx: a self-extractor that unpacks into $demo/out-sfx without asking"
# Z: is wine's drive for the Linux root folder.
dest="Z:${demo//\//\\}\\out-sfx"
# This machine runs only 64-bit Windows programs, so the demonstration uses the 64-bit stub.
"$tka" a --sfx="$root/build/win64/tkasfx.exe" --lang en --unattended --dest "$dest" "$demo/setup.exe" samples
"$tka" l "$demo/setup.exe" | tail -n 3
echo "== setup.exe under wine64"
timeout 300 "$root/scripts/wine-run.sh" "$demo/setup.exe"
echo "setup.exe: exit code 0"
(cd "$demo/out-sfx" && find . -type f | sort | xargs ls -l)
diff -r samples "$demo/out-sfx/samples"
echo "identical to samples/"
echo "demo: done, files in $demo"
