#!/usr/bin/env bash
# Starts Wine once in the prefix the Windows tests use (WINEPREFIX), making
# the prefix on the first run, and checks that a Windows program runs and
# answers. Fails with the reason when Wine is missing or cannot start, so
# that the Windows tests never pass by not running.
#   tests/win/wine_start.sh PATH/TO/wine64
set -u
wine=${1:-}
if [ -z "$wine" ] || ! [ -x "$wine" ]; then
  echo "wine_start: FAILED: Wine was not found when the build was configured (wine64, see scripts/setup);"
  echo "wine_start: the Windows tests cannot run without it."
  exit 1
fi
: "${WINEPREFIX:?wine_start: WINEPREFIX is not set}"
mkdir -p "$WINEPREFIX"
started=$(date +%s)
output=$(mktemp)
"$wine" cmd /c echo zorvane-wine-ok </dev/null >"$output" 2>&1
code=$?
answer=$(tr -d '\r' <"$output")
rm -f "$output"
if [ $code -ne 0 ] || ! grep -qx 'zorvane-wine-ok' <<<"$answer"; then
  echo "wine_start: FAILED: Wine could not run cmd.exe in $WINEPREFIX (exit code $code). It said:"
  echo "$answer" | tail -20
  exit 1
fi
echo "wine_start: Wine runs ($("$wine" --version 2>/dev/null)), prefix $WINEPREFIX ready in $(( $(date +%s) - started )) s"
