#!/bin/sh
# Renders the manual page as man would and fails on any warning, or if the
# page comes out without its name and messages.
#   tests/check_man_page.sh GROFF PAGE
set -eu
groff=$1
page=$2
warnings=$("$groff" -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
text=$("$groff" -man -Tascii -P-cbou "$page" 2>&1)
for expected in "morvane - convert" "EXIT STATUS" "Operation aborted."; do
  case $text in
    *"$expected"*) ;;
    *) echo "the rendered page lacks: $expected"; exit 1 ;;
  esac
done
