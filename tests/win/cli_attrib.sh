#!/usr/bin/env bash
# zorvane-cli.exe under Wine from end to end, the words set and read by
# Wine's own attrib: save a folder, change words (attrib) and times, compare
# (differs), restore, then attrib shows the saved words again, the times are
# back and compare finds nothing.
#   tests/win/cli_attrib.sh PATH/TO/wine64 PATH/TO/zorvane-cli.exe
# WINEPREFIX as the Windows tests set it (made by tests/win/wine_start.sh).
set -u
wine=$1
cli=$2
work=$(mktemp -d)
# One wineserver for all the starts below, rather than one each.
wineserver=$(dirname "$wine")/wineserver
command -v "$wineserver" >/dev/null || wineserver=wineserver
"$wineserver" -p </dev/null >/dev/null 2>&1
trap '"$wineserver" -k 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "cli_attrib: FAILED: $*"; failures=$((failures + 1)); }

winpath() { local p=${1//\//\\}; echo "Z:$p"; }
# Output through a file: the services the first start leaves running hold
# on to a pipe for as long as the wineserver lives.
run() {
  local code
  "$wine" "$@" </dev/null >"$work/output" 2>&1
  code=$?
  tr -d '\r' <"$work/output"
  return $code
}
cli() { run "$cli" "$@"; }
# Wine's attrib takes one letter a call: "attrib +r +h f" becomes two. The
# calls are gathered and made by one cmd (each start of Wine costs time).
pending=""
attrib() {
  local file=$1 l; shift
  for l in "$@"; do pending="$pending & attrib $l $(winpath "$file")"; done
}
attrib_now() { run cmd /c "${pending# & }" >/dev/null; pending=""; }
# What attrib shows for every file of the folder, one line each.
words() { run cmd /c attrib "$(winpath "$dir")\\*" | sort; }

dir=$work/files
list=$work/list.fa
mkdir -p "$dir"
for f in plain.txt ro.txt hidden.txt sys.bin all.dat; do echo "$f" >"$dir/$f"; done
attrib "$dir/ro.txt" +r
attrib "$dir/hidden.txt" +h
attrib "$dir/sys.bin" +s +h
attrib "$dir/all.dat" +r +h +s
attrib_now
touch -d '2004-06-15 13:45:30' "$dir"/*
saved_words=$(words)
saved_times=$(stat -c '%n %Y' "$dir"/* | sort)
if [ -z "$saved_words" ]; then fail "attrib showed nothing"; exit 1; fi

out=$(cli save "$(winpath "$dir")" -o "$(winpath "$list")"); code=$?
[ $code -eq 0 ] || fail "save: exit code $code: $out"
[ -s "$list" ] || fail "save wrote no list"

# Another program changes words and times.
attrib "$dir/ro.txt" -r
attrib "$dir/plain.txt" +r
attrib "$dir/hidden.txt" -h
attrib "$dir/sys.bin" -s
attrib "$dir/all.dat" -r
attrib_now
touch -d '2010-01-02 03:04:06' "$dir"/*
[ "$(words)" != "$saved_words" ] || fail "attrib shows no change"

out=$(cli compare "$(winpath "$list")" "$(winpath "$dir")"); code=$?
[ $code -eq 1 ] || fail "compare after the changes: exit code $code, 1 expected: $out"
[ "$(grep -c differs <<<"$out")" -eq 5 ] || fail "compare after the changes: 5 files differ expected: $out"

out=$(cli restore "$(winpath "$list")" "$(winpath "$dir")"); code=$?
[ $code -eq 0 ] || fail "restore: exit code $code: $out"

now_words=$(words)
[ "$now_words" = "$saved_words" ] || fail "attrib after restore:
$now_words
saved:
$saved_words"
now_times=$(stat -c '%n %Y' "$dir"/* | sort)
[ "$now_times" = "$saved_times" ] || fail "times after restore:
$now_times
saved:
$saved_times"
out=$(cli compare "$(winpath "$list")" "$(winpath "$dir")"); code=$?
[ $code -eq 0 ] || fail "compare after restore: exit code $code: $out"

if [ $failures -ne 0 ]; then exit 1; fi
echo "cli_attrib: save, attrib changes, compare, restore and attrib agree"
echo "$saved_words"
