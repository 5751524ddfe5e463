#!/usr/bin/env bash
# Checks the packages as a user gets them: installs the .deb with dpkg,
# runs the installed command once on the shipped sample, looks for its
# manual page, copyright file, NEWS and the pages of docs/, checks that it
# needs only the C library, and removes the package again; then
# checks that the Windows .zip holds the program, the licence and a README of
# its own, in DOS text form.
#   sudo tests/check_packages.sh DEB ZIP
# It must run as root (dpkg -i), and refuses to run where a morvane package
# is installed already, so that it never removes one it did not install.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "check_packages.sh installs the .deb with dpkg and must run as root: sudo $0 $*" >&2
  exit 2
fi
if dpkg-query -W -f '${Status}' morvane 2>/dev/null | grep -q 'install ok installed'; then
  echo "check_packages.sh: a morvane package is installed already; remove it first (sudo dpkg -r morvane)" >&2
  exit 2
fi
deb=$(realpath "$1")
zip=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)

dpkg -i "$deb"
trap 'dpkg -r morvane >/dev/null' EXIT

work=$(mktemp -d)
cp "$root/examples/mac-notes.txt" "$work/in.txt"
(cd "$work" && /usr/bin/morvane in.txt out.txt > messages.txt)
[ ! -s "$work/messages.txt" ] || { echo "the installed command printed:"; cat "$work/messages.txt"; exit 1; }
perl -0777 -pe 's/\r/\r\r\n/g' "$work/in.txt" > "$work/expected.txt"
cmp "$work/out.txt" "$work/expected.txt"
[ "$(/usr/bin/morvane '/?' | sed -n 3p)" = "MORVANE Copyright (C) 2026 the MORVANE developers" ]
[ -f /usr/share/man/man1/morvane.1.gz ]
grep -q '^License: Expat' /usr/share/doc/morvane/copyright
[ -f /usr/share/doc/morvane/NEWS.gz ]
# README's links into docs/ lead somewhere.
for page in building windows dos all-or-nothing performance layout; do
  ls /usr/share/doc/morvane/docs/$page.md* >/dev/null || { echo "the package lacks docs/$page.md"; exit 1; }
done
# The C library alone: loading the shared C++ runtime would cost a small
# file's run more than the conversion.
needed=$(objdump -p /usr/bin/morvane | awk '$1 == "NEEDED" { print $2 }')
[ "$needed" = "libc.so.6" ] || { echo "the installed command needs more than the C library:" $needed; exit 1; }
rm -rf "$work"

listing=$(cmake -E tar tf "$zip")
for name in morvane.exe README.txt LICENSE.txt; do
  grep -q "/$name\$" <<<"$listing" || { echo "$zip lacks $name"; exit 1; }
done
unpacked=$(mktemp -d)
(cd "$unpacked" && cmake -E tar xf "$zip")
readme=$(find "$unpacked" -name README.txt)
[ "$(head -n 1 "$readme")" = $'MORVANE for Windows\r' ] || { echo "the zip's README.txt is not the Windows one"; exit 1; }
if grep -q $'[^\r]$\|^$' "$readme"; then
  echo "the zip's README.txt has a line that does not end in CR LF"
  exit 1
fi
rm -rf "$unpacked"
echo "packages ok"
