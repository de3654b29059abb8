#!/usr/bin/env bash
# End-to-end test of the tka tool: creates, lists, tests and extracts a real folder tree (a part of
# /usr/share/doc plus files with awkward sizes and names) as a stored archive, as a volume set, compressed
# with every level, window, filter and solid mode, and behind a self-extractor stub, compares the results with diff -r, and checks the exit codes of the failures.
# Then encrypted archives (data kinds 1 and 2, encrypted headers, both, over volumes; wrong passwords) and
# signed ones (valid, tampered, another master key).
# Usage: tests/cli_e2e.sh TKA [ARGS...]
#   e.g. tests/cli_e2e.sh build/linux/tka
#        tests/cli_e2e.sh scripts/wine-run.sh build/win64/tka.exe
# Keys, certificates and signed archives need a tka with libcrypto: the Linux one under test, else
# build/linux/tka (TKA_LINUX overrides it); the tka under test verifies them.
set -u
[ $# -ge 1 ] || { echo "usage: $0 TKA [ARGS...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
tka=()
for a in "$@"; do
  case "$a" in /*) tka+=("$a") ;; *) tka+=("$(cd "$(dirname "$a")" && pwd)/$(basename "$a")") ;; esac
done
windows=0
case "${tka[*]}" in *.exe*) windows=1 ;; esac

work=$(mktemp -d /tmp/tka-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Runs tka quietly (stdin not a terminal); keeps stdout and stderr in out.txt / err.txt, as UTF-8 text with
# Unix line ends (tka.exe writes UTF-8 text with CR LF, as Windows programs do).
run() {
  "${tka[@]}" "$@" </dev/null >out.raw 2>err.raw
  local rc=$?
  # tka exits with 1 only after printing its warnings. Exit code 1 without any output is wine failing to
  # start the program, which happens now and then: the command runs once more.
  if [ $windows -eq 1 ] && [ $rc -eq 1 ] && [ ! -s out.raw ] && [ ! -s err.raw ]; then
    echo "note: tka.exe ended with exit code 1 and no output (wine did not start it); once more: $*"
    "${tka[@]}" "$@" </dev/null >out.raw 2>err.raw
    rc=$?
  fi
  if [ $windows -eq 1 ]; then
    tr -d '\r' < out.raw > out.txt
    tr -d '\r' < err.raw > err.txt
  else
    mv out.raw out.txt; mv err.raw err.txt
  fi
  return $rc
}

# Expects exit code $1 from tka with the remaining arguments.
expect() {
  local want=$1; shift
  run "$@"; local got=$?
  if [ "$got" -eq "$want" ]; then pass "tka $* -> $got"; else fail "tka $* -> $got, expected $want"; cat err.txt; fi
}

# --- The source tree ------------------------------------------------------------------------------------
mkdir -p src/docs src/nested/deeper/deepest "src/empty folder"
n=0
for d in /usr/share/doc/*/; do
  [ -d "$d" ] || continue
  cp -rL "$d" src/docs/ 2>/dev/null
  n=$((n + 1)); [ $n -ge 25 ] && break
done
find src -xtype l -delete 2>/dev/null
: > src/empty.txt
head -c 300000 /dev/urandom > src/big.bin
echo leaf > src/nested/deeper/deepest/leaf.txt
echo spaces > "src/odd name  with spaces.txt"
echo accent > "src/café.txt"
echo punct > "src/semi;colon,=+[]{}'#&.txt"
echo dots > src/a..b
echo hidden > src/.hidden
[ "$(find src -type f | wc -l)" -gt 20 ] || fail "source tree too small"

# --- A stored archive -----------------------------------------------------------------------------------
expect 0 a -m 0 --comment "e2e comment" s.tka src
expect 0 l s.tka
grep -q 'src\\nested\\deeper\\deepest\\leaf.txt' out.txt && grep -q 'e2e comment' out.txt \
  && pass "listing shows names and comment" || fail "listing lacks entries or comment"
grep -q 'café.txt' out.txt && pass "listing converts names back" || fail "listing lacks café.txt"
expect 0 t s.tka
expect 0 x -o out s.tka
# Same tree, byte for byte.
same_tree() {
  if diff -r src "$1/src" >/dev/null; then pass "$2"; else fail "$2"; diff -r src "$1/src" | head; fi
}
same_tree out "extracted tree equals source"
[ "$(stat -c %Y src/big.bin)" = "$(stat -c %Y out/src/big.bin)" ] && pass "modification time kept" \
  || fail "modification time differs"

# Times past 2038 (where a 32-bit count of seconds ends) up to the end of the DOS range, to the nanosecond
# as far as the archive's 100 ns ticks hold them.
mkdir -p late
for t in '2038-01-19 03:14:10.5' '2040-02-29 12:00:00.1234567' '2100-03-01 00:00:02' '2107-12-31 23:59:58'; do
  f="late/${t%% *}.txt"; echo "$t" > "$f"; touch -d "$t UTC" "$f"
done
expect 0 a late.tka late
expect 0 x -o outlate late.tka
late_ok=1
for f in late/*.txt; do
  [ "$(stat -c %y "$f")" = "$(stat -c %y "outlate/$f")" ] || { late_ok=0; echo "$f: $(stat -c %y "outlate/$f")"; }
done
[ $late_ok -eq 1 ] && pass "times after 2038 kept" || fail "times after 2038 differ"

# Existing files: skipped without -y (not a terminal), with a warning and exit code 1; replaced with -y.
echo changed > out/src/empty.txt
expect 1 x -o out s.tka
skipped_line=$(grep 'existing files skipped (-y replaces them)$' err.txt)
[ "$(cat out/src/empty.txt)" = changed ] && [ -n "$skipped_line" ] && grep -q ', with warnings$' out.txt \
  && pass "existing file skipped without -y, with a warning" \
  || fail "existing file without -y: $(cat out.txt err.txt)"
expect 0 x -y -o out s.tka
[ ! -s out/src/empty.txt ] && pass "existing file replaced with -y" || fail "existing file not replaced with -y"

# The overwrite check finds an existing file under its UTF-8 name, and nothing is left beside it.
echo changed > "out/src/café.txt"
expect 1 x -o out s.tka
[ "$(cat "out/src/café.txt")" = changed ] && [ "$(cat err.txt)" = "$skipped_line" ] \
  && pass "existing café.txt skipped without -y" \
  || fail "existing café.txt not skipped: $(cat out.txt err.txt)"
expect 0 x -y -o out s.tka
[ "$(cat "out/src/café.txt")" = accent ] && pass "existing café.txt replaced with -y" \
  || fail "existing café.txt not replaced with -y"
[ "$(ls out/src | grep -c '^caf')" -eq 1 ] && pass "one café.txt in the destination" \
  || fail "names beside café.txt: $(ls out/src | grep '^caf' | od -c | head -3)"

# Paths on the command line with accents: archive, source and output folder keep their names.
mkdir -p "été" && echo summer > "été/là.txt"
expect 0 a "archivé.tka" "été"
expect 0 x -o "sortie é" "archivé.tka"
[ "$(cat "sortie é/été/là.txt" 2>/dev/null)" = summer ] && [ "$(ls | grep -c 'rchiv')" -eq 1 ] \
  && pass "accented paths on the command line" || fail "accented paths: $(ls; ls -R "sortie é")"

# Only the entries a pattern selects; a pattern that selects nothing is a warning (exit code 1).
expect 0 x -o sel s.tka 'src\nested\*'
[ -f sel/src/nested/deeper/deepest/leaf.txt ] && [ ! -e sel/src/big.bin ] && pass "pattern selects a subtree" \
  || fail "pattern selection wrong"
expect 1 x -o sel2 s.tka 'src\nested\*' 'nothing*.xyz' 'src/big.bin'
[ -f sel2/src/big.bin ] && [ -f sel2/src/nested/deeper/deepest/leaf.txt ] \
  && [ "$(cat err.txt)" = 'tka: s.tka: no entry matches "nothing*.xyz"' ] \
  && pass "unmatched pattern warned about, the others extracted" || fail "unmatched pattern: $(cat err.txt)"
expect 1 x -o sel3 s.tka 'nothing.at.all'
[ ! -e sel3/src ] && grep -q 'no entry matches "nothing.at.all"' err.txt && pass "nothing matched: exit code 1" \
  || fail "nothing matched: $(cat err.txt)"

# --- An archive that ends early -------------------------------------------------------------------------
# Cut after its first entry: what is there lists, tests and extracts, with a warning and exit code 1.
mkdir -p many
echo "the first file" > many/000.txt
for i in $(seq 1 300); do echo "file $i" > "many/$i.txt"; done
expect 0 a -m 0 many.tka many
end=$(LC_ALL=C grep -obUa 'the first file' many.tka | head -1 | cut -d: -f1)
head -c $((end + 15)) many.tka > cut.tka
expect 1 t cut.tka
grep -q 'the archive ends early: its end block is missing' err.txt && grep -q '1 files tested, .*with warnings' out.txt \
  && pass "test of a cut archive warns" || fail "cut archive test: $(cat out.txt err.txt)"
expect 1 l cut.tka
grep -q 'many\\000.txt' out.txt && grep -q 'ends early' err.txt && pass "listing of a cut archive warns" \
  || fail "cut archive listing: $(cat out.txt err.txt)"
expect 1 x -o outcut cut.tka
[ "$(cat outcut/many/000.txt)" = "the first file" ] && grep -q 'ends early' err.txt \
  && pass "extraction of a cut archive warns" || fail "cut archive extraction: $(cat err.txt)"

# --- Ctrl-C ------------------------------------------------------------------------------------------------
# An interrupt during `tka x` cancels: the file being written is deleted and the exit code is 9. (Linux
# only: wine gives no way to send a console Ctrl-C; a unit test covers tka.exe's cancel path.)
if [ $windows -eq 0 ]; then
  truncate -s 200M zeros.bin
  expect 0 a -m 1 zeros.tka zeros.bin
  rm -f zeros.bin
  "${tka[@]}" x -o outint zeros.tka </dev/null >out.txt 2>err.txt &
  pid=$!
  for _ in $(seq 1 500); do [ -s outint/zeros.bin ] && break; sleep 0.01; done
  kill -INT "$pid"
  wait "$pid"
  rc=$?
  [ $rc -eq 9 ] && [ ! -e outint/zeros.bin ] && grep -q 'interrupted (28001)$' err.txt \
    && pass "Ctrl-C during tka x: exit code 9, no partial file" \
    || fail "Ctrl-C: exit code $rc, $(ls -l outint 2>&1), $(cat err.txt)"
  rm -rf outint zeros.tka
fi

# --- Where extracted files go ---------------------------------------------------------------------------
# An output path longer than 271 characters fails its entry with a message that names it; no shorter name.
long_name=invoice-$(printf 'x%.0s' $(seq 1 110)).exe.pdf
long_out=$(printf 'd%.0s' $(seq 1 170))
mkdir -p long/src "$long_out" && echo pdf > "long/src/$long_name"
expect 0 a long.tka long/src
expect 5 x -o "$long_out" long.tka
grep -q "$long_name: the output path would be longer than 271 characters" err.txt \
  && [ -z "$(find "$long_out" -type f)" ] && pass "too long an output path fails its entry, nothing written" \
  || fail "long path: $(cat out.txt err.txt; find "$long_out" -type f)"

if [ $windows -eq 0 ]; then
  # Names Windows cannot create: a device name is stored under '_' with a warning, a trailing dot left out;
  # both are warnings (exit code 1).
  mkdir -p dev/src && echo serial > dev/src/COM1.txt && echo nothing > dev/src/nul
  expect 1 a dev.tka dev/src
  grep -q 'COM1.txt: a device name on Windows; stored as src\\_COM1.txt' err.txt \
    && pass "device name stored under _COM1.txt with a warning" || fail "device name: $(cat err.txt)"
  expect 0 x -o outdev dev.tka
  [ "$(cat outdev/src/_COM1.txt)" = serial ] && [ "$(cat outdev/src/_nul)" = nothing ] \
    && pass "device names extracted under their safe names" || fail "device names: $(ls -R outdev)"
  echo dot > dev/src/trailing.
  expect 1 a dev2.tka dev/src
  grep -q "trailing.: skipped, Windows cannot create this name" err.txt; left_out=$?
  expect 0 l dev2.tka
  [ $left_out -eq 0 ] && ! grep -q 'trailing' out.txt && grep -q '_COM1.txt' out.txt && pass "a name with a trailing dot is left out, the rest stored" \
    || fail "trailing dot: $(cat out.txt err.txt)"

  # Links already in the destination are never written through.
  mkdir -p linked/src/sub outside && echo new > linked/src/f.txt && echo sub > linked/src/sub/g.txt
  expect 0 a links.tka linked/src
  mkdir -p outl/src && echo keep > outside/victim && chmod 644 outside/victim
  ln -s "$PWD/outside/victim" outl/src/f.txt
  expect 0 x -y -o outl links.tka
  [ "$(cat outside/victim)" = keep ] && [ -w outside/victim ] && [ ! -L outl/src/f.txt ] \
    && [ "$(cat outl/src/f.txt)" = new ] && pass "a link in the destination is replaced, its target untouched" \
    || fail "link replaced: $(ls -l outl/src outside)"
  rm -rf outl/src/sub && ln -s "$PWD/outside" outl/src/sub
  expect 5 x -y -o outl links.tka
  grep -q 'src.sub.*: a folder on the output path is a symbolic link' err.txt && [ ! -e outside/g.txt ] \
    && pass "no path through a linked folder" || fail "linked folder: $(cat err.txt; ls outside)"
fi

# --- A volume set ---------------------------------------------------------------------------------------
expect 0 a --volume-size 100k v.tka src
[ -f v.001 ] && [ -f v.002 ] && pass "volumes v.001, v.002 ... written" || fail "no volumes written"
oversize=$(find . -maxdepth 1 -name 'v.*' -size +102400c | wc -l)
[ "$oversize" -eq 0 ] && pass "no volume above 100 KiB" || fail "$oversize volumes above the size"
expect 0 l v.tka
expect 0 t v.tka
expect 0 x -o outv v.tka
same_tree outv "volume set extracts to the source tree"
mv v.001 v.001.away
expect 2 t v.tka
grep -q '(28149)' err.txt && pass "missing volume reported" || fail "missing volume message: $(cat err.txt)"
# A listing shows the volumes before the missing one and says what is missing.
expect 1 l v.tka
grep -qE '^tka: v.tka: volume 2 is missing: .*v\.001; entries are not listed from there on$' err.txt \
  && [ "$(grep -c '\\' out.txt)" -gt 0 ] && pass "listing warns about the missing volume" \
  || fail "missing volume listing: $(cat err.txt)"
mv v.001.away v.001
expect 2 x -o outv2 v.001
grep -q '(28148)' err.txt && pass "extraction from the second volume refused" || fail "second volume: $(cat err.txt)"

# --- Compressed archives: every level, forced windows and filters, solid runs, a compressed volume set ------
# A filter forced on data it does not fit must still round trip.
for opts in "-m 1" "-m 2 --window 32k" "-m 3 --filter none" "-m 4 --window 8m" "-m 1 --solid" "-m 4 --solid --window 64k" \
  "-m 2 --filter x86" "-m 3 --filter delta" "-m 7" "-m 7 --solid --window 32k" "-m 7 --filter delta --volume-size 40k" \
  "-m 6" "-m 6 --order 3 --mem 1 --filter x86 --volume-size 40k" "-m 6 --solid --order 64 --mem 5" \
  "-m 4 --solid --volume-size 40k"; do
  rm -rf outc c.tka c.0*
  # shellcheck disable=SC2086
  expect 0 a $opts c.tka src
  expect 0 t c.tka
  expect 0 x -o outc c.tka
  same_tree outc "$opts extracts to the source tree"
done
expect 0 l c.tka
grep -qE ' m4/[0-9]+[KM]\+s ' out.txt && pass "listing shows method, window and solid entries" \
  || fail "listing lacks the method column: $(head -8 out.txt)"
# The archive starts with folders; its dictionary is the largest window of its entries.
largest=$(grep -oE ' m[1-47]/[0-9]+[KM]' out.txt | sed 's|.*/||' \
  | awk '{ n = $1 + 0; if ($1 ~ /M/) n *= 1024; if (n > m) m = n } END { print m }')
grep -q "dictionary $largest KiB" out.txt && pass "summary shows the largest window ($largest KiB)" \
  || fail "summary dictionary: $(grep dictionary out.txt), largest window $largest KiB"
expect 2 a -y -m 1 --filter pixel c.tka src
grep -q '24-bit BMP' err.txt && pass "pixel filter refused for a tree without images" || fail "pixel: $(cat err.txt)"
# The text model: its order and memory, chosen or given, read back from each stream by the listing; in a
# solid run every entry after the first continues the first one's model; encrypted streams are not read.
expect 0 a -y -m 6 --solid --order 5 --mem 3 c6.tka src
expect 0 l c6.tka
grep -qE ' m6/o5:3M\+s ' out.txt && ! grep -E ' m6' out.txt | grep -qv ' m6/o5:3M' \
  && pass "listing shows the model's order and memory on every entry" || fail "m6 listing: $(grep m6 out.txt | head -3)"
expect 0 a -y -m 6 --password pw c6.tka src/docs
expect 0 l --password pw c6.tka
grep -qE ' m6 +aes256 ' out.txt && ! grep -q ' m6/' out.txt && pass "encrypted streams list as m6" \
  || fail "m6 encrypted: $(grep m6 out.txt | head -3)"
rm -rf out6
expect 0 x --password pw -o out6 c6.tka
diff -r src/docs out6/docs > /dev/null && pass "encrypted m6 entries extract" || fail "m6 encrypted extraction differs"
expect 0 a -y -m 6 c6.tka src/docs
expect 0 l c6.tka
grep -qE ' m6/o20:1M ' out.txt && pass "small text files get order 20 and 1 MiB" || fail "m6 defaults: $(grep m6 out.txt | head -3)"
for bad in "--order 1" "--order 65" "--mem 0" "--mem 1024" "--mem 2g"; do
  # shellcheck disable=SC2086
  expect 2 a -y -m 6 $bad x.tka src
done
expect 2 a -y --order 8 x.tka src
grep -q 'needs -m 6' err.txt && pass "--order without -m 6 refused" || fail "--order alone: $(cat err.txt)"

# --- Sample data: the multimedia method forced, and weighed against the LZ method by -m auto ------------
# WAV files of several shapes (16-bit stereo with a chunk after the samples, 8-bit mono with silence,
# three channels in the extensible format with an odd frame count and an odd data chunk, no samples at
# all) beside a file that is not a WAV and goes to the LZ method.
mkdir -p snd
python3 - snd <<'PY'
import math, os, random, struct, sys
def wav(path, channels, bits, frames, extensible=False, tail=b"", odd=False):
    r = random.Random(frames)
    data = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = math.sin(i * (0.03 + 0.02 * c)) * 0.6 + math.sin(i * 0.0011) * 0.3 + r.uniform(-0.01, 0.01)
            if bits == 8:
                data.append(128 if (i // 900) % 4 == 3 else max(0, min(255, int(128 + 120 * v))))
            else:
                data += struct.pack("<h", max(-32768, min(32767, int(30000 * v))))
    if odd:
        data.append(0x5A)
    align = channels * bits // 8
    if extensible:
        fmt = struct.pack("<HHIIHHHHIH14s", 0xFFFE, channels, 22050, 22050 * align, align, bits, 22, bits, 7, 1,
                          b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71")
    else:
        fmt = struct.pack("<HHIIHH", 1, channels, 22050, 22050 * align, align, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + bytes(data)
    if len(data) % 2:
        body += b"\x00"
    body += tail
    open(os.path.join(sys.argv[1], path), "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
wav("s16.wav", 2, 16, 20000, tail=b"LIST" + struct.pack("<I", 10) + b"INFOISFT\x00\x00")
wav("m8.wav", 1, 8, 30001)
wav("c3.wav", 3, 16, 4999, extensible=True, odd=True)
wav("empty.wav", 2, 16, 0, tail=b"junk" + struct.pack("<I", 4) + b"1234")
open(os.path.join(sys.argv[1], "notes.txt"), "w").write("not a sound\n" * 500)
PY
for opts in "-m 5" "" "-m 5 --solid --volume-size 20k"; do
  rm -rf outs snd.tka snd.0*
  # shellcheck disable=SC2086
  expect 0 a $opts snd.tka snd
  expect 0 t snd.tka
  expect 0 x -o outs snd.tka
  diff -r snd outs/snd >/dev/null && pass "sound files with ${opts:--m auto} extract as they were" \
    || fail "sound files with ${opts:--m auto} differ"
  expect 0 l snd.tka
  case "$opts" in
    "-m 5")
      grep -qE ' m5/16x2 .*s16.wav$' out.txt && grep -qE ' m5/8x1 .*m8.wav$' out.txt \
        && grep -qE ' m5/16x3 .*c3.wav$' out.txt && grep -qE ' m3/[0-9]+[KM] .*notes.txt$' out.txt \
        && pass "listing: method 5 with each WAV file's format, the default level for the text" \
        || fail "m5 listing: $(grep -E 'wav|notes' out.txt)"
      ;;
    "")
      grep -qE ' m5/16x2 .*s16.wav$' out.txt && pass "-m auto packs 16-bit stereo samples with method 5" \
        || fail "-m auto on s16.wav: $(grep s16 out.txt)"
      ;;
  esac
done

# --- The automatic choice and the threads ---------------------------------------------------------------
# (Not with the emulated 32-bit tka, which would take minutes over these files: its unit tests run the
# same choices and the queue.)
emulated=0
case "${tka[*]}" in *qemu-run.sh*) emulated=1 ;; esac
if [ $emulated -eq 0 ]; then
# Files of 1 MiB and more, each its own kind (text, gzip data, random bytes, records), two of them alike,
# beside small files: the text gets the text model, compressed and random data are stored, the alike
# files and the small ones go through one solid run, the records alone with the range-coded LZ. The
# archive is the same byte for byte on one thread and on three; --no-solid leaves no entry solid.
mkdir -p mix/small
python3 - mix <<'PY'
import gzip, os, random, struct, sys
d = sys.argv[1]
r = random.Random(5)
words = ["archive", "window", "model", "entry", "folder", "stream", "packed", "the", "of", "and", "a", "to"]
text = " ".join(r.choice(words) for _ in range(260000)).encode()
open(os.path.join(d, "big.txt"), "wb").write(text)
open(os.path.join(d, "big.gz"), "wb").write(gzip.compress(os.urandom(700000) + text[:600000], 1))
open(os.path.join(d, "noise.bin"), "wb").write(os.urandom(1100000))
open(os.path.join(d, "records.dat"), "wb").write(b"".join(struct.pack("<IIHH", i, i * 3, i % 7, 99) for i in range(90000)))
shared = bytes(r.getrandbits(8) for _ in range(1100000))
open(os.path.join(d, "copy1.bin"), "wb").write(shared)
open(os.path.join(d, "copy2.bin"), "wb").write(shared)
for i in range(12):
    open(os.path.join(d, "small", "note%02d.txt" % i), "wb").write(text[i * 5000:(i + 1) * 5000])
PY
# The first run reads the files, which may change their access times (which entries record): the runs
# compared come after it.
expect 0 a -j 3 mix3.tka mix
expect 0 a -j 1 mix1.tka mix
expect 0 a -y -j 3 mix3.tka mix
cmp -s mix1.tka mix3.tka && pass "one thread and three write the same archive" || fail "-j 1 and -j 3 archives differ"
expect 0 l mix3.tka
line_of() { grep -E " mix\\\\$1\$" out.txt; }
chosen=ok
line_of big.txt | grep -qE ' m6/o20:[0-9]+M ' || chosen="big.txt: $(line_of big.txt)"
line_of big.gz | grep -qE ' stored ' || chosen="big.gz: $(line_of big.gz)"
line_of noise.bin | grep -qE ' stored ' || chosen="noise.bin: $(line_of noise.bin)"
line_of records.dat | grep -qE ' m7/[0-9]+[KM](\+[a-z0-9]+)? ' || chosen="records.dat: $(line_of records.dat)"
line_of copy2.bin | grep -qE ' m7/[0-9]+[KM]\+s ' || chosen="copy2.bin: $(line_of copy2.bin)"
[ "$(grep -cE ' m7/[0-9]+[KM]\+s .*note[0-9]+\.txt$' out.txt)" -ge 11 ] || chosen="small files: $(grep note out.txt | head -3)"
[ "$chosen" = ok ] && pass "-m auto: text model, stored, solid run and range-coded LZ where they fit" || fail "$chosen"
[ "$(line_of copy2.bin | awk '{print $3}')" -lt 1000 ] && pass "the second copy costs next to nothing" \
  || fail "copy2.bin: $(line_of copy2.bin)"
rm -rf outmix
expect 0 x -o outmix mix3.tka
diff -r mix outmix/mix > /dev/null && pass "-m auto archive extracts as it was" || fail "-m auto extraction differs"
expect 0 a --no-solid -j 2 mixn.tka mix
expect 0 l mixn.tka
! grep -qE '\+s ' out.txt && pass "--no-solid: no entry continues another" || fail "--no-solid: $(grep -E '\+s ' out.txt | head -2)"
expect 0 t mixn.tka
expect 2 a --solid --no-solid x.tka mix
expect 2 a -m 3 --no-solid x.tka mix
fi

# --- Behind a self-extractor stub ----------------------------------------------------------------------
head -c 70000 /dev/zero | tr '\0' 'M' > sfx.exe
cat s.tka >> sfx.exe
expect 0 l sfx.exe
expect 0 x -o outsfx sfx.exe
same_tree outsfx "the self-extractor's archive extracts to the source tree"

# --- Failures and their exit codes -----------------------------------------------------------------------
cp s.tka bad.tka
size=$(stat -c %s bad.tka)
# Damage a byte in the middle of the packed data (far from any header: inside big.bin or a doc file).
offset=$((size / 2))
printf '\x5A' | dd of=bad.tka bs=1 seek=$offset conv=notrunc 2>/dev/null
cmp -s s.tka bad.tka && printf '\xA5' | dd of=bad.tka bs=1 seek=$offset conv=notrunc 2>/dev/null
expect 4 t bad.tka
grep -qE '^tka: bad.tka: .+: .+ \(28063\)$' err.txt && pass "CRC error reported on one line" \
  || fail "CRC message: $(cat err.txt)"
echo "not an archive" > plain.txt
expect 3 l plain.txt
expect 5 l missing.tka
expect 2 a --volume-size 12q x.tka src
expect 2 l

# --- tka a: what is there already, and what cannot be stored -------------------------------------------------
# An existing file named as the archive is replaced only with -y (or a yes on a terminal).
echo "my notes" > notes.txt
echo "other" > other.txt
expect 2 a notes.txt other.txt
grep -q 'notes.txt exists: not replaced (-y replaces it)' err.txt && [ "$(cat notes.txt)" = "my notes" ] \
  && pass "an existing file is not replaced without -y" || fail "notes.txt: $(cat err.txt; head -c 40 notes.txt)"
expect 0 a -y notes.txt other.txt
expect 0 l notes.txt
grep -q ' other.txt$' out.txt && pass "-y replaces it" || fail "notes.txt after -y: $(cat out.txt)"
# A volume set counts as existing by its first volume after the archive's own name.
cp v.001 v.001.kept && mv v.tka v.tka.kept
expect 2 a --volume-size 100k v.tka other.txt
[ ! -e v.tka ] && cmp -s v.001 v.001.kept && grep -q 'v.001 exists: not replaced' err.txt \
  && pass "an existing volume set is not replaced without -y" || fail "volume set replaced: $(cat err.txt)"
mv v.tka.kept v.tka && rm v.001.kept
# A run that fails leaves the archive it would have replaced whole, and no temporary folder.
cp s.tka keep.tka
expect 2 a -y -m 1 --filter pixel keep.tka src
cmp -s s.tka keep.tka && [ -z "$(ls -d tka-partial-* 2>/dev/null)" ] \
  && pass "a failed run leaves the old archive whole" || fail "keep.tka: $(ls -d tka-partial-* 2>/dev/null)"
if [ $windows -eq 0 ]; then
  # Names without a Windows-1252 form are stored under a substitute ('_' for each character the code page
  # lacks or byte that is not UTF-8, "~2" ... where names meet) with a warning that names both; names with a
  # backslash are left out with their reason. The exit code is 1, and the data comes back whole.
  mkdir -p kana/日本 && echo x > "kana/あ.txt" && echo e > "kana/😀.txt" && echo y > "kana/fine.txt" \
    && echo z > 'kana/back\slash.txt' && echo b > $'kana/bad\xff.txt' && echo i > "kana/日本/in.txt"
  expect 1 a k.tka kana
  grep -q 'kana/あ.txt: the name has characters that Windows-1252 cannot hold; stored as kana\\_.txt$' err.txt \
    && grep -q 'kana/😀.txt: the name .*; stored as kana\\_~2.txt$' err.txt \
    && grep -q 'kana/bad\\xff.txt: the name .*; stored as kana\\bad_.txt$' err.txt \
    && grep -q 'kana/日本: the name .*; stored as kana\\__$' err.txt \
    && grep -q 'back\\slash.txt: skipped, the name holds a backslash' err.txt && ! grep -q 'link' err.txt \
    && pass "names without a Windows-1252 form stored under substitutes, with a warning" \
    || fail "kana message: $(cat err.txt)"
  expect 0 l k.tka
  grep -q 'kana\\fine.txt$' out.txt && grep -q 'kana\\__\\in.txt$' out.txt && [ "$(grep -c 'kana\\' out.txt)" = 7 ] \
    && pass "the rest is stored" || fail "k.tka: $(cat out.txt)"
  expect 0 x -o kout k.tka
  [ "$(cat kout/kana/_.txt)" = x ] && [ "$(cat kout/kana/_~2.txt)" = e ] && [ "$(cat kout/kana/bad_.txt)" = b ] \
    && [ "$(cat kout/kana/__/in.txt)" = i ] && [ "$(cat kout/kana/fine.txt)" = y ] \
    && pass "files under substitute names extracted whole" || fail "kout: $(find kout | sort | tr '\n' ' ')"
  # A path on the command line without a Windows-1252 form is read by its own name as well.
  expect 1 a k2.tka "kana/あ.txt"
  grep -q 'stored as _.txt$' err.txt && expect 0 t k2.tka \
    && pass "a path named on the command line stored under a substitute" || fail "k2: $(cat err.txt)"
  # An unreadable file is skipped with a warning (as a user without the right to read it; root reads all).
  mkdir -p locked && echo secret > locked/secret.txt && echo open > locked/open.txt && chmod 000 locked/secret.txt
  as_user=()
  if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 755 "$work" && mkdir -p lockout && chmod 777 lockout
  fi
  if [ "$(id -u)" != 0 ] || [ ${#as_user[@]} -gt 0 ]; then
    "${as_user[@]}" "${tka[@]}" a lockout/l.tka locked </dev/null >out.txt 2>err.txt
    rc=$?
    [ $rc -eq 1 ] && grep -q 'secret.txt: skipped' err.txt && "${tka[@]}" l lockout/l.tka 2>&1 | grep -q 'locked\\open.txt$' \
      && pass "an unreadable file is skipped, the rest stored, exit code 1" || fail "unreadable: $rc $(cat err.txt)"
  fi
  chmod 644 locked/secret.txt
else
  # tka.exe reads a name Windows-1252 cannot hold by its own (UTF-16) name and stores it under the same kind
  # of substitute.
  mkdir -p kana/日本 && echo x > "kana/あ.txt" && echo y > "kana/fine.txt" && echo i > "kana/日本/in.txt"
  expect 1 a k.tka kana
  grep -qxF 'tka: kana\あ.txt: the name has characters that Windows-1252 cannot hold; stored as kana\_.txt' err.txt \
    && grep -qxF 'tka: kana\日本: the name has characters that Windows-1252 cannot hold; stored as kana\__' err.txt \
    && pass "names without an ANSI form stored under substitutes, with a warning" || fail "kana message: $(cat err.txt)"
  expect 0 x -o kout k.tka
  [ "$(cat kout/kana/_.txt)" = x ] && [ "$(cat kout/kana/__/in.txt)" = i ] && [ "$(cat kout/kana/fine.txt)" = y ] \
    && pass "files under substitute names extracted whole" || fail "kout: $(find kout | sort | tr '\n' ' ')"
fi

# --- Terminal escapes --------------------------------------------------------------------------------------
# Names and comments from an archive reach the terminal with their control characters shown as \xNN: a
# comment cannot clear the screen or set the window title, a leading ESC of a name stays visible, and the
# five bytes Windows-1252 leaves unassigned (C1 controls once converted) are shown too. Made by a Linux tka,
# because Windows names cannot hold control characters.
maker=("${tka[@]}")
if [ $windows -eq 1 ]; then maker=("${TKA_LINUX:-$root/build/linux/tka}"); fi
esc=$(printf '\033')
mkdir -p escn
printf 'data of the ESC file' > "escn/${esc}]0;title${esc}evil.txt"
printf 'c1' > "escn/c1$(printf '\302\201\302\215\302\217\302\220\302\235').txt"
raw_output() { LC_ALL=C grep -c "$(printf '[\001-\011\013-\037\177]')" "$@" | awk -F: '{ s += $NF } END { print s }'; }
if "${maker[@]}" a -m 0 --comment "$(printf 'hi\033[2J\033]0;owned\007 there')" esc.tka escn </dev/null >/dev/null 2>&1 &&
   "${maker[@]}" a -m 0 esc1.tka "escn/${esc}]0;title${esc}evil.txt" </dev/null >/dev/null 2>&1; then
  expect 0 l esc.tka
  [ "$(raw_output out.txt err.txt)" = 0 ] && grep -qF 'hi\x1b[2J\x1b]0;owned\x07 there' out.txt \
    && grep -qF 'c1\x81\x8d\x8f\x90\x9d.txt' out.txt && ! LC_ALL=C grep -q "$(printf '\302[\200-\237]')" out.txt \
    && pass "listing shows control characters of comments and names escaped" \
    || fail "escapes in the listing: $(od -c out.txt | head -20)"
  expect 0 l esc1.tka
  grep -qF ' \x1b]0;title_evil.txt' out.txt && [ "$(raw_output out.txt)" = 0 ] \
    && pass "a name's leading ESC is shown escaped" || fail "leading ESC: $(od -c out.txt | head -20)"
  # A failure that quotes the name quotes it escaped.
  cp esc1.tka esc1bad.tka
  offset=$(LC_ALL=C grep -obUa 'data of the ESC file' esc1bad.tka | head -1 | cut -d: -f1)
  printf 'D' | dd of=esc1bad.tka bs=1 seek="$offset" conv=notrunc status=none
  expect 4 t esc1bad.tka
  grep -qF '\x1b]0;title_evil.txt: ' err.txt && [ "$(raw_output err.txt)" = 0 ] \
    && pass "a failure quotes the name escaped" || fail "failure with ESC name: $(od -c err.txt | head)"
else
  fail "could not make the archives with control characters"
fi

# --- Encrypted archives ------------------------------------------------------------------------------------
# Sizes around the 16-byte cipher block, and one large file that crosses volume boundaries.
mkdir -p enc/sub
: > enc/empty.txt
printf 'x' > enc/one.txt
head -c 16 /dev/urandom > enc/sub/sixteen.bin
head -c 17 /dev/urandom > enc/sub/seventeen.bin
head -c 250001 /dev/urandom > enc/big.bin
cp src/docs/*/copyright enc/sub/ 2>/dev/null
same_enc() {
  if diff -r enc "$1/enc" >/dev/null; then pass "$2"; else fail "$2"; diff -r enc "$1/enc" | head -5; fi
}
expect 0 a --password 'pass word' --encrypt aes128 e1.tka enc
expect 0 l e1.tka
grep -qE ' aes128 .*enc\\big\.bin$' out.txt && grep -q 'encrypted files' out.txt \
  && pass "listing shows the aes128 entries" || fail "aes128 listing: $(cat out.txt)"
expect 0 t --password 'pass word' e1.tka
expect 0 x --password 'pass word' -o out1 e1.tka
same_enc out1 "aes128 archive extracts to the source"
expect 0 a --password 'pass word' e2.tka enc
expect 0 l e2.tka
grep -qE ' aes256 .*enc\\big\.bin$' out.txt && pass "aes256 is the default cipher" || fail "aes256 listing: $(cat out.txt)"
expect 0 x --password 'pass word' -o out2 e2.tka
same_enc out2 "aes256 archive extracts to the source"

# Encrypted headers: the names cannot be listed without the password.
expect 0 a --header-password hidden eh.tka enc
LC_ALL=C grep -qa 'seventeen' eh.tka && fail "a name is readable in eh.tka" || pass "no name readable in eh.tka"
expect 9 l eh.tka
grep -q 'a password is needed' err.txt && pass "header password asked for without a terminal" \
  || fail "no password, no terminal: $(cat err.txt)"
expect 0 l --header-password hidden eh.tka
grep -q 'encrypted headers' out.txt && grep -q 'seventeen.bin' out.txt \
  && pass "listing with the header password" || fail "listing of eh.tka: $(cat out.txt)"
expect 0 x --header-password hidden -o outh eh.tka
same_enc outh "archive with encrypted headers extracts to the source"

# Both, over volumes, the passwords from a file (its line end is not part of the password).
printf 'from a file\r\n' > pw.txt
expect 0 a --password-file pw.txt --encrypt aes128 --volume-size 64k eb.tka enc
[ -f eb.003 ] && pass "encrypted volume set written" || fail "eb.tka volumes: $(ls eb.*)"
expect 0 t --password 'from a file' --header-password 'from a file' eb.tka
expect 0 x --password-file pw.txt -o outb eb.tka
same_enc outb "encrypted volume set with encrypted headers extracts to the source"

# Wrong passwords stop the run with a message; nothing is left behind.
expect 2 x --password wrong -o outw e2.tka
grep -qE 'wrong password \(28062\)$' err.txt && pass "wrong file password reported" || fail "wrong password: $(cat err.txt)"
[ -z "$(find outw -type f 2>/dev/null)" ] && pass "nothing extracted with a wrong password" \
  || fail "files left behind: $(find outw -type f | head -3)"
expect 2 t --password wrong e1.tka
expect 9 t e1.tka
expect 2 l --header-password wrong eh.tka
grep -qE 'wrong header password \(28062\)$' err.txt && pass "wrong header password reported" \
  || fail "wrong header password: $(cat err.txt)"
! grep -q 'Attr' out.txt && pass "no listing without the header password" || fail "listing printed: $(head -3 out.txt)"
expect 9 l eh.tka
grep -q 'password is needed' err.txt && ! grep -q 'Attr' out.txt && pass "listing asks for the header password" \
  || fail "no header password: $(cat err.txt) $(head -3 out.txt)"
expect 2 x --password-file pw.txt --header-password wrong -o outw eb.tka
[ -z "$(find outw -type f 2>/dev/null)" ] && pass "nothing extracted with a wrong header password" \
  || fail "files left behind: $(find outw -type f | head -3)"
expect 2 x --password-file missing.txt -o outw eb.tka
expect 2 a --password '' x.tka enc
expect 2 a --encrypt aes256 x.tka enc
[ ! -e x.tka ] && pass "no archive written for refused passwords" || fail "x.tka written"
if [ $windows -eq 0 ]; then
  expect 2 a --password 'パス' x.tka enc
  grep -q 'Windows-1252' err.txt && ! grep -q 'パス' err.txt && pass "password outside Windows-1252 refused, not shown" \
    || fail "kana password: $(cat err.txt)"
fi
grep -rq 'pass word' out.txt err.txt && fail "a password was printed" || true

# --- Signed archives ---------------------------------------------------------------------------------------
# Made with a tka that has libcrypto; verified by the tka under test against the master key built into it
# (the development key), or another one given with --master-key.
# The Windows tka and the static 32-bit Linux tka have no libcrypto.
signer=("${tka[@]}")
nocrypto=$windows
if [ $windows -eq 0 ]; then
  run keygen probe; [ $? -ne 0 ] && grep -q 'libcrypto' err.txt && nocrypto=1
  rm -f probe.key probe.pub
fi
if [ $nocrypto -eq 1 ]; then signer=("${TKA_LINUX:-$root/build/linux/tka}"); fi
sign() { "${signer[@]}" "$@" </dev/null >sign.out 2>&1 || { fail "signing tool: $* -> $(cat sign.out)"; return 1; }; }
if [ $nocrypto -eq 1 ]; then
  expect 2 keygen winkey
  grep -q 'libcrypto' err.txt && pass "keygen without libcrypto refused" || fail "keygen: $(cat err.txt)"
fi
if sign keygen signer && sign keygen other && [ -f signer.key ] && [ -f signer.pub ] &&
   [ "$(stat -c %s signer.pub)" = 258 ] &&
   sign certify --master "$root/tests/keys/dev-master.key" signer.pub "Test Signer" signer.crt &&
   sign certify --master other.key signer.pub "Other Signer" other.crt &&
   sign a --sign signer signed.tka enc && sign a --sign signer --digest sha256 signed256.tka enc &&
   sign a --sign signer --digest md5 signedmd5.tka enc &&
   cp signer.key other-signed.key && cp other.crt other-signed.crt &&
   sign a --sign other-signed signed-other.tka enc &&
   sign a --sign signer --password 'pass word' --header-password hidden --volume-size 100k signed-all.tka enc; then
  pass "keys, certificates and signed archives made"
  expect 0 l signed.tka
  grep -qE '^signed by Test Signer on [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}$' out.txt \
    && pass "listing shows the signer and the time" || fail "signed listing: $(tail -3 out.txt)"
  for a in signed.tka signed256.tka signedmd5.tka; do
    expect 0 t "$a"
    grep -q 'signed by Test Signer' out.txt && pass "$a: signature checked before the test" || fail "$a: $(cat out.txt)"
  done
  expect 0 x -o outs signed.tka
  same_enc outs "signed archive extracts to the source"
  expect 0 t --password 'pass word' --header-password hidden signed-all.tka
  grep -q 'signed by Test Signer' out.txt && pass "signed, encrypted volume set verified" || fail "signed-all: $(cat out.txt err.txt)"
  expect 0 x --password 'pass word' --header-password hidden -o outa signed-all.tka
  same_enc outa "signed, encrypted volume set extracts to the source"

  # Another master: the built-in key does not certify its signers, --master-key does.
  expect 2 t signed-other.tka
  expect 2 t --master-key signer.pub signed.tka
  expect 0 t --master-key other.pub signed-other.tka
  grep -q 'signed by Other Signer' out.txt && pass "--master-key verifies another master's signer" \
    || fail "--master-key: $(cat out.txt err.txt)"
  expect 2 t --master-key missing.pub signed.tka

  # One byte changed in the packed data: the check fails before anything is tested or written.
  cp signed.tka tampered.tka
  printf '\xFF' | dd of=tampered.tka bs=1 seek=$(( $(stat -c %s tampered.tka) / 2 )) conv=notrunc status=none
  cmp -s signed.tka tampered.tka && printf '\x00' | dd of=tampered.tka bs=1 seek=$(( $(stat -c %s tampered.tka) / 2 )) conv=notrunc status=none
  expect 2 t tampered.tka
  grep -qE '^tka: tampered.tka: .*\(28118\)$' err.txt && pass "tampered archive: failed check reported" \
    || fail "tampered message: $(cat err.txt)"
  expect 2 x -o outt tampered.tka
  [ ! -e outt ] && pass "nothing extracted from a tampered archive" || fail "outt written"
  expect 2 l tampered.tka
  grep -q 'signature: NOT VALID' out.txt && pass "listing says why the signature fails" || fail "tampered listing: $(tail -3 out.txt)"
  expect 0 l --ignore-authenticity tampered.tka
  # Past the check the changed byte is a CRC error of its entry.
  expect 4 t --ignore-authenticity tampered.tka
  grep -q '(28063)' err.txt && pass "--ignore-authenticity goes on to the test" || fail "ignore: $(cat err.txt)"

  # Marked as signed, its record removed or cut short: the check fails as for a changed byte.
  size=$(stat -c %s signed.tka)
  head -c $((size - 527)) signed.tka > norecord.tka
  head -c $((size - 7 - 300)) signed.tka > cutrecord.tka
  head -c $((size - 527 + 3)) signed.tka > cutheader.tka
  for a in norecord.tka cutrecord.tka cutheader.tka; do
    expect 2 t "$a"
    expect 2 l "$a"
    expect 2 x -o outn "$a"
  done
  [ ! -e outn ] && pass "nothing extracted without the record" || fail "outn written"
  # Past the check, what remains is an archive without its end block: a warning.
  expect 1 t --ignore-authenticity norecord.tka
  expect 1 x --ignore-authenticity -o outn norecord.tka
  same_enc outn "--ignore-authenticity extracts an archive whose record is gone"

  # A signed self-extractor: the signature covers the stub too.
  stub=$root/build/win64/tkasfx.exe
  if [ -f "$stub" ]; then
    if sign a --sfx="$stub" --unattended --sign signer signed-sfx.exe enc; then
      expect 0 t signed-sfx.exe
      grep -q 'signed by Test Signer' out.txt && pass "signed self-extractor verified" || fail "signed sfx: $(cat out.txt err.txt)"
      cp signed-sfx.exe tampered-sfx.exe
      printf 'X' | dd of=tampered-sfx.exe bs=1 seek=100 conv=notrunc status=none
      expect 2 t tampered-sfx.exe
      expect 0 x --ignore-authenticity -o outsx tampered-sfx.exe
      same_enc outsx "a changed stub byte fails the check; --ignore-authenticity extracts"
    fi
  else
    fail "$stub is missing (build the win64 tree first)"
  fi
fi
if [ $nocrypto -eq 0 ]; then
  expect 2 a --sign nokey x.tka enc
  [ ! -e x.tka ] && pass "missing signing key refused before writing" || fail "x.tka written"
fi

# --- Update and delete ------------------------------------------------------------------------------------
# u replaces the entries whose file changed and adds new files; d removes files and whole folders; a adds to
# an archive that exists; a signed archive changed without --sign loses its signature with a warning;
# encrypted headers are read and written again with --header-password.
rm -rf up upx && mkdir -p up/sub
for i in 1 2 3 4 5 6; do seq 1 $((i * 700)) > up/f$i.txt; done
echo deep > up/sub/deep.txt
expect 0 a up.tka up
echo changed >> up/f3.txt && echo new > up/new.txt
expect 0 u up.tka up
grep -q '1 added, 1 replaced' out.txt && pass "u counts one file added and one replaced" || fail "u: $(cat out.txt)"
expect 0 l up.tka
grep -qE " $(wc -c < up/f3.txt) .* up\\\\f3.txt\$" out.txt && grep -q ' up\\new.txt$' out.txt \
  && pass "the listing shows the changed size and the new file" || fail "up.tka listing: $(cat out.txt)"
expect 0 t up.tka
expect 0 x -o upx up.tka
diff -r up upx/up >/dev/null && pass "u: the extracted tree equals the sources" || fail "u: upx differs from up"
expect 0 u up.tka up
grep -q 'nothing to change' out.txt && pass "u with nothing changed leaves the archive" || fail "u again: $(cat out.txt)"
expect 0 d up.tka up/f2.txt up/sub
expect 0 l up.tka
! grep -q 'f2.txt' out.txt && ! grep -q 'sub' out.txt && grep -q ' up\\f1.txt$' out.txt \
  && pass "d removes a file and a folder with its contents" || fail "after d: $(cat out.txt)"
expect 0 t up.tka
expect 1 d up.tka up/nothing.txt
grep -q 'no entry matches' err.txt && pass "d of a name that is not there warns" || fail "d nothing: $(cat err.txt)"
echo more > more.txt
expect 0 a up.tka more.txt
expect 0 l up.tka
grep -q ' more.txt$' out.txt && grep -q ' up\\f1.txt$' out.txt \
  && pass "a adds to an existing archive" || fail "a to an existing archive: $(cat out.txt)"
if [ -f signer.crt ] && sign a --sign signer sgn.tka up; then
  expect 1 u sgn.tka more.txt
  grep -q "the archive's signature is removed; --sign NAME signs it again" err.txt \
    && pass "changing a signed archive warns that its signature goes" || fail "signed u: $(cat err.txt)"
  expect 0 t sgn.tka
  ! grep -qi 'sign' out.txt && pass "the changed archive tests without a word on a signature" \
    || fail "t after u: $(cat out.txt)"
fi
# A self-extractor keeps its program in front of the changed archive.
stub=$root/build/win64/tkasfx.exe
if [ -f "$stub" ]; then
  expect 0 a --sfx="$stub" --unattended upsfx.exe up
  expect 0 u upsfx.exe more.txt
  expect 0 t upsfx.exe
  cmp -s -n "$(stat -c %s "$stub")" "$stub" upsfx.exe && pass "u keeps the self-extractor's program" \
    || fail "upsfx.exe lost its stub"
fi
expect 0 a --header-password hp he.tka up
expect 9 u he.tka more.txt
expect 0 u --header-password hp he.tka more.txt
expect 0 l --header-password hp he.tka
grep -q ' more.txt$' out.txt && grep -q 'encrypted headers' out.txt \
  && pass "u keeps the headers encrypted" || fail "he.tka: $(cat out.txt)"
expect 0 t --header-password hp he.tka
# --- Unicode paths ----------------------------------------------------------------------------------------
# Paths may hold any character: the archive's (in a folder and with a name no ANSI code page holds), the
# source folder's, the output folder's and a password file's. Names inside archives stay Windows-1252:
# Ärger.txt is stored as it is, 日本.txt under a substitute with a warning that names it (exit code 1).
# What goes to a file is UTF-8, on Windows too.
mkdir -p "uni/Łukasz" "uni/Ωmega"
echo anger > "uni/Ωmega/Ärger.txt"
echo japan > "uni/Ωmega/日本.txt"
expect 1 a "uni/Łukasz/日本.tka" "uni/Ωmega/."
grep -q '日本.txt: the name has characters that Windows-1252 cannot hold; stored as __.txt$' err.txt \
  && pass "a name outside Windows-1252 is named in its warning" || fail "unicode warning: $(cat err.txt)"
expect 0 l "uni/Łukasz/日本.tka"
grep -qx 'Archive: uni/Łukasz/日本.tka' out.txt && grep -q ' Ärger.txt$' out.txt && grep -q ' __.txt$' out.txt \
  && pass "the listing shows the paths and names in UTF-8" || fail "unicode listing: $(cat out.txt err.txt)"
expect 0 x -o "uni/Łukasz/ωout" "uni/Łukasz/日本.tka"
[ "$(cat "uni/Łukasz/ωout/Ärger.txt")" = anger ] && [ "$(cat "uni/Łukasz/ωout/__.txt")" = japan ] \
  && grep -q 'extracted to uni/Łukasz/ωout$' out.txt \
  && pass "extracted into an output folder outside Windows-1252" || fail "unicode out: $(find uni | sort | tr '\n' ' ')"
# The folder named itself is stored under a substitute; an encrypted archive's password file may sit anywhere.
printf 'sesame\n' > "uni/Łukasz/пароль.txt"
expect 1 a --password-file "uni/Łukasz/пароль.txt" "uni/Łukasz/ω.tka" "uni/Ωmega"
grep -q 'Ωmega: the name .*; stored as _mega$' err.txt || fail "unicode folder: $(cat err.txt)"
expect 0 x --password-file "uni/Łukasz/пароль.txt" -o "uni/ω2" "uni/Łukasz/ω.tka"
[ "$(cat "uni/ω2/_mega/Ärger.txt")" = anger ] && pass "a password file under a path outside Windows-1252" \
  || fail "unicode password file: $(find uni/ω2 | tr '\n' ' ') $(cat err.txt)"
expect 5 x -o uni/none "uni/Łukasz/нет.tka"
grep -q 'uni/Łukasz/нет.tka: no such file' err.txt && pass "a missing archive is named as typed" \
  || fail "unicode missing: $(cat err.txt)"
# --- Unix metadata ---------------------------------------------------------------------------------------
# tka on Linux records each entry's mode and stores symbolic links as links (-l follows them); tka x on
# Linux restores modes and links, folder times after their contents, and never writes through a link an
# archive makes. tka.exe extracts such an archive as any other: a link becomes a file holding its target.
um_mtime() { stat -c %Y "$1"; }
um_tree() {
  rm -rf um && mkdir -p um/private um/sub && echo 'echo hi' > um/run.sh && echo p > um/plain.txt \
    && echo s > um/private/secret && echo f > um/sub/f.txt && chmod 755 um/run.sh && chmod 640 um/plain.txt \
    && chmod 700 um/private && ln -s run.sh um/lf && ln -s private um/ld && ln -s /nowhere/at/all um/dangling \
    && ln -s . um/sub/loop && touch -d '2001-02-03 04:05:06' um/private um/sub um
}
if [ $windows -eq 0 ] && [ $emulated -eq 0 ]; then
  um_tree
  expect 0 a um.tka um
  expect 0 l um.tka
  grep -qF 'um\lf -> run.sh' out.txt && grep -qF 'um\dangling -> /nowhere/at/all' out.txt \
    && pass "links listed with their targets" || fail "um listing: $(cat out.txt)"
  expect 0 x -o umo um.tka
  [ "$(stat -c %a umo/um/run.sh)" = 755 ] && [ "$(stat -c %a umo/um/plain.txt)" = 640 ] \
    && [ "$(stat -c %a umo/um/private)" = 700 ] && pass "file and folder modes kept" \
    || fail "modes: $(ls -lR umo)"
  [ "$(readlink umo/um/lf)" = run.sh ] && [ "$(readlink umo/um/ld)" = private ] \
    && [ "$(readlink umo/um/dangling)" = /nowhere/at/all ] && [ "$(readlink umo/um/sub/loop)" = . ] \
    && [ "$(cat umo/um/ld/secret)" = s ] && pass "links to a file, a folder and nothing restored as links" \
    || fail "links: $(ls -lR umo)"
  [ "$(um_mtime umo/um)" = "$(um_mtime um)" ] && [ "$(um_mtime umo/um/private)" = "$(um_mtime um/private)" ] \
    && [ "$(um_mtime umo/um/sub)" = "$(um_mtime um/sub)" ] && pass "folder times equal after their contents" \
    || fail "folder times: $(stat -c '%n %y' um um/private um/sub umo/um umo/um/private umo/um/sub)"
  # u copies the entries it keeps with their records.
  echo added > um-added.txt
  expect 0 u um.tka um-added.txt
  expect 0 x -o umu um.tka
  [ "$(stat -c %a umu/um/run.sh)" = 755 ] && [ "$(readlink umu/um/lf)" = run.sh ] && [ -f umu/um-added.txt ] \
    && pass "u keeps the modes and links of the entries it copies" || fail "u modes: $(ls -lR umu)"
  # -l: what links lead to is stored; a loop and a link to nothing are left out with a warning.
  expect 1 a -l uml.tka um
  grep -q 'um/dangling: skipped, a link to nothing' err.txt && grep -q 'um/sub/loop: skipped, .*(a loop)' err.txt \
    && pass "-l warns about a link to nothing and a loop" || fail "-l warnings: $(cat err.txt)"
  expect 0 x -o umlo uml.tka
  [ -f umlo/um/lf ] && [ ! -L umlo/um/lf ] && [ "$(cat umlo/um/lf)" = 'echo hi' ] && [ -d umlo/um/ld ] \
    && [ ! -L umlo/um/ld ] && [ "$(cat umlo/um/ld/secret)" = s ] && [ ! -e umlo/um/dangling ] \
    && pass "-l stores what links lead to" || fail "-l: $(ls -lR umlo)"
  # A hostile archive: the link "a" to a folder outside, then the folder "a" with a file in it (-m 0 keeps
  # that order).
  rm -rf h1 h2 umout && mkdir -p h1 h2/a umout && ln -s "$PWD/umout" h1/a && echo owned > h2/a/passwd
  expect 0 a -m 0 hostile.tka h1/a h2/a
  expect 5 x -o ho hostile.tka
  grep -q 'a folder on the output path is a symbolic link' err.txt && [ -z "$(ls -A umout)" ] && [ -L ho/a ] \
    && pass "nothing written through a link from the archive" || fail "hostile: $(cat err.txt; ls -lR umout ho)"
elif [ $windows -eq 1 ]; then
  # Made by the Linux tka, extracted here: links are files holding their targets, folder times are kept.
  maker=("${TKA_LINUX:-$root/build/linux/tka}")
  if um_tree && "${maker[@]}" a um.tka um </dev/null >/dev/null 2>&1; then
    expect 0 x -o umo um.tka
    [ -f umo/um/lf ] && [ "$(cat umo/um/lf)" = run.sh ] && [ "$(cat umo/um/private/secret)" = s ] \
      && [ "$(um_mtime umo/um/private)" = "$(um_mtime um/private)" ] && [ "$(um_mtime umo/um)" = "$(um_mtime um)" ] \
      && pass "an archive with Unix records extracted here, folder times kept" \
      || fail "um here: $(ls -lR umo; stat -c '%n %y' um um/private umo/um umo/um/private)"
  else
    fail "the Linux tka could not make um.tka"
  fi
fi

# --- Listings and verbosity --------------------------------------------------------------------------------
# l --json and l -slt against what the files on disk say (sizes, CRC-32 by zlib, times to 100 ns); -q prints
# nothing on stdout, -bb a line per file.
mkdir -p lst/sub
printf 'apples\n' > lst/Äpfel.txt
printf 'line %s\n' $(seq 1 2000) > lst/sub/lines.txt
printf 'line %s\n' $(seq 1 1500) > lst/sub/more.txt
head -c 5000 /dev/urandom > lst/sub/noise.bin
touch -d '2024-02-29 12:34:56.1234567 UTC' lst/sub/lines.txt
expect 0 a -m 3 --solid lst.tka lst
expect 0 a --password 'pw' --encrypt aes128 lst-enc.tka lst
# JSON is UTF-8 whatever the terminal: tka.exe's stdout is taken as written.
json_out() { if [ $windows -eq 1 ]; then tr -d '\r' < out.raw; else cat out.txt; fi; }
check_json() {  # ARCHIVE-KIND: the document parses and its fields match the files in lst/
  python3 - "$1" <<'PY'
import json, os, sys, zlib, re
kind = sys.argv[1]
doc = json.load(open("listing.json", encoding="utf-8"))
bad = []
entries = {e["name"]: e for e in doc["entries"]}
for path in ["lst/Äpfel.txt", "lst/sub/lines.txt", "lst/sub/more.txt", "lst/sub/noise.bin"]:
    e = entries.get(path)
    if e is None:
        bad.append("no entry " + path); continue
    data = open(path, "rb").read()
    if e["size"] != len(data): bad.append("%s size %s" % (path, e["size"]))
    if e["crc"] != "%08x" % zlib.crc32(data): bad.append("%s crc %s" % (path, e["crc"]))
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z", e["modified"] or ""):
        bad.append("%s modified %s" % (path, e["modified"]))
    if kind == "enc" and e["encryption"] != "aes128": bad.append("%s encryption %s" % (path, e["encryption"]))
    if kind == "solid" and (e["method"] not in (0, 3) or e["encryption"] is not None): bad.append("%s method" % path)
if entries.get("lst/sub/lines.txt", {}).get("modified") != "2024-02-29T12:34:56.1234567Z":
    bad.append("lines.txt modified %s" % entries.get("lst/sub/lines.txt", {}).get("modified"))
if not entries.get("lst/sub/", {}).get("folder"): bad.append("no folder lst/sub/")
a = doc["archive"]
if kind == "solid":
    if not a["solid"] or not any(e["solid"] for e in doc["entries"] if not e["folder"]): bad.append("no solid entry")
if kind == "enc" and not a["encrypted_files"]: bad.append("archive not marked encrypted")
if a["files"] != 4 or a["size"] != sum(os.path.getsize(p) for p in entries if not p.endswith("/")):
    bad.append("archive totals %s %s" % (a["files"], a["size"]))
if a["physical_size"] != os.path.getsize("lst.tka" if kind == "solid" else "lst-enc.tka"): bad.append("physical size")
if doc["error"] is not None or doc["warnings"]: bad.append("error or warnings: %s %s" % (doc["error"], doc["warnings"]))
print("; ".join(bad))
sys.exit(1 if bad else 0)
PY
}
expect 0 l --json lst.tka
json_out > listing.json
why=$(check_json solid) && pass "l --json: names, sizes, CRCs, 100 ns times, solid entries" || fail "l --json: $why"
expect 0 l --json lst-enc.tka
json_out > listing.json
why=$(check_json enc) && pass "l --json of an encrypted archive" || fail "l --json (encrypted): $why"
expect 0 l -slt lst.tka
crc=$(python3 -c 'import zlib; print("%08x" % zlib.crc32(open("lst/Äpfel.txt", "rb").read()))')
sep=/; [ $windows -eq 1 ] && sep='\'
want="Path = lst${sep}Äpfel.txt" awk '$0 == ENVIRON["want"] { on = 1 } on && /^CRC = / { print; exit }' out.txt > slt-crc.txt
grep -qx "CRC = $crc" slt-crc.txt && grep -qx 'Modified = 2024-02-29 12:34:56.1234567 UTC' out.txt \
  && grep -qx 'Solid = +' out.txt && grep -qx 'Headers Encrypted = -' out.txt \
  && pass "l -slt: the CRC zlib computes, 100 ns times" || fail "l -slt: $(cat slt-crc.txt) (want $crc): $(head -40 out.txt)"
# A listing cut short still gives a whole document: without the end block a warning and exit code 1, cut
# inside the last entry's data the failure in "error" and its exit code.
size=$(stat -c %s lst.tka)
head -c $((size - 7)) lst.tka > lst-cut.tka
expect 1 l --json lst-cut.tka
json_out > listing.json
python3 -c 'import json; d = json.load(open("listing.json", encoding="utf-8")); assert d["warnings"] and d["entries"] and d["error"] is None' \
  && pass "l --json of an archive without its end block: whole JSON with a warning" || fail "cut archive JSON: $(cat out.txt)"
head -c $((size - 40)) lst.tka > lst-cut.tka
expect 5 l --json lst-cut.tka
json_out > listing.json
python3 -c 'import json; d = json.load(open("listing.json", encoding="utf-8")); assert len(d["entries"]) >= 3 and d["error"]["exit_code"] == 5' \
  && grep -q 'lst-cut.tka: ' err.txt && pass "l --json of a damaged archive: whole JSON with the error, and the error on stderr" \
  || fail "damaged archive JSON: $(cat out.txt)"
expect 3 l --json lst/sub/lines.txt
[ ! -s out.txt ] && pass "l --json of a non-archive prints nothing on stdout" || fail "non-archive JSON: $(cat out.txt)"
# -q: nothing on stdout for a, t and x; -bb: one line per file.
for args in "a -q lst-q.tka lst" "t -q lst.tka" "x -q -o lst-q lst.tka" "u -q lst-q.tka lst" \
            "d -q lst-q.tka lst/sub/more.txt"; do
  # shellcheck disable=SC2086
  expect 0 $args
  [ ! -s out.txt ] && pass "$args prints nothing on stdout" || fail "$args printed: $(cat out.txt)"
done
expect 0 x -bb -o lst-bb lst.tka
files=$(find lst -type f | wc -l)
[ "$(grep -c '^  extracting ' out.txt)" -eq "$files" ] && grep -qxF "  extracting lst${sep}sub${sep}lines.txt" out.txt \
  && grep -q 'files, .*folders extracted' out.txt \
  && pass "x -bb prints one line per file" || fail "x -bb: $(cat out.txt)"
expect 0 t -bb lst.tka
[ "$(grep -c '  OK$' out.txt)" -eq "$files" ] && pass "t -bb prints each file with OK" || fail "t -bb: $(cat out.txt)"
expect 0 a -bb -m 3 lst-bb.tka lst
grep -qE "^  adding lst[/\\\\]sub[/\\\\]lines\.txt  m3/[0-9]+K  [0-9]+ -> [0-9]+$" out.txt \
  && [ "$(grep -c '^  adding .* -> ' out.txt)" -eq "$files" ] \
  && pass "a -bb prints each file with its method and packed size" || fail "a -bb: $(cat out.txt)"
expect 0 u -bb lst-q.tka lst
grep -qE "^  adding lst[/\\]sub[/\\]more\.txt  .* 13893 -> [0-9]+$" out.txt && [ "$(grep -c '^  adding ' out.txt)" -eq 1 ] \
  && pass "u -bb prints the file it adds" || fail "u -bb: $(cat out.txt)"
expect 0 x -o lst-plain lst.tka
! grep -q 'extracting' out.txt && pass "x without -bb prints only the summary" || fail "x: $(cat out.txt)"

echo "cli_e2e: $failures failures"
[ $failures -eq 0 ]
