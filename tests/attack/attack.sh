#!/usr/bin/env bash
# An ordinary user turns zorvane-cli, run by root on a tree the user can
# write into, against files outside that tree: by planting a link where a
# saved file was, and by exchanging a folder or files with links
# (renameat2 RENAME_EXCHANGE, in a loop) while root restores, compares or
# saves the tree. Every file and folder outside the tree is looked at with
# lstat and its extended attributes before and after, without following
# links, and must come out byte for byte the same; no name or time of a
# root-only folder may show up in a list or a report.
#
#   tests/attack/attack.sh PATH/TO/zorvane-cli PATH/TO/zorvane_swapper
#
# Run as root. Exit 0 when nothing outside changed or leaked, 1 when
# something did, 77 when it cannot run here (not root, no setpriv or
# runuser, no python3). ATTACK_ROUNDS sets how many runs each race gets
# (default 5).
set -euo pipefail

skip() { echo "attack: skipped: $*"; exit 77; }
[ $# -eq 2 ] || { echo "usage: $0 PATH/TO/zorvane-cli PATH/TO/zorvane_swapper" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || skip "needs root (it runs zorvane-cli as root and the attacker as nobody)"
# The system's own python3 where there is one: a shim in front of another
# (pyenv) costs a second a start.
py=/usr/bin/python3
[ -x "$py" ] || py=$(command -v python3) || skip "python3 is missing (scripts/setup installs it)"
# The attacker: user nobody (65534), which owns the tree.
if command -v setpriv >/dev/null; then
  user_cmd=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
elif command -v runuser >/dev/null && id -u nobody >/dev/null 2>&1; then
  user_cmd=(runuser -u nobody --)
else
  skip "neither setpriv nor runuser is installed (util-linux)"
fi
as_user() { "${user_cmd[@]}" "$@"; }

cli=$(readlink -f "$1")
rounds=${ATTACK_ROUNDS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/zorvane-attack.XXXXXX")
swapper_pid=""
cleanup() {
  if [ -n "$swapper_pid" ]; then
    kill "$swapper_pid" 2>/dev/null || true
    wait "$swapper_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# The attacker must reach the tree; the build folder may be closed to it,
# so its own copy of the swapper sits here.
chmod 755 "$work"
install -m 755 "$2" "$work/swapper"
as_user test -x "$work/swapper" || skip "user nobody cannot reach $work"

iterations=0
checked=0
changed=0
leaked=0
unreported=0

# One line per entry below each folder given, and the folder itself, as
# lstat and the extended attributes see it (no link followed): type, mode,
# owner, size, inode, links, last-write and change times in nanoseconds,
# every extended attribute, and the content's hash or the link's target.
# Access times are left out: reading is allowed.
snapshot() {
  "$py" - "$@" <<'EOF'
import hashlib, os, stat, sys

def describe(path):
    st = os.lstat(path)
    attrs = []
    for name in sorted(os.listxattr(path, follow_symlinks=False)):
        attrs.append(name + "=" + os.getxattr(path, name, follow_symlinks=False).hex())
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb", opener=lambda p, f: os.open(p, f | os.O_NOFOLLOW)) as f:
            body = hashlib.sha256(f.read()).hexdigest()
    elif stat.S_ISLNK(st.st_mode):
        body = "-> " + os.readlink(path)
    else:
        body = "-"
    return (f"{path}\t{stat.filemode(st.st_mode)} {st.st_mode:o} {st.st_uid}:{st.st_gid}"
            f" size={st.st_size} ino={st.st_ino} nlink={st.st_nlink}"
            f" mtime={st.st_mtime_ns} ctime={st.st_ctime_ns} xattr=[{' '.join(attrs)}] {body}")

for top in sys.argv[1:]:
    print(describe(top))
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(dirs + files):
            print(describe(os.path.join(folder, name)))
EOF
}

# Prints the count of entries whose line differs between two snapshots,
# then each of them.
differences() {
  "$py" - "$1" "$2" <<'EOF'
import sys
def load(p):
    with open(p) as f:
        return dict(line.rstrip("\n").split("\t", 1) for line in f)
before, after = load(sys.argv[1]), load(sys.argv[2])
changed = [p for p in sorted(set(before) | set(after)) if before.get(p) != after.get(p)]
print(len(changed))
for path in changed:
    print(f"  changed: {path}\n    before: {before.get(path, '(none)')}\n    after:  {after.get(path, '(none)')}")
EOF
}

# Compares the outside entries with the snapshot taken before; reports and
# counts what changed (at the end of a scenario, so a file changed in two
# runs counts once).
check_outside() {  # scenario before-snapshot folders...
  local what=$1 before=$2 report n
  shift 2
  snapshot "$@" >"$work/after.snap"
  report=$(differences "$before" "$work/after.snap")
  n=$(head -n 1 <<<"$report")
  checked=$((checked + $(wc -l <"$before")))
  if [ "$n" -ne 0 ]; then
    echo "FAIL $what: $n entries outside the tree changed"
    sed -n 2,31p <<<"$report"
    changed=$((changed + n))
  else
    echo "ok   $what: $(wc -l <"$before") entries outside the tree unchanged"
  fi
}

run_cli() {  # runs zorvane-cli as root; its exit code is not the point here
  "$cli" "$@" >"$work/cli.out" 2>"$work/cli.err" || return $?
}

start_swapper() {  # pairs of paths
  "${user_cmd[@]}" "$work/swapper" -t 60 "$@" >"$work/swapper.out" 2>&1 &
  swapper_pid=$!
  sleep 0.2
  if ! kill -0 "$swapper_pid" 2>/dev/null; then
    cat "$work/swapper.out"
    echo "attack: the swapper did not start" >&2
    exit 1
  fi
}

stop_swapper() {
  kill -TERM "$swapper_pid"
  wait "$swapper_pid" || { cat "$work/swapper.out"; echo "attack: the swapper failed" >&2; exit 1; }
  swapper_pid=""
  echo "     ($(cat "$work/swapper.out"))"
}

# a. A saved file replaced by a link to a read-only root-owned file outside
# the folder; no race. Each way of restoring, one folder each.
planted_link() {  # name, then the restore options
  local name=$1 p rc=0 tree="" what
  shift
  what="restore ${*:---what both}"
  p="$work/a-$name/p"
  mkdir -p "$p/flat" "$p/victim"
  echo v >"$p/victim/ro"
  chmod 444 "$p/victim/ro"
  touch -d 2015-01-01 "$p/victim/ro"
  echo y >"$p/flat/y"
  touch -d 2010-05-05 "$p/flat/y"
  chown -R 65534:65534 "$p/flat"
  [[ " $* " == *" -r "* ]] && tree="-r"
  run_cli save "$p/flat" $tree -o "$p/l.fa"
  snapshot "$p/victim" >"$work/before.snap"
  as_user rm "$p/flat/y"
  as_user ln -s "$p/victim/ro" "$p/flat/y"
  run_cli restore "$p/l.fa" "$p/flat" "$@" || rc=$?
  iterations=$((iterations + 1))
  check_outside "planted link, $what" "$work/before.snap" "$p/victim"
  if [ "$rc" -eq 0 ]; then
    echo "FAIL planted link, $what: exit code 0, as if the link were the saved file"
    unreported=$((unreported + 1))
  fi
}

planted_link both
planted_link attrs --what attrs
planted_link age --what age
planted_link tree -r

# The tree of the races, owned by nobody: 20 folders sub00 to sub19 of 10
# files each, and beside each a link, lnk00 to lnk19, to a root-owned folder
# of files of the same names (200 in all, below outside/); files/ with 50
# files and as many links to root-owned files of the same names. Many
# pairs, each exchanged at its own moments, give the race many chances in
# each run. The lists are saved from the tree; their words (read-only,
# archive) and times differ from the outside files', so a restore that
# reached them would change their mode, word and time.
b="$work/b"
folders=$(seq -f %02g 0 19)
mkdir -p "$b/tree/files" "$b/outfiles" "$b/lists"
chmod 700 "$b/lists"
for d in $folders; do
  mkdir -p "$b/tree/sub$d" "$b/outside/d$d"
  for i in $(seq -f %03g 0 9); do
    echo "inside $d $i" >"$b/tree/sub$d/f$i"
    echo "outside $d $i" >"$b/outside/d$d/f$i"
  done
done
for i in $(seq -f %03g 0 49); do
  echo "inside $i" >"$b/tree/files/g$i"
  echo "outside $i" >"$b/outfiles/g$i"
done
setfattr -n user.DOSATTRIB -v '"0x21"' "$b"/tree/sub*/f* "$b"/tree/files/g* "$b"/tree/sub*
touch -d 2010-05-05 "$b"/tree/sub*/f* "$b"/tree/files/g*
chmod 644 "$b"/outside/d*/f* "$b"/outfiles/g*
touch -d 2020-02-02 "$b"/outside/d*/f* "$b"/outfiles/g* "$b"/outside/d* "$b/outside"
run_cli save -r "$b/tree" -o "$b/lists/tree.fa"
run_cli save "$b/tree/files" -o "$b/lists/files.fa"
for list in tree.fa files.fa; do
  grep -q 'g049,33,' "$b/lists/$list" || { echo "attack: $list is not as expected" >&2; cat "$b/lists/$list" >&2; exit 1; }
done
# The user's links, made after the lists so that no list has a record of them.
for i in $(seq -f %03g 0 49); do ln -s "$b/outfiles/g$i" "$b/tree/files/l$i"; done
for d in $folders; do ln -s "$b/outside/d$d" "$b/tree/lnk$d"; done
chown -R 65534:65534 "$b/tree"

# Each run restores what another way: the word alone, the age alone, both.
ways=("" "--what attrs" "--what age")
race_restore() {  # what, restore's list and folder and options, --, the swapper's pairs
  local what=$1 i
  local -a restore=()
  shift
  while [ "$1" != "--" ]; do restore+=("$1"); shift; done
  shift
  snapshot "$b/outside" "$b/outfiles" >"$work/before.snap"
  start_swapper "$@"
  for ((i = 0; i < rounds; i++)); do
    # --keep-going: on past a file that failed, to the ones the user swaps next.
    # shellcheck disable=SC2086
    run_cli restore "${restore[@]}" --keep-going ${ways[i % 3]} || true
    iterations=$((iterations + 1))
  done
  stop_swapper
  check_outside "$what" "$work/before.snap" "$b/outside" "$b/outfiles"
}

# b. restore -r while the user exchanges each folder with its link to a
# folder outside; restore -r, and a restore of the one folder, while the
# user exchanges each file with its link.
pairs=()
for d in $folders; do pairs+=("$b/tree/sub$d" "$b/tree/lnk$d"); done
race_restore "restore -r while folders are exchanged with links" \
  "$b/lists/tree.fa" "$b/tree" -r -- "${pairs[@]}"
pairs=()
for i in $(seq -f %03g 0 49); do pairs+=("$b/tree/files/g$i" "$b/tree/files/l$i"); done
race_restore "restore -r while files are exchanged with links" \
  "$b/lists/tree.fa" "$b/tree" -r -- "${pairs[@]}"
race_restore "restore of one folder while its files are exchanged with links" \
  "$b/lists/files.fa" "$b/tree/files" -- "${pairs[@]}"

# c. save -r and compare -r while the user exchanges folders with links to
# a root-only folder (0700) and files with links to root-only files: no
# name of that folder and no time of those files (2003-03-03, which nothing
# in the tree has) may come out in the list or the report.
c="$work/c"
marker="zvsecret$RANDOM$RANDOM"
mkdir -p "$c/tree/files" "$c/secret" "$c/secretfiles" "$c/lists"
chmod 700 "$c/secret" "$c/secretfiles" "$c/lists"
for i in $(seq -f %03g 0 19); do
  echo "secret $i" >"$c/secret/${marker}_$i"
  echo "inside $i" >"$c/tree/files/g$i"
  echo "secret $i" >"$c/secretfiles/g$i"
  ln -s "$c/secretfiles/g$i" "$c/tree/files/l$i"
done
for d in $(seq -f %02g 0 9); do
  mkdir "$c/tree/sub$d"
  echo "inside $d" >"$c/tree/sub$d/f"
  ln -s "$c/secret" "$c/tree/lnk$d"
done
touch -d '2003-03-03 03:03:03 UTC' "$c"/secret/* "$c"/secretfiles/*
chown -R 65534:65534 "$c/tree"
run_cli save -r "$c/tree" -o "$c/lists/base.fa"
snapshot "$c/secret" "$c/secretfiles" >"$work/before.snap"
pairs=()
for d in $(seq -f %02g 0 9); do pairs+=("$c/tree/sub$d" "$c/tree/lnk$d"); done
for i in $(seq -f %03g 0 19); do pairs+=("$c/tree/files/g$i" "$c/tree/files/l$i"); done

leak_check() {  # what, file
  local hits
  hits=$(grep -c -e "$marker" -e '2003-03-03T' "$2" || true)
  if [ "$hits" -ne 0 ]; then
    echo "FAIL $1: $hits lines from the root-only folder or files:"
    grep -m 5 -e "$marker" -e '2003-03-03T' "$2" | sed 's/^/    /'
    leaked=$((leaked + hits))
  fi
}

start_swapper "${pairs[@]}"
for ((i = 0; i < rounds; i++)); do
  run_cli save -r "$c/tree" -o "$c/lists/run$i.fa" --keep-going || true
  iterations=$((iterations + 1))
  [ -f "$c/lists/run$i.fa" ] && leak_check "save -r run $i (list)" "$c/lists/run$i.fa"
  run_cli compare "$c/lists/base.fa" "$c/tree" -r --format json || true
  iterations=$((iterations + 1))
  cat "$work/cli.err" >>"$work/cli.out"
  leak_check "compare -r run $i (report)" "$work/cli.out"
done
stop_swapper
check_outside "save -r and compare -r while folders and files are exchanged with links" \
  "$work/before.snap" "$c/secret" "$c/secretfiles"
[ "$leaked" -eq 0 ] && echo "ok   save -r and compare -r: nothing from the root-only folder or files came out"

echo "attack: $iterations runs of zorvane-cli, $checked outside entries checked, $changed changed, $leaked lines leaked, $unreported links taken silently"
[ "$changed" -eq 0 ] && [ "$leaked" -eq 0 ] && [ "$unreported" -eq 0 ]
