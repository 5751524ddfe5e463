#!/usr/bin/env bash
# The Quick start's conversion as README gives it, in a scratch folder: the
# sample converted into notes-dos.txt without a word and with the bytes the
# rules give, then a second run refused because the file exists.
#   tests/check_quick_start.sh MORVANE
set -euo pipefail
program=$(realpath "$1")
sample=$(realpath "$(dirname "$0")/../examples/mac-notes.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/examples"
cp "$sample" "$work/examples/"
cd "$work"
"$program" examples/mac-notes.txt notes-dos.txt >first
"$program" examples/mac-notes.txt notes-dos.txt >second
python3 - <<'PY'
import re
read = lambda name: open(name, "rb").read()
rules = lambda m: b"\r\r\n" if m.group() == b"\r" else b"\r\n"
assert read("first") == b"", "the conversion printed %r" % read("first")
assert read("notes-dos.txt") == re.sub(rb"[\r\n]", rules, read("examples/mac-notes.txt")), \
    "notes-dos.txt is not the sample converted"
assert read("second") == b"File notes-dos.txtalready exists!  Operation aborted.\n", \
    "the second run printed %r" % read("second")
PY
echo "Quick start: the sample converted, the second run refused"
