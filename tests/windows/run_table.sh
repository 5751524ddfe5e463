#!/usr/bin/env bash
# Runs the end-to-end table against the Windows build under Wine.
#   tests/windows/run_table.sh COMMAND_TEST MORVANE_EXE
# COMMAND_TEST is the Linux build of the table (build/test/tests/command_test);
# new_file_faults.exe, built beside MORVANE_EXE, makes host calls fail;
# WINE may name the Wine loader (default /usr/lib/wine/wine64).
set -euo pipefail
command_test=$(realpath "$1")
exe=$(realpath "$2")
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver

export WINEDEBUG=-all
# Wine turns names between Windows' UTF-16 and the host's file names through
# the locale; without a UTF-8 one, é reaches the disk as "C)". C.UTF-8 is on
# every Debian system.
export LC_ALL=C.UTF-8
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

# Long paths, checked in Wine's file trace, and symbolic links at the name.
WINE=$wine "$(dirname "$0")/run_names.sh" "$exe"

# A close that fails ends in "Error writing" and leaves nothing of
# the program's own, and never removes another file that has taken the name;
# nor does a rename that fails, even where the file cannot be marked for
# deletion again. A file created at the name just before the rename stays
# as it is, and the run says the name exists.
faults=$(dirname "$exe")/new_file_faults.exe
error_writing=$(printf 'Error writing out.txt.  Operation aborted.\r\n')
fault_run() {
  local mode=$1 expected_out=$2 expected_files=$3 output=${4:-out.txt}
  local work out files
  work=$(mktemp -d)
  printf 'one\rtwo' > "$work/in.txt"
  out=$(cd "$work" && "$wine" "$faults" "$mode" in.txt "$output") || true
  files=$(cd "$work" && for f in *; do printf '%s=%s ' "$f" "$(od -An -tx1 < "$f" | tr -d ' \n')"; done)
  rm -rf "$work"
  if [ "$out" != "$expected_out" ] || [ "$files" != "$expected_files" ]; then
    echo "failing $mode: printed '$out', left $files"
    exit 1
  fi
}
input_bytes='in.txt=6f6e650d74776f '
other_file='out.txt=6f74686572 '
fault_run close "$error_writing" "$input_bytes"
fault_run close-replaced "$error_writing" "${input_bytes}${other_file}out.txt.moved=6f6e650d0d0a74776f "
fault_run rename-and-mark "$error_writing" "$input_bytes"
fault_run taken-at-rename "$(printf 'File out.txtalready exists!  Operation aborted.\r\n')" "${input_bytes}${other_file}"
# Where no folder can be made to try the name in, a name past the longest
# the volume reports still gets "Cannot create"; one the host refuses
# otherwise (Linux's 255 bytes) is found only at the rename, and then
# leaves nothing either.
long_a=$(head -c 256 /dev/zero | tr '\0' a)
long_e=$(head -c 128 /dev/zero | tr '\0' x | sed 's/x/é/g')
fault_run no-probe-folder "$(printf 'Cannot create %s.  Operation aborted.\r\n' "$long_a")" "$input_bytes" "$long_a"
fault_run no-probe-folder "$(printf 'Error writing %s.  Operation aborted.\r\n' "$long_e")" "$input_bytes" "$long_e"
echo "failing close and rename, a name taken at the rename, no folder for the name's trial: nothing of the program's left, nothing else removed"

# A run killed part way leaves nothing: the temporary file is marked for the
# host to delete, and goes when the killed process's handles are closed.
work=$(mktemp -d)
head -c $((192 << 20)) /dev/zero | tr '\0' '\r' > "$work/in.txt"
(cd "$work" && exec "$wine" "$exe" in.txt out.txt) &
run=$!
for _ in $(seq 1 2000); do
  compgen -G "$work/out.txt.morvane-*" >/dev/null && break
  sleep 0.01
done
seen=$(compgen -G "$work/out.txt.morvane-*" || true)
kill -9 "$run" 2>/dev/null || true
wait "$run" 2>/dev/null || true
left=x
for _ in $(seq 1 500); do
  left=$(cd "$work" && ls | grep -v '^in\.txt$' || true)
  [ -z "$left" ] && break
  sleep 0.02
done
rm -rf "$work"
if [ -z "$seen" ]; then
  echo "killed run: the temporary file never appeared"
  exit 1
fi
if [ -n "$left" ]; then
  echo "killed run: left $left"
  exit 1
fi
echo "killed run: nothing left"

# Another program at work while a run converts, as a Linux program does it,
# which no share mode stops: a file renamed over the temporary file, which
# Wine's rename (by the temporary name, not by the handle) then publishes, is
# moved off the name again to a fresh temporary name, never deleted, and the
# run says "Error writing"; a symbolic link whose target is missing made at
# the name, which Wine's rename would replace, stays, and the run says the
# name exists. Neither leaves anything of the program's own.
race_run() {
  local what=$1 expected_out=$2 expected_files=$3
  local work run out files
  work=$(mktemp -d)
  head -c $((192 << 20)) /dev/zero | tr '\0' '\r' > "$work/in.txt"
  (cd "$work" && exec "$wine" "$exe" in.txt out.txt > out.msg) &
  run=$!
  for _ in $(seq 1 2000); do
    compgen -G "$work/out.txt.morvane-*" >/dev/null && break
    sleep 0.01
  done
  case $what in
    renamed-over)
      printf theirs > "$work/theirs"
      mv "$work/theirs" "$(compgen -G "$work/out.txt.morvane-*")"
      ;;
    dangling-link) ln -s nowhere "$work/out.txt" ;;
  esac
  wait "$run" || true
  out=$(cat "$work/out.msg")
  files=$(cd "$work" && for f in *; do
    case $f in in.txt | out.msg) continue ;; esac
    if [ -L "$f" ]; then printf '%s->%s ' "$f" "$(readlink "$f")"; else printf '%s=%s ' "$f" "$(head -c 16 "$f")"; fi
  done | sed -E 's/\.morvane-[0-9a-f]{6}/.morvane-xxxxxx/g')
  rm -rf "$work"
  if [ "$out" != "$expected_out" ] || [ "$files" != "$expected_files" ]; then
    echo "$what during the run: printed '$out', left $files"
    exit 1
  fi
}
race_run renamed-over "$error_writing" 'out.txt.morvane-xxxxxx=theirs '
race_run dangling-link "$(printf 'File out.txtalready exists!  Operation aborted.\r\n')" 'out.txt->nowhere '
echo "a file renamed over the temporary one, a link made at the name: neither replaced, nothing of the program's left"
