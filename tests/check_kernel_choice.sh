#!/bin/sh
# The kernel the command takes on x86 processors of every maker, run under
# qemu-user as each model: what CPUID and XCR0 say the processor can do
# decides, not the maker's name (GCC 12's __builtin_cpu_supports reports
# nothing for a maker other than Intel and AMD, and left words32 there).
# Skipped, with the reason, where the emulator is not installed.
#   tests/check_kernel_choice.sh QEMU SHIPPED_KERNEL [i686]
# QEMU is qemu-x86_64 or qemu-i386 for the build's processor; SHIPPED_KERNEL
# prints the kernel the command takes; i686 adds a processor without SSE2.
set -u
qemu=$1
program=$2
if ! command -v "$qemu" >/dev/null 2>&1; then
  reason="$qemu is not installed (Debian's qemu-user)"
  echo "$reason: skipped"
  # The note the test run prints at its end (tests/CTestCustom.cmake.in).
  if [ -n "${MORVANE_SKIP_NOTE:-}" ]; then
    mkdir -p "$(dirname "$MORVANE_SKIP_NOTE")"
    echo "kernel_choice_by_cpuid was skipped: $reason" >"$MORVANE_SKIP_NOTE"
  fi
  exit 77
fi
status=0
# Hygon's Dhyana and a Centaur Haswell have AVX2 and the system saves its
# registers; each feature the AVX2 kernel needs taken away in turn, and
# OSXSAVE (no XCR0 to read), leave SSSE3.
cases="Dhyana avx2
Haswell,vendor=CentaurHauls avx2
Haswell avx2
EPYC avx2
Haswell,vendor=CentaurHauls,-avx2 ssse3
Haswell,vendor=CentaurHauls,-avx ssse3
Haswell,vendor=CentaurHauls,-xsave ssse3
Haswell,vendor=CentaurHauls,-bmi1 ssse3
Haswell,vendor=CentaurHauls,-popcnt ssse3
Nehalem,vendor=CentaurHauls ssse3
Opteron_G2,vendor=CentaurHauls sse2"
if [ "${3:-}" = i686 ]; then
  cases="$cases
pentium3 words32"
fi
while read -r model expected; do
  chosen=$("$qemu" -cpu "$model" "$program" 2>/dev/null)
  if [ "$chosen" = "$expected" ]; then
    echo "ok: $model: $chosen"
  else
    echo "FAILED: $model: ${chosen:-nothing}, not $expected"
    status=1
  fi
done <<END
$cases
END
exit $status
