#!/usr/bin/env bash
# Estimates the NEON kernel's speed on paper, as this machine cannot run it:
# compiles bench/mca/neon_paths.cpp with the AArch64 cross compiler as the
# build does (-O2), cuts out each marked path and has llvm-mca (Debian's
# llvm package) simulate 200 runs of it on each processor model. Prints the
# cycles per 64 input bytes of each path and the GB/s at CLOCK GHz.
#   bench/mca/neon_estimate.sh [CLOCK_GHZ]     (default 3)
set -euo pipefail
cd "$(dirname "$0")/../.."
clock=${1:-3}
mca=$(command -v llvm-mca || command -v llvm-mca-14)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The build's list of kernels for AArch64, for the generated header.
cmake -S . -B "$work/build" -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake -DMORVANE_BUILD_TESTS=OFF >/dev/null
aarch64-linux-gnu-g++ -std=c++20 -O2 -Isrc -I"$work/build/generated" -S bench/mca/neon_paths.cpp -o "$work/paths.s"

# In the order of neon_paths.cpp, whatever order the compiler laid them out in.
regions=$(grep -o 'REGION("[a-z0-9-]*"' bench/mca/neon_paths.cpp | cut -d'"' -f2)
results=$work/results
printf '%-20s' path
for cpu in neoverse-n1 cortex-a72; do printf '%26s' "$cpu"; done
printf '\n'
for region in $regions; do
  # The region's instructions, without its labels and directives.
  sed -n "/LLVM-MCA-BEGIN $region\$/,/LLVM-MCA-END $region\$/p" "$work/paths.s" |
    grep -vE '^\s*(//|#|\.)|^\.?L[A-Za-z0-9_]*:' > "$work/$region.s"
  bytes=64
  case $region in words-*) bytes=8 ;; esac
  printf '%-20s' "$region"
  for cpu in neoverse-n1 cortex-a72; do
    cycles=$("$mca" -mtriple=aarch64 -mcpu=$cpu -iterations=200 "$work/$region.s" 2>/dev/null |
      awk '/^Total Cycles:/ {print $3}')
    awk -v c="$cycles" -v b="$bytes" -v f="$clock" \
      'BEGIN {per = c / 200 * 64 / b; printf "%10.1f cy/64 B %5.1f GB/s", per, 64 / per * f}'
    echo "$cpu $region $cycles" >> "$results"
  done
  printf '\n'
done

make_text=build/bench/bench/make_text
[ -x "$make_text" ] || exit 0
# A chunk's path: none, 1 to 3 line ends (4 and 5 taken as 3 plus the step
# from 2 to 3 for each more), or dense from Neon::dense (5) on; the words
# kernel's, word by word.
for kind in cr none words every4 random crlf; do
  "$make_text" "$kind" 4M "$work/$kind.txt"
done
python3 - "$work" "$clock" <<'PY'
import sys
work, clock = sys.argv[1], float(sys.argv[2])
cycles = {}
for line in open(f"{work}/results"):
    cpu, region, total = line.split()
    cycles[(cpu, region)] = float(total) / 200
print()
print(f"{'input':10}" + "".join(f"{cpu + ' neon':>24}{cpu + ' words':>24}" for cpu in ("neoverse-n1", "cortex-a72")))
for kind in ("cr", "none", "words", "every4", "random", "crlf"):
    data = open(f"{work}/{kind}.txt", "rb").read()
    chunks = len(data) // 64
    row = f"{kind:10}"
    for cpu in ("neoverse-n1", "cortex-a72"):
        c = lambda region: cycles[(cpu, region)]
        sparse = {0: c("neon-no-line-end"), 1: c("neon-1-line-end"), 2: c("neon-2-line-ends"), 3: c("neon-3-line-ends")}
        step = sparse[3] - sparse[2]
        neon = words = 0.0
        for i in range(chunks):
            chunk = data[64 * i:64 * i + 64]
            ends = chunk.count(13) + chunk.count(10)
            neon += c("neon-dense") if ends >= 5 else sparse.get(ends, sparse[3] + step * (ends - 3))
            for j in range(0, 64, 8):
                word = chunk[j:j + 8]
                words += c("words-line-end" if 13 in word or 10 in word else "words-no-line-end")
        for total in (neon, words):
            per = total / chunks
            row += f"{per:9.1f} cy {64 / per * clock:5.1f} GB/s  "
    print(row)
PY
