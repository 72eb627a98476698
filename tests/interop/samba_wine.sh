#!/usr/bin/env bash
# The attribute word as a real smbd and Wine see it, both ways: words set by
# Zorvane are read with `smbclient allinfo` and `wine cmd /c attrib`, words
# set by them are read by Zorvane. Starts its own smbd on 127.0.0.1 and a
# free port, with a share and all of Samba's state in a temporary folder,
# and stops it by its process id at the end, also on failure.
#
#   tests/interop/samba_wine.sh PATH/TO/zorvane_attrtool [--table]
#
# Exit 0 when every check passed, 1 on a failure, 77 when smbd cannot be
# run here (missing, or not root). Wine is optional: without it that part
# says so and is skipped. --table prints what each side saw.
set -uo pipefail

tool=$(readlink -f "$1")
table=0
[ "${2:-}" = "--table" ] && table=1

skip() { echo "interop: skipped: $*"; exit 77; }
for p in smbd smbclient smbpasswd; do
  command -v "$p" >/dev/null || skip "$p is not installed (scripts/setup installs samba and smbclient)"
done
[ "$(id -u)" -eq 0 ] || skip "smbd needs root to serve the share"

work=$(mktemp -d /tmp/zorvane-interop.XXXXXX)
smbd_pid=""
wine_started=0
cleanup() {
  if [ -n "$smbd_pid" ]; then
    kill "$smbd_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$smbd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$smbd_pid" 2>/dev/null
  fi
  if [ "$wine_started" -eq 1 ]; then WINEPREFIX="$work/wine" wineserver -k 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
rows=()
check() {  # what, expected, got
  if [ "$2" = "$3" ]; then
    rows+=("$1|$3|ok")
  else
    rows+=("$1|$3|FAILED, expected $2")
    echo "interop: FAILED: $1: expected $2, got $3"
    failures=$((failures + 1))
  fi
}

# --- smbd -------------------------------------------------------------------
share="$work/share"
mkdir -p "$share" "$work"/{private,lock,state,cache,pid,ncalrpc,log}
conf="$work/smb.conf"
write_conf() {
  cat >"$conf" <<CONF
[global]
  server role = standalone server
  smb ports = $port
  interfaces = 127.0.0.1
  bind interfaces only = yes
  private dir = $work/private
  lock directory = $work/lock
  state directory = $work/state
  cache directory = $work/cache
  pid directory = $work/pid
  ncalrpc dir = $work/ncalrpc
  log file = $work/log/log.%m
  passdb backend = tdbsam:$work/private/passdb.tdb
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
  map to guest = never
  server min protocol = SMB2
  store dos attributes = yes
[share]
  path = $share
  read only = no
CONF
}
smb() { smbclient -s "$conf" -p "$port" -U root%zorvane //127.0.0.1/share -c "$1" 2>&1; }

# A port nothing listens on; should another program take it first, smbd
# stops and the next one is tried.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
started=0
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  port_free "$port" || continue
  write_conf
  if [ "$attempt" -eq 1 ] || [ ! -s "$work/private/passdb.tdb" ]; then
    # The test user is root, known only to this private password database.
    printf 'zorvane\nzorvane\n' | smbpasswd -c "$conf" -s -a root >/dev/null ||
      { echo "interop: smbpasswd failed"; exit 1; }
  fi
  # In a session of its own: smbd signals its whole process group when it
  # stops, which must not reach the caller.
  setsid smbd -s "$conf" -F --no-process-group --debug-stdout -d 0 >"$work/log/smbd.out" 2>&1 &
  smbd_pid=$!
  for _ in $(seq 100); do
    if smb 'ls' >/dev/null; then started=1; break; fi
    kill -0 "$smbd_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$started" -eq 1 ] && break
  kill "$smbd_pid" 2>/dev/null; wait "$smbd_pid" 2>/dev/null; smbd_pid=""
done
if [ "$started" -ne 1 ]; then
  echo "interop: smbd did not start:"
  cat "$work/log/smbd.out"
  exit 1
fi

# The word smbclient's allinfo shows, as 0x and lower-case hex digits.
smb_word() { smb "allinfo \"$1\"" | sed -n 's/^attributes: .*(\([0-9a-fA-F]*\))$/0x\1/p' | tr 'A-F' 'a-f'; }
smb_created() { smb "allinfo \"$1\"" | sed -n 's/^create_time: *//p'; }
z_get() { "$tool" get "$1" 2>&1; }

echo x >"$work/local.txt"

# Zorvane sets, Samba reads: every word comes through as it was set, but
# for bits Samba does not show (0x2000, not content indexed).
while read -r w samba_sees; do
  f="z$w.txt"
  echo x >"$share/$f"
  "$tool" set "$w" "$share/$f" || failures=$((failures + 1))
  check "Zorvane sets $w, smbclient allinfo" "$samba_sees" "$(smb_word "$f")"
  check "Zorvane sets $w, Zorvane reads" "$w" "$(z_get "$share/$f")"
done <<'WORDS'
0x20 0x20
0x21 0x21
0x22 0x22
0x24 0x24
0x26 0x26
0x27 0x27
0x80 0x80
0x1 0x1
0x2000 0x80
0x2020 0x20
0x2021 0x21
WORDS
# Samba drops what it does not show when it rewrites the word.
smb 'setmode "z0x2020.txt" +h' >/dev/null
check "Zorvane sets 0x2020, smbclient setmode +h, Zorvane reads" 0x22 "$(z_get "$share/z0x2020.txt")"
# Samba clears read-only in the word only: the write bits Zorvane removed
# stay off, so the file stays read-only for Zorvane (and for SMB writes).
smb 'setmode "z0x2021.txt" -r' >/dev/null
check "Zorvane sets 0x2021, smbclient setmode -r, smbclient allinfo" 0x20 "$(smb_word z0x2021.txt)"
check "Zorvane sets 0x2021, smbclient setmode -r, Zorvane reads" 0x21 "$(z_get "$share/z0x2021.txt")"
# A name beginning with "." reads hidden on both sides, whatever is stored.
echo x >"$share/.zdot"
"$tool" set 0x20 "$share/.zdot"
check "Zorvane sets 0x20 on .zdot, smbclient allinfo" 0x22 "$(smb_word .zdot)"
check "Zorvane sets 0x20 on .zdot, Zorvane reads" 0x22 "$(z_get "$share/.zdot")"

# A restore puts a word the file reads as with nothing stored (archive,
# hidden for a dot name) back by removing the stored word: Samba then shows
# the file as it shows one that never had a word (with its defaults 0x80,
# hidden for a dot name: it takes neither archive nor read-only from the
# mode), and Zorvane reads the word restored. A read-only word stays
# stored, so that Samba still shows read-only.
while read -r f mode before w stored samba_sees; do
  echo x >"$share/$f"
  echo x >"$share/$f-p"
  chmod "$mode" "$share/$f-p"
  "$tool" set "$before" "$share/$f"
  "$tool" restore "$w" "$share/$f" || failures=$((failures + 1))
  check "Zorvane restores $w over $before on $f, stored" "$stored" \
    "$(getfattr --only-values -n user.DOSATTRIB "$share/$f" 2>/dev/null || echo none)"
  check "Zorvane restores $w over $before on $f, Zorvane reads" "$w" "$(z_get "$share/$f")"
  check "Zorvane restores $w over $before on $f, smbclient allinfo" "$samba_sees" "$(smb_word "$f")"
  if [ "$stored" = none ]; then
    check "Zorvane restores $w over $before on $f, as a file that never had a word" \
      "$(smb_word "$f-p")" "$(smb_word "$f")"
  fi
done <<'WORDS'
r0x20.txt 644 0x22 0x20 none 0x80
r0x21.txt 444 0x22 0x21 0x21 0x21
r0x20ro.txt 644 0x21 0x20 none 0x80
.rdot 644 0x27 0x22 none 0x2
WORDS

# Samba sets, Zorvane reads.
while read -r w modes; do
  f="s$w.txt"
  smb "put \"$work/local.txt\" \"$f\"" >/dev/null
  for m in $modes; do smb "setmode \"$f\" $m" >/dev/null; done
  check "smbclient setmode $modes, smbclient allinfo" "$w" "$(smb_word "$f")"
  check "smbclient setmode $modes, Zorvane reads" "$w" "$(z_get "$share/$f")"
done <<'WORDS'
0x20 +a
0x21 +r
0x22 +h
0x24 +s
0x26 +hs
0x27 +hsr
0x80 -a
0x1 +r -a
WORDS
smb 'put "'"$work"'/local.txt" ".sdot"' >/dev/null
check "smbclient put .sdot, smbclient allinfo" 0x22 "$(smb_word .sdot)"
check "smbclient put .sdot, Zorvane reads" 0x22 "$(z_get "$share/.sdot")"

# Samba's binary form keeps the creation time through Zorvane's changes.
smb 'put "'"$work"'/local.txt" created.txt; utimes created.txt "2020:03:04-05:06:07" -1 -1 -1' >/dev/null
before=$(smb_created created.txt)
"$tool" set 0x21 "$share/created.txt"
check "creation time set over SMB, Zorvane sets 0x21" "$before" "$(smb_created created.txt)"
check "creation time set over SMB, Zorvane sets 0x21, allinfo" 0x21 "$(smb_word created.txt)"
"$tool" set 0x2 "$share/created.txt"
check "creation time set over SMB, Zorvane sets 0x2" "$before" "$(smb_created created.txt)"
check "creation time set over SMB, Zorvane sets 0x2, allinfo" 0x2 "$(smb_word created.txt)"
case "$before" in *2020*) ;; *) check "creation time taken by smbd" "2020" "$before" ;; esac

