#!/usr/bin/env bash
# The Windows build's handling of names under Wine, beyond the table:
#  - long paths: outputs whose full path is 240 to 262 characters (and 300)
#    convert, and Wine's file trace shows no name of 260 characters or more
#    handed to Windows other than in the long form (\\?\...), which stock
#    Windows needs there while Wine itself has no limit;
#  - names at the limits of a name's length, in characters and in the
#    host's bytes, and names no file can have, refused before the input is
#    read;
#  - symbolic links at the output name, dangling or not, count as taken.
#   tests/windows/run_names.sh MORVANE_EXE
# WINE names the Wine loader (default /usr/lib/wine/wine64); WINEPREFIX and
# the server are the caller's.
set -euo pipefail
exe=$(realpath "$1")
wine=${WINE:-/usr/lib/wine/wine64}
# Names pass through the locale under Wine (see windows/run_table.sh).
export LC_ALL=C.UTF-8
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'one\rtwo\nthree' > "$work/in.txt"
converted=$(printf 'one\r\r\ntwo\r\nthree' | od -An -tx1)

# Names of 260 characters or more in the trace, not in the long form, that
# went to a call the classic limit applies to. The NT form (\??\...) is what
# Windows makes of a name after its checks; GetFullPathNameW, which finds the
# full path of what was typed, has no such limit.
limited_calls='CreateFileW|GetFileAttributesW|DeleteFileW|FindFirstFileExW|CreateDirectoryW'
limited_calls+='|RtlDosPathNameToNtPathName_U_WithStatus'
unguarded_names() {
  grep -E ":($limited_calls) " "$1" | grep -o 'L"[^"]*"' | sed -e 's/^L"//' -e 's/"$//' -e 's/\\\\/\\/g' |
    awk 'length($0) >= 260 && substr($0, 1, 4) != "\\\\?\\" && substr($0, 1, 4) != "\\??\\" { print length($0) ": " $0 }'
}

# Wine shows the Unix root as drive Z:, so the full path of a Unix path is
# two characters longer.
for length in $(seq 240 262) 300; do
  name=out.txt
  room=$((length - 2 - ${#work} - 1 - ${#name}))
  dir=$work
  while [ "$room" -gt 0 ]; do
    chunk=$((room <= 101 ? room : (room - 101 >= 2 ? 101 : room - 2)))
    dir=$dir/$(head -c $((chunk - 1)) /dev/zero | tr '\0' 'd')
    room=$((room - chunk))
  done
  mkdir -p "$dir"
  full="Z:$(printf '%s/%s' "$dir" "$name" | tr '/' '\\')"
  [ ${#full} -eq "$length" ] || { fail "$length: made a path of ${#full}"; continue; }
  # Named from a short current folder: Windows keeps none of 259 or more.
  relative=${dir#"$work"/}/$name
  out=$(cd "$work" && WINEDEBUG=trace+file "$wine" "$exe" in.txt "$relative" 2>"$work/trace")
  left=$(cd "$dir" && ls -A)
  if [ -n "$out" ] || [ "$left" != "$name" ] || [ "$(od -An -tx1 < "$dir/$name")" != "$converted" ]; then
    fail "$length: printed '$out', left: $left"
  fi
  # The temporary name, 15 characters longer, must have been made (Wine's
  # trace cuts names of about 300 characters short, with "...).
  grep ':CreateFileW .* creation 1 ' "$work/trace" | grep -qE "$name\.morvane-|\"\.\.\. " ||
    fail "$length: the trace shows no temporary file"
  bad=$(unguarded_names "$work/trace")
  [ -z "$bad" ] || fail "$length: handed to Windows as typed: $(echo "$bad" | cut -c1-12 | tr '\n' ' ')"
  rm -rf "$work/d"* "$work/trace"
done

# Names at the limits of a name's length, in characters (UTF-16 units) and
# in the host's bytes (Linux's 255, é being two), and names that no file can
# have whose temporary name is the tag alone: each converts or gets "Cannot
# create", which comes before a byte is read, and leaves nothing of the
# program's own. Windows strips a name's trailing dots and blanks.
repeat() { head -c "$2" /dev/zero | tr '\0' x | sed "s/x/$1/g"; }
name_case() {
  local name=$1 expected=$2 made=${3:-$1}
  local out left
  out=$(cd "$work" && "$wine" "$exe" in.txt "$name") || true
  left=$(cd "$work" && ls -A | grep -vx in.txt || true)
  if [ "$expected" = converts ]; then
    [ -z "$out" ] && [ "$left" = "$made" ] && [ "$(od -An -tx1 < "$work/$made")" = "$converted" ] ||
      fail "${#name}-character name ${name:0:12}...${name: -3}: printed '$out', left: $(echo "$left" | cut -c1-20)"
  else
    [ "$out" = "$(printf 'Cannot create %s.  Operation aborted.\r\n' "$name")" ] && [ -z "$left" ] ||
      fail "${#name}-character name ${name:0:12}...${name: -3}: printed '$out', left: $(echo "$left" | cut -c1-20)"
  fi
  (cd "$work" && find . -mindepth 1 -maxdepth 1 ! -name in.txt -exec rm -rf {} +)
}
name_case "$(repeat a 240)" converts
name_case "$(repeat a 241)" converts
name_case "$(repeat a 255)" converts
name_case "$(repeat a 256)" cannot
name_case "$(repeat a 300)" cannot
name_case "$(repeat é 120)" converts
name_case "$(repeat é 121)" converts
name_case "$(repeat é 127)" converts
name_case "$(repeat é 128)" cannot
name_case "$(repeat b 244)|" cannot
name_case "$(repeat b 240)<" cannot
name_case "$(repeat é 121)|" cannot
name_case "a|b" cannot
name_case trail. converts trail
name_case "trail . ." converts trail

# A symbolic link at the output name is taken whether or not its target
# exists; nothing is made at the target, and the link stays as it was.
# In a folder of a short path and in one whose path is past the classic limit.
mkdir "$work/folder"
printf 'old' > "$work/old.txt"
deep=$(head -c 100 /dev/zero | tr '\0' 'd')
deep=links/$deep/$deep/$deep
for folder in links "$deep"; do
  for target in nowhere "$work/old.txt" "$work/folder" out.txt; do
    mkdir -p "$work/$folder"
    ln -s "$target" "$work/$folder/out.txt"
    out=$(cd "$work" && "$wine" "$exe" in.txt "$folder/out.txt") || true
    left=$(cd "$work/$folder" && ls -A)
    if [ "$out" != "$(printf 'File %s/out.txtalready exists!  Operation aborted.\r\n' "$folder")" ] ||
       [ "$left" != out.txt ] || [ "$(readlink "$work/$folder/out.txt")" != "$target" ] ||
       [ "$(cat "$work/old.txt")" != old ] || [ -n "$(ls -A "$work/folder")" ]; then
      fail "link to $target in a folder of ${#folder}: printed '$out', left: $left"
    fi
    rm -rf "$work/links"
  done
done

if [ "$failures" -gt 0 ]; then
  echo "names under Wine: $failures failures"
  exit 1
fi
echo "names under Wine: long paths and links held"
