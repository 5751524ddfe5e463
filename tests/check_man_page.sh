#!/bin/sh
# Renders the manual page as man would and fails on any warning, or if the
# page comes out without its name, messages and closing sections, or names
# another version than the project's (which the top entries of the Debian
# changelog and of NEWS must name too).
#   tests/check_man_page.sh GROFF PAGE VERSION CHANGELOG NEWS
set -eu
groff=$1
page=$2
version=$3
changelog=$4
news=$5
grep -q "^\.TH MORVANE 1 [0-9-]* \"MORVANE $version\"" "$page" || { echo "$page does not name version $version"; exit 1; }
head -n 1 "$changelog" | grep -q "^morvane ($version)" || { echo "$changelog does not begin with version $version"; exit 1; }
[ "$(grep -m 1 '^MORVANE [0-9]' "$news" | cut -d ' ' -f 2)" = "$version" ] || { echo "$news does not begin with version $version"; exit 1; }
warnings=$("$groff" -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
text=$("$groff" -man -Tascii -P-cbou "$page" 2>&1)
for expected in "morvane - convert" "EXIT STATUS" "Operation aborted." "AUTHORS" "BUGS" "COPYRIGHT"; do
  case $text in
    *"$expected"*) ;;
    *) echo "the rendered page lacks: $expected"; exit 1 ;;
  esac
done