# --- Wine -------------------------------------------------------------------
# Debian's wine package puts "wine" in PATH; wine64 alone installs the
# loader under /usr/lib/wine.
if ! command -v wine >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
  wine() { /usr/lib/wine/wine64 "$@"; }
  wineserver() { /usr/lib/wine/wineserver "$@"; }
fi
if ! command -v wine >/dev/null; then
  echo "interop: wine is not installed: the Wine part is skipped"
else
  export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  wine_started=1
  wdir="$work/w"
  mkdir -p "$wdir"
  winpath() { echo "Z:${1//\//\\}"; }
  # The letters Wine's attrib shows, as a word.
  wine_words() {  # prints "name word" for every file of the folder
    wine cmd /c attrib "$(winpath "$wdir")\\*" </dev/null 2>/dev/null | tr -d '\r' |
      while IFS= read -r line; do
        flags=${line%%Z:*}
        name=${line##*\\}
        word=0
        case "$flags" in *R*) word=$((word | 1)) ;; esac
        case "$flags" in *H*) word=$((word | 2)) ;; esac
        case "$flags" in *S*) word=$((word | 4)) ;; esac
        case "$flags" in *A*) word=$((word | 32)) ;; esac
        [ "$word" -eq 0 ] && word=128
        printf '%s 0x%x\n' "$name" "$word"
      done
  }
  # Zorvane sets, Wine reads.
  for w in 0x20 0x21 0x22 0x24 0x26 0x27; do
    echo x >"$wdir/z$w"
    "$tool" set "$w" "$wdir/z$w"
  done
  # Wine sets (its attrib takes one letter per call), Zorvane reads.
  cmds=""
  while read -r w letters; do
    echo x >"$wdir/w$w"
    for l in $letters; do cmds="$cmds & attrib $l $(winpath "$wdir/w$w")"; done
  done <<'WORDS'
