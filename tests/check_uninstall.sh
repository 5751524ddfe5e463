#!/bin/sh
# Installs a build and uninstalls it again, staged and not: the uninstall
# removes every file the install put in place, from where it put it, and
# after a staged install (DESTDIR) nothing under the real prefix.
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

# Staged: the real prefix holds a file of the program's name that is not
# the install's own.
prefix="$work/prefix"
mkdir -p "$prefix/bin"
echo "not the install's" >"$prefix/bin/morvane"
DESTDIR="$work/stage" "$cmake" --install "$build" --prefix "$prefix" >/dev/null
[ -f "$work/stage$prefix/bin/morvane" ] || fail "the staged install put no program in $work/stage$prefix/bin"
"$cmake" -DBUILD_DIR="$build" -P "$uninstall" >/dev/null
[ "$(cat "$prefix/bin/morvane")" = "not the install's" ] || fail "the uninstall after a staged install removed $prefix/bin/morvane"
left=$(find "$work/stage" -type f)
[ -z "$left" ] || fail "the uninstall left: $left"

# Straight into a prefix.
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[ -f "$prefix/bin/morvane" ] || fail "the install put no program in $prefix/bin"
"$cmake" -DBUILD_DIR="$build" -P "$uninstall" >/dev/null
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "the uninstall left: $left"
