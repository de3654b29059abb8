#!/usr/bin/env bash
# Runs a static 32-bit x86 Linux program (build/linux32) under qemu-i386, so that it runs the same on any
# x86-64 host, whether or not its kernel runs 32-bit programs.
# Usage: scripts/qemu-run.sh PROGRAM [ARGS...]
set -euo pipefail
exec qemu-i386 "$@"
