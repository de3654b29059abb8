#!/usr/bin/env bash
# Prints the folder of the test and benchmark corpus, building it first when needed: TKA_CORPUS names a ready
# one; otherwise build/corpus, made by the project's shared corpus script (../shared/corpus/make-corpus.sh
# beside the repository, or the one TKA_CORPUS_SCRIPT names; about 90 MB, it installs a few Debian packages)
# and made again when that script has changed. Scripts running at once wait for one another's build.
# Messages go to standard error; exits 1 when the corpus cannot be had.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${TKA_CORPUS:-}" ]; then
  cd "$TKA_CORPUS" && pwd
  exit
fi
corpus=$root/build/corpus
make_corpus=${TKA_CORPUS_SCRIPT:-$(dirname "$root")/shared/corpus/make-corpus.sh}
if [ ! -f "$make_corpus" ]; then
  echo "the shared corpus script $make_corpus is missing (set TKA_CORPUS_SCRIPT to it, or TKA_CORPUS to a ready corpus)" >&2
  exit 1
fi
mkdir -p "$root/build"
exec 9>"$root/build/corpus.lock"
flock 9
stamp=$(sha256sum "$make_corpus" | cut -d' ' -f1)
if [ "$(cat "$corpus/.complete" 2>/dev/null)" != "$stamp" ]; then
  echo "building the corpus in $corpus (log: build/corpus.log)" >&2
  rm -rf "$corpus"
  if ! bash "$make_corpus" "$corpus" > "$root/build/corpus.log" 2>&1; then
    tail -n 20 "$root/build/corpus.log" >&2
    echo "$make_corpus failed" >&2
    exit 1
  fi
  echo "$stamp" > "$corpus/.complete"
fi
echo "$corpus"
