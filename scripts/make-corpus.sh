#!/bin/bash
# Builds the shared benchmark and test corpus from Debian packages, deterministically.
# Usage: make-corpus.sh OUTDIR     (about 90 MB; installs the few packages it needs, with sudo unless root)
# Files: text.txt (English prose and manuals), x86.dll (32-bit x86 code), x64.dll (x86-64 code),
#        speech.wav (16-bit mono), stereo.wav (16-bit stereo), pcm8.wav (8-bit mono), image.bmp (24-bit),
#        tree/ (a folder of many small files of mixed kinds).
# Lists are cut with sed rather than head: sed reads to the end, so the commands feeding it never see a
# closed pipe (which would fail the script under pipefail once the list is longer than the cut).
set -euo pipefail
out=${1:?usage: make-corpus.sh OUTDIR}
mkdir -p "$out"
need=()
for p in i686-w64-mingw32-strip:binutils-mingw-w64-i686 espeak-ng:espeak-ng sox:sox convert:imagemagick i686-w64-mingw32-g++:g++-mingw-w64-i686; do
  command -v "${p%%:*}" >/dev/null || need+=("${p#*:}")
done
[ -d /usr/share/sounds/freedesktop ] || need+=(sound-theme-freedesktop)
[ -d /usr/share/icons/Adwaita/512x512 ] || need+=(adwaita-icon-theme)
[ -d /usr/lib/x86_64-linux-gnu/wine/x86_64-windows ] || need+=(wine64)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
export LC_ALL=C

# text: licences and a fixed set of manual pages rendered to plain text, about 8 MB
{
  cat /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/GPL-2 /usr/share/common-licenses/Apache-2.0
  find /usr/share/man/man1 /usr/share/man/man3 /usr/share/man/man5 /usr/share/man/man7 -name '*.gz' | sort | sed -n '1,2500p' |
    while read -r f; do zcat "$f" 2>/dev/null || true; done
} > "$out/text.full" 2>/dev/null || true
head -c 8000000 "$out/text.full" > "$out/text.txt"; rm -f "$out/text.full"

# 32-bit x86 code: the i686 C++ runtime (with a fixed time stamp in its header); x86-64 code: a large system library
SOURCE_DATE_EPOCH=1700000000 i686-w64-mingw32-strip -o "$out/x86.dll" "$(ls /usr/lib/gcc/i686-w64-mingw32/*/libstdc++-6.dll | head -1)"
head -c 8000000 /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/comctl32.dll > "$out/x64.dll"

# audio: synthesised speech (16-bit mono), the freedesktop sound theme joined (16-bit stereo), 8-bit mono;
# sox -R makes the dither noise the same on every run
espeak-ng -s 150 -w "$out/speech.full.wav" -f /usr/share/common-licenses/GPL-2 2>/dev/null
sox -R "$out/speech.full.wav" "$out/speech.wav" trim 0 150; rm -f "$out/speech.full.wav"
parts=(); i=0
for f in $(ls /usr/share/sounds/freedesktop/stereo/*.oga | sort); do
  i=$((i + 1)); sox -R "$f" -b 16 -c 2 -r 44100 "$out/part$i.wav"; parts+=("$out/part$i.wav")
done
sox -R "${parts[@]}" "$out/stereo.wav"; rm -f "${parts[@]}"
sox -R "$out/speech.wav" -b 8 -e unsigned-integer "$out/pcm8.wav"

# image: a montage of large icons and a plasma field, 24-bit BMP without alpha
montage $(find /usr/share/icons/Adwaita/512x512 -name '*.png' | sort | sed -n '1,12p') -tile 4x3 -geometry +0+0 \
  -background white -alpha remove "$out/montage.png"
convert "$out/montage.png" -seed 7 \( -size 2048x1024 plasma:fractal \) -append -type TrueColor \
  -alpha off BMP3:"$out/image.bmp"
rm -f "$out/montage.png"

# tree: many small files of mixed kinds
rm -rf "$out/tree"; mkdir -p "$out/tree"
(cd /usr/share/doc && find . -maxdepth 2 -type f | sort | sed -n '1,1500p' | xargs -d '\n' cp --parents -p -t "$out/tree")
for f in text.txt x86.dll x64.dll speech.wav stereo.wav pcm8.wav image.bmp; do
  [ -s "$out/$f" ] || { echo "make-corpus: $f is missing or empty" >&2; exit 1; }
done
[ -n "$(ls -A "$out/tree")" ] || { echo "make-corpus: tree/ is empty" >&2; exit 1; }
ls -l "$out" | sed 1d
