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
  done
  printf '\n'
done
