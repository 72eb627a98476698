#!/usr/bin/env bash
# Lists that travel between the two builds, on the same files: a list saved
# by the Linux build is compared and restored by the Windows build, and one
# saved by the Windows build by the Linux build; once restored, both find
# every file the same, and a second restore of either changes nothing.
# Times carry nanoseconds on Linux and 100 ns on Windows; names are UTF-8.
#   tests/win/cli_travel.sh WINE zorvane-cli.exe LINUX-zorvane-cli
# Skipped (77) without the Linux program (ZORVANE_LINUX_CLI).
set -u
wine=$1 win=$2 linux=${3:-}
if [ -z "$linux" ] || ! [ -x "$linux" ]; then
  echo "cli_travel: skipped: no Linux zorvane-cli given (configure with -DZORVANE_LINUX_CLI=PATH)"
  exit 77
fi
: "${WINEPREFIX:?cli_travel: WINEPREFIX is not set}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "cli_travel: FAILED: $*"; exit 1; }
winpath() { echo "Z:${1//\//\\}"; }
onwin() { "$wine" "$win" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }
statuses() { cut -f4 | sort | uniq -c | tr -s ' ' | sed 's/^ //' | tr '\n' ';'; }

mkdir "$work/files"
for name in plain.txt "café.txt" odd.bin; do echo "$name" >"$work/files/$name"; done
touch -d '2021-03-04 05:06:06.123456789' "$work/files/plain.txt"
touch -d '2021-03-04 05:06:07.987654321' "$work/files/café.txt"
touch -d '1975-01-01 00:00:01.000000001' "$work/files/odd.bin"
files=$(winpath "$work/files")

# Saved on Linux, then everything moved.
"$linux" save "$work/files" -o "$work/linux.fa" -q || fail "Linux save"
touch -d '2023-01-01' "$work/files"/*
out=$(onwin restore "$(winpath "$work/linux.fa")" "$files") || fail "Windows restore of the Linux list: $out"
[ "$(statuses <<<"$out")" = "3 restored;" ] || fail "Windows restore of the Linux list said: $out"
out=$(onwin restore "$(winpath "$work/linux.fa")" "$files") || fail "Windows restore again: $out"
[ "$(statuses <<<"$out")" = "3 same;" ] || fail "a second Windows restore said: $out"
# Wine set 100 ns of each time; Linux's volume keeps the nanoseconds, so
# Linux restores them once, after which both say the same.
"$linux" restore "$work/linux.fa" "$work/files" -q || fail "Linux restore after Windows"
out=$("$linux" restore "$work/linux.fa" "$work/files") || fail "Linux restore again: $out"
[ "$(statuses <<<"$out")" = "3 same;" ] || fail "a second Linux restore said: $out"
out=$(onwin compare "$(winpath "$work/linux.fa")" "$files") || fail "Windows compare of the Linux list: $out"
[ "$(statuses <<<"$out")" = "3 same;" ] || fail "Windows compare of the Linux list said: $out"

# Saved on Windows (100 ns, UTF-8 names), compared and restored on Linux.
onwin save "$files" -o "$(winpath "$work/win.fa")" -q >/dev/null || fail "Windows save"
grep -q "^café\.txt," "$work/win.fa" || fail "the Windows list holds no UTF-8 name: $(cat "$work/win.fa")"
touch -d '2023-01-01' "$work/files"/*
out=$("$linux" restore "$work/win.fa" "$work/files") || fail "Linux restore of the Windows list: $out"
[ "$(statuses <<<"$out")" = "3 restored;" ] || fail "Linux restore of the Windows list said: $out"
for run in "$linux compare" "$linux restore"; do
  out=$($run "$work/win.fa" "$work/files") || fail "$run of the Windows list: $out"
  [ "$(statuses <<<"$out")" = "3 same;" ] || fail "$run of the Windows list said: $out"
done
for command in compare restore; do
  out=$(onwin "$command" "$(winpath "$work/win.fa")" "$files") || fail "Windows $command of its list: $out"
  [ "$(statuses <<<"$out")" = "3 same;" ] || fail "Windows $command of its own list said: $out"
done
echo "cli_travel: lists of either build settle on both"