0x20 +a
0x21 +r
0x22 +h
0x24 +s
0x26 +h +s
0x27 +h +s +r
WORDS
  wine cmd /c "${cmds# & }" </dev/null >/dev/null 2>&1
  seen=$(wine_words)
  if [ -z "$seen" ]; then
    echo "interop: FAILED: wine cmd /c attrib showed nothing"
    failures=$((failures + 1))
  fi
  wine_word() { echo "$seen" | awk -v n="$1" '$1 == n { print $2 }'; }
  # Wine always reports archive, so a word without it shows with it.
  for w in 0x20 0x21 0x22 0x24 0x26 0x27; do
    check "Zorvane sets $w, wine attrib" "$w" "$(wine_word "z$w")"
  done
  # Wine keeps only hidden and system in the word (without archive) and
  # read-only in the mode alone.
  while read -r w wine_sees zorvane_reads; do
    check "wine attrib sets $w, wine attrib" "$wine_sees" "$(wine_word "w$w")"
    check "wine attrib sets $w, Zorvane reads" "$zorvane_reads" "$(z_get "$wdir/w$w")"
  done <<'WORDS'
0x20 0x20 0x20
0x21 0x21 0x21
0x22 0x22 0x2
0x24 0x24 0x4
0x26 0x26 0x6
0x27 0x27 0x7
WORDS
fi

if [ "$table" -eq 1 ]; then
  printf '| %s | %s | %s |\n' "Case" "Seen" "Result"
  printf '| --- | --- | --- |\n'
  for r in "${rows[@]}"; do IFS='|' read -r a b c <<<"$r"; printf '| %s | %s | %s |\n' "$a" "$b" "$c"; done
fi
if [ "$failures" -ne 0 ]; then
  echo "interop: $failures check(s) failed"
  exit 1
fi
echo "interop: ${#rows[@]} checks passed"
