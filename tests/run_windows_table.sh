#!/usr/bin/env bash
# Runs the end-to-end table against the Windows build under Wine.
#   tests/run_windows_table.sh COMMAND_TEST MORVANE_EXE
# COMMAND_TEST is the Linux build of the table (build/test/tests/command_test);
# WINE may name the Wine loader (default /usr/lib/wine/wine64).
set -euo pipefail
command_test=$(realpath "$1")
exe=$(realpath "$2")
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver

export WINEDEBUG=-all
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# One server for the whole table instead of one per run, and one run first,
# so that what Wine prints while it sets up the prefix lands in no case.
"$wineserver" -p
"$wine" "$exe" "/?" >/dev/null 2>&1 || true

"$command_test" --host=windows "$wine" "$exe"
