#!/bin/sh
# Installs a build and uninstalls it again, staged and not: the uninstall
# removes every file the install put in place, from where it put it, and
# after a staged install (DESTDIR) nothing under the real prefix. Of the
# folders, the program's own (share/doc/morvane and what is inside) go once
# empty, and one that holds a file of someone else's stays with that file;
# shared folders (bin) stay.
#   tests/check_uninstall.sh CMAKE BUILD_DIR UNINSTALL_SCRIPT
set -eu
cmake=$1
build=$2
uninstall=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*"
  exit 1
}
# What is left under a folder, files and folders, one a line, sorted.
left_under() {
  (cd "$1" && find . -mindepth 1 | sort)
}

# Staged: the real prefix holds a file of the program's name that is not
# the install's own.
prefix="$work/prefix"
mkdir -p "$prefix/bin"
echo "not the install's" >"$prefix/bin/morvane"
DESTDIR="$work/stage" "$cmake" --install "$build" --prefix "$prefix" >/dev/null
[ -f "$work/stage$prefix/bin/morvane" ] || fail "the staged install put no program in $work/stage$prefix/bin"
[ -f "$work/stage$prefix/share/doc/morvane/docs/dos.md" ] || fail "the staged install put no docs/ in $work/stage$prefix/share/doc/morvane"
"$cmake" -DBUILD_DIR="$build" -P "$uninstall" >/dev/null
[ "$(cat "$prefix/bin/morvane")" = "not the install's" ] || fail "the uninstall after a staged install removed $prefix/bin/morvane"
[ -d "$work/stage$prefix/bin" ] || fail "the uninstall removed the shared folder $work/stage$prefix/bin"
left=$(find "$work/stage" -type f)
[ -z "$left" ] || fail "the uninstall left: $left"
left=$(find "$work/stage" -path '*/doc/morvane*')
[ -z "$left" ] || fail "the uninstall left the folders: $left"

# Straight into a prefix, then once more with a file of someone else's in
# the program's docs/ folder.
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[ -f "$prefix/bin/morvane" ] || fail "the install put no program in $prefix/bin"
"$cmake" -DBUILD_DIR="$build" -P "$uninstall" >/dev/null
left=$(left_under "$prefix")
shared=$(printf '%s\n' ./bin ./share ./share/doc ./share/man ./share/man/man1)
[ "$left" = "$shared" ] || fail "the uninstall left, where only the shared folders should be left:
$left"

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
echo "mine" >"$prefix/share/doc/morvane/docs/notes.txt"
"$cmake" -DBUILD_DIR="$build" -P "$uninstall" >/dev/null
left=$(left_under "$prefix")
kept=$(printf '%s\n' "$shared" ./share/doc/morvane ./share/doc/morvane/docs ./share/doc/morvane/docs/notes.txt | sort)
[ "$left" = "$kept" ] || fail "the uninstall left, where the shared folders and the other file's should be left:
$left"
