#!/usr/bin/env bash
# Draws the stub's icons and writes them as .ico files beside this script:
#   icon_program.ico (101), icon_password.ico (102), icon_overwrite.ico (103), icon_signature.ico (104).
# Each icon holds 16, 32 and 48 pixel images with 16 colours and a transparency mask, which every Windows
# version shows and which costs a fraction of true-colour images in the stub. ImageMagick's icon writer turns
# any image with transparency into 32 bits per pixel, so the icon files are assembled here from a 4-bit BMP
# (the colours) and a 1-bit mask.
# Usage: resources/make_icons.sh   (needs ImageMagick's convert and identify)
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The drawings, in a 48 x 48 space (scaled to each size). Stroke widths scale with them.
program_art='
  stroke #5A3A12 stroke-width 1.5
  fill #E2B25E polygon 8,21 14,13 34,13 40,21
  fill #C48A38 rectangle 8,21 40,43
  fill #F2E2B4 stroke none rectangle 21,21 27,43
  stroke #5A3A12 fill none rectangle 8,21 40,43
  fill #2FA043 stroke #11561D stroke-width 1.5 polygon 19,2 29,2 29,12 36,12 24,25 12,12 19,12'
password_art='
  fill none stroke #6E6E6E stroke-width 5 path "M 15,24 L 15,16 A 9,9 0 0 1 33,16 L 33,24"
  fill none stroke #B4B4B4 stroke-width 2 path "M 15,23 L 15,16 A 9,9 0 0 1 33,16 L 33,23"
  fill #E8B830 stroke #72520C stroke-width 1.5 roundrectangle 8,22 40,44 4,4
  fill #F6D868 stroke none rectangle 11,25 37,27
  fill #2E2206 circle 24,31 24,34.5 polygon 22,32 26,32 27.5,40 20.5,40'
overwrite_art='
  fill #FFFFFF stroke #5A5A5A stroke-width 1.5 rectangle 4,3 27,33
  fill #FFFFFF stroke #5A5A5A stroke-width 1.5 polygon 17,12 35,12 43,20 43,45 17,45
  fill #D0D0D0 polygon 35,12 35,20 43,20
  stroke #9A9A9A stroke-width 2 line 22,26 38,26 line 22,31 38,31 line 22,36 38,36 line 8,9 23,9
  fill none stroke #1E5FC8 stroke-width 3.5 path "M 9,38 Q 9,24 19,21"
  fill #1E5FC8 stroke none polygon 16,15 27,20 18,28'
signature_art='
  fill #FFFFFF stroke #5A5A5A stroke-width 1.5 polygon 6,3 28,3 37,12 37,45 6,45
  fill #D0D0D0 polygon 28,3 28,12 37,12
  stroke #9A9A9A stroke-width 2 line 11,12 24,12 line 11,18 31,18 line 11,24 31,24
  fill #B0202A stroke #6A1016 stroke-width 1.5 polygon 27,38 23,47 28,45 31,48 33,39
  fill #B0202A stroke #6A1016 stroke-width 1.5 polygon 35,39 37,48 40,45 44,47 39,38
  fill #D8323A stroke #6A1016 stroke-width 1.5 circle 33,32 33,43
  fill none stroke #FFFFFF stroke-width 3 polyline 27,32 31,37 39,27'

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
byte_at() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
u32_at() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

# Writes $work/<name>-<size>.dib: BITMAPINFOHEADER, 16-colour palette, colour rows, mask rows.
render() {
  local name=$1 art=$2 n=$3
  local base=$work/$name-$n scale
  scale=$(awk -v n="$n" 'BEGIN { printf "%.6f", n / 48 }')
  convert -size "${n}x${n}" xc:none -draw "scale $scale,$scale $art" "$base.png"
  # Binary transparency; at most 15 colours for the visible pixels, then black under the transparent ones:
  # the mask clears those pixels and the colour is added to the screen, so it must be black.
  convert "$base.png" -channel A -threshold 50% +channel +dither -colors 15 \
    -background black -alpha remove -alpha off -type Palette -compress none "BMP3:$base.bmp"
  [ "$(byte_at "$base.bmp" 28)" = 4 ] && [ "$(u32_at "$base.bmp" 46)" = 16 ] ||
    { echo "$name $n: expected a 4-bit BMP with 16 palette entries" >&2; exit 1; }
  # The mask: 1 where transparent, bottom row first, rows padded to 32 bits.
  local stride=$(((n + 31) / 32 * 32))
  convert "$base.png" -alpha extract -threshold 50% -negate -flip -background black \
    -extent "${stride}x${n}" -depth 1 "GRAY:$base.mask"
  local colour_bytes=$((n / 2 * n)) mask_bytes=$((stride / 8 * n)) offbits
  offbits=$(u32_at "$base.bmp" 10)
  {
    le32 40; le32 "$n"; le32 $((2 * n)); le16 1; le16 4; le32 0; le32 $((colour_bytes + mask_bytes))
    le32 0; le32 0; le32 16; le32 0
    dd if="$base.bmp" bs=1 skip=54 count=64 status=none
    dd if="$base.bmp" bs=1 skip="$offbits" count="$colour_bytes" status=none
    cat "$base.mask"
  } > "$base.dib"
  [ "$(stat -c %s "$base.dib")" = $((40 + 64 + colour_bytes + mask_bytes)) ] ||
    { echo "$name $n: unexpected image size" >&2; exit 1; }
}

# Writes <file>: the icon directory, then the images of every size.
make_icon() {
  local file=$1 name=$2 art=$3 sizes=(16 32 48) n offset size
  for n in "${sizes[@]}"; do render "$name" "$art" "$n"; done
  offset=$((6 + 16 * ${#sizes[@]}))
  {
    le16 0; le16 1; le16 ${#sizes[@]}
    for n in "${sizes[@]}"; do
      size=$(stat -c %s "$work/$name-$n.dib")
      printf "\\x$(printf %02x "$n")\\x$(printf %02x "$n")\\x10\\x00"; le16 1; le16 4; le32 "$size"; le32 "$offset"
      offset=$((offset + size))
    done
    for n in "${sizes[@]}"; do cat "$work/$name-$n.dib"; done
  } > "$file"
  identify "$file" > /dev/null
  echo "$file: $(stat -c %s "$file") bytes"
}

make_icon icon_program.ico program "$program_art"
make_icon icon_password.ico password "$password_art"
make_icon icon_overwrite.ico overwrite "$overwrite_art"
make_icon icon_signature.ico signature "$signature_art"
