#!/usr/bin/env bash
# Estimates the NEON kernel's speed on paper, as this machine cannot run it:
# runs the 64-bit ARM build of the command (the aarch64 preset's, with its
# pinned build for the portable words kernel beside it) under qemu-aarch64 on
# each benchmark input, logs every instruction it executes in the kernel, and
# has llvm-mca (Debian's llvm package) simulate that trace of the kernel's own
# compiled code on the Neoverse N1 model. Prints the cycles per 64 input
# bytes and the GB/s at CLOCK GHz. llvm-mca takes the trace as straight-line
# code: no branch mispredictions, every load from the nearest cache.
#   bench/mca/neon_estimate.sh [CLOCK_GHZ] [INPUT_SIZE]     (default 3, 256K)
set -euo pipefail
cd "$(dirname "$0")/../.."
clock=${1:-3}
size=${2:-256K}
mca=$(command -v llvm-mca || command -v llvm-mca-14)
objdump=$(command -v llvm-objdump || command -v llvm-objdump-14)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

arm=build/aarch64
cmake --preset aarch64 >/dev/null
cmake --build $arm --target morvane morvane_words >/dev/null
cmake --preset bench >/dev/null
cmake --build build/bench --target make_text >/dev/null

# A program's instructions by address, the kernel's functions only: the
# vector kernel, or the words kernel, and the byte table both call.
disassemble() {  # PROGRAM KERNEL
  "$objdump" -d --no-show-raw-insn \
    --disassemble-symbols=_ZN7morvane7kernels"${#2}$2"EPKhmPh,_ZN7morvane7kernels5tableEPKhmPh "$1" >"$work/$2.dis"
}
disassemble $arm/morvane neon
disassemble $arm/tests/morvane_words words

# One instruction to a translation block: qemu 8.1 and later (Debian 13)
# name it -one-insn-per-tb, and no longer know the older -singlestep.
one_per_block=-singlestep
qemu-aarch64 -h | grep -q -- -one-insn-per-tb && one_per_block=-one-insn-per-tb

printf '%-10s%16s%10s%16s%10s\n' input "neon cy/64 B" "GB/s" "words cy/64 B" "GB/s"
for kind in cr none words every4 random crlf; do
  build/bench/bench/make_text "$kind" "$size" "$work/$kind.txt"
  printf '%-10s' "$kind"
  for kernel in neon words; do
    program=$arm/morvane
    [ $kernel = words ] && program=$arm/tests/morvane_words
    rm -f "$work/out.txt"
    # One instruction to a translation block, each logged as it runs.
    qemu-aarch64 -L /usr/aarch64-linux-gnu $one_per_block -d page,exec,nochain -D "$work/qemu.log" \
      "$program" "$work/$kind.txt" "$work/out.txt" >/dev/null
    python3 - "$work/qemu.log" "$work/$kernel.dis" >"$work/trace.s" <<'PY'
import re, sys
log, dis = sys.argv[1], sys.argv[2]
code = {}
for line in open(dis):
    m = re.match(r"\s+([0-9a-f]+):\s+(\S.*)$", line)
    if m:
        text = m.group(2).split("//")[0].strip()
        # A branch's target means nothing to llvm-mca: one label for all; a
        # call becomes a branch, which llvm-mca models, in place of a call's
        # assumed 100 cycles.
        text = re.sub(r"0x[0-9a-f]+ <[^>]*>", "target", text)
        text = re.sub(r"^bl\s", "b\t", text)
        code[int(m.group(1), 16)] = text
base = None
print("target:")
for line in open(log):
    if base is None:
        m = re.match(r"start_code\s+0x([0-9a-f]+)", line)
        if m:
            base = int(m.group(1), 16)
        continue
    m = re.match(r"Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/", line)
    if m and (pc := int(m.group(1), 16) - base) in code:
        print("\t" + code[pc])
PY
    cycles=$("$mca" -mtriple=aarch64 -mcpu=neoverse-n1 -iterations=1 "$work/trace.s" 2>/dev/null |
      awk '/^Total Cycles:/ {print $3}')
    bytes=$(stat -c %s "$work/$kind.txt")
    awk -v c="$cycles" -v b="$bytes" -v f="$clock" 'BEGIN {per = c * 64 / b; printf "%16.1f%10.1f", per, 64 / per * f}'
  done
  printf '\n'
done
