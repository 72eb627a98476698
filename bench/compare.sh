#!/usr/bin/env bash
# Zorvane side by side with the tools its users know, on folders this script
# makes itself (empty files with realistic names, one in five with a stored
# attribute word), page cache warm, runs interleaved, medians reported:
#
#   listing into the "Save" page          vs  LC_ALL=C ls -l
#   listing + saving every file            vs  mtree -c -k type,mode,time
#   "Restore" listing + opening the list   vs  metastore -c -m
#   "Age only" on every file (Process)     vs  rsync -rt --existing --size-only -X from a copy
#   zorvane-cli restore --what age, whole  vs  the same rsync, whole
#   the window's "Age only", whole         vs  the same rsync, whole
#     (start, listing, opening the list, Process, end)
#     (--size-only: rsync sets the times and copies nothing; -X: it keeps
#     the stored words. Every file's time is checked against the copy's
#     after each side's run.)
#   system calls per file (strace -f), and peak memory of a listing vs ls -l
#   the longest stretch without an event-loop turn in each of the window's
#   commands (listing, saving, opening the list, the restore with its new
#   listing; the worst of the runs), against the 300 ms the window may freeze
#
# With --tree, zorvane-cli -r on a generated tree (whole commands, caches
# warm, runs interleaved, medians):
#
#   save -r                               vs  mtree -c -k type,mode,time, metastore -s
#   compare -r                            vs  metastore -c -m
#   restore -r --what age of 30 % files   vs  metastore -a -m, rsync -rt --existing --size-only -X
#   system calls per file and peak memory of each
#   (also on a second, larger tree with --tree-big)
#
# The window's figures are its own steps (click to repaint) as the
# bench_gui_commands program reports them; the tools' are whole processes.
#
# usage: bench/compare.sh [--sizes "10000 100000"] [--runs 5] [--calls-up-to N] [--build DIR] [--work DIR]
#                         [--tree FILES:FOLDERS] [--tree-big FILES:FOLDERS] [--tree-only]
#   --sizes  file counts to measure (1000000 where the disk allows: about
#            1 GB of inodes and list files)
#   --calls-up-to  count system calls only on folders of at most N files
#            (default 100000: tracing a million files takes many minutes,
#            and the calls per file do not change with the size)
#   --build  a build folder with the benchmarks (built here if missing)
#   --work   where the folders are made (removed at the end)
#   --tree   also measure the tree commands on FILES files in FOLDERS folders
#            (100000:1000 is the usual size); --tree-big adds peak memory of
#            save -r against mtree -c on a larger one (1000000:10000);
#            --tree-only leaves out the per-folder measurements
set -euo pipefail
cd "$(dirname "$0")/.."

sizes="10000 100000"
runs=5
calls_up_to=100000
build=build/bench
work=""
tree=""
tree_big=""
tree_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --calls-up-to) calls_up_to="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --tree) tree="$2"; shift 2 ;;
    --tree-big) tree_big="$2"; shift 2 ;;
    --tree-only) tree_only=1; shift ;;
    -h|--help) sed -n '2,45p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

for tool in mtree metastore rsync strace /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup installs it)" >&2; exit 2; }
done

targets="zorvane-cli"
[ "$tree_only" = 1 ] || targets="$targets bench_gui_commands"
for target in $targets; do
  if [ ! -x "$build/$target" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVANE_BENCH=ON >/dev/null
    cmake --build "$build" --target $targets
    break
  fi
done
cli=$(realpath "$build/zorvane-cli")
prog=$(realpath -m "$build/bench_gui_commands")
export QT_QPA_PLATFORM=offscreen

if [ -z "$work" ]; then work=$(mktemp -d "${TMPDIR:-/tmp}/zorvane-compare.XXXXXX"); else mkdir -p "$work"; fi
work=$(realpath "$work")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

# Empty files with names of mixed case, words and numbers; every fifth
# holds a stored word, as Samba leaves them (hidden or system: never
# read-only, at which "Age only" stops by design).
make_folder() {
  python3 - "$1" "$2" <<'EOF'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder, exist_ok=True)
words = ["report", "Photo", "invoice", "Notes", "draft", "Summary", "data", "IMG", "backup", "Letter", "co-op", "Plan"]
exts = [".txt", ".jpg", ".PDF", ".doc", "", ".tar.gz"]
rnd = random.Random(42)
for i in range(count):
    name = "%s %d_%d%s" % (rnd.choice(words), rnd.randrange(100000), i, rnd.choice(exts))
    path = os.path.join(folder, name)
    os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
    t = 1_100_000_000 + rnd.randrange(400_000_000)
    os.utime(path, (t, t))
    if i % 5 == 0:
        os.setxattr(path, "user.DOSATTRIB", b"0x24" if i % 10 == 0 else b"0x22")
EOF
}

# Every file's last-write time moved, so that restoring ages has work to do.
touch_all() { find "$1" -maxdepth 1 -type f -exec touch -m -d '2025-01-02 03:04:05' {} +; }

# How many files of the folder have another last-write time (to the
# nanosecond) than their copy: 0 after a restore that did its work.
time_mismatches() {
  python3 - "$1" "$2" <<'EOF'
import os, sys
folder, copy = sys.argv[1], sys.argv[2]
print(sum(1 for n in os.listdir(copy)
          if os.stat(os.path.join(folder, n)).st_mtime_ns != os.stat(os.path.join(copy, n)).st_mtime_ns))
EOF
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR == 0) print "nan"; else if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# Wall time of one whole command, in milliseconds.
wall_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f\n", (b - a) / 1e6}'
}

# The value of key=... in the program's output.
field() { sed -n "s/^$1=//p"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "nan"}'; }

# System calls of a command, all threads and children. Counted from the
# full trace: strace -c leaves out calls it has no name for (getxattrat
# before strace 6.13).
syscalls() {
  if [ "$n" -gt "$calls_up_to" ]; then echo nan; return; fi
  strace -f -qq -o "$work/strace.txt" "$@" >/dev/null 2>&1 || true
  grep -v -e 'resumed>' -e '^[0-9]* +++' -e '^[0-9]* ---' "$work/strace.txt" | wc -l
  rm -f "$work/strace.txt"
}

peak_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }

printf '%-9s %-34s %12s %12s %7s\n' files work zorvane tool ratio
[ "$tree_only" = 1 ] && sizes=""
for n in $sizes; do
  dir="$work/f$n"
  list="$work/f$n.fa"
  copy="$work/c$n"
  make_folder "$dir" "$n"
  cp -a "$dir" "$copy"
  (cd "$dir" && metastore -s -m >/dev/null 2>&1 && mv .metadata "$work/meta$n")
  "$prog" save "$dir" "$list" >/dev/null              # the list the restore runs open
  clilist="$work/cli$n.fa"
  "$cli" save "$dir" -o "$clilist" -q                  # with exact times
  LC_ALL=C ls -l "$dir" >/dev/null                     # caches warm for both sides
  empty="$work/empty"; mkdir -p "$empty"

  declare -a zf=() zl=() tl=() zs=() ts=() zo=() to=() za=() ta=()
  declare -a gl=() gs=() go=() ga=() gf=() zc=() zw=() bad_w=() bad_c=() bad_r=()
  for ((r = 0; r < runs; r++)); do
    out=$("$prog" list "$dir")
    zl+=("$(echo "$out" | field list_ms)")
    zf+=("$(echo "$out" | field free_ms)")
    gl+=("$(echo "$out" | field list_gap_ms)")
    gf+=("$(echo "$out" | field free_gap_ms)")
    tl+=("$(LC_ALL=C wall_ms ls -l "$dir")")
    out=$("$prog" save "$dir" "$work/out.fa")
    zs+=("$(awk -v a="$(echo "$out" | field list_ms)" -v b="$(echo "$out" | field save_ms)" 'BEGIN {print a + b}')")
    gs+=("$(echo "$out" | field save_gap_ms)")
    ts+=("$(wall_ms mtree -c -k type,mode,time -p "$dir")")
    out=$("$prog" open "$dir" "$list")
    zo+=("$(awk -v a="$(echo "$out" | field list_ms)" -v b="$(echo "$out" | field open_ms)" 'BEGIN {print a + b}')")
    go+=("$(echo "$out" | field open_gap_ms)")
    cp "$work/meta$n" "$dir/.metadata"
    to+=("$(cd "$dir" && wall_ms metastore -c -m)")
    rm -f "$dir/.metadata"
    touch_all "$dir"
    start=$(date +%s%N)
    out=$("$prog" age "$dir" "$list") || true
    zw+=("$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN {printf "%.1f\n", (b - a) / 1e6}')")
    za+=("$(echo "$out" | field process_ms)")
    ga+=("$(echo "$out" | field process_gap_ms)")
    # The window's list keeps two-second ages: its mismatches are the
    # odd seconds and the nanoseconds an age cannot hold.
    bad_w+=("$(time_mismatches "$dir" "$copy")")
    touch_all "$dir"
    zc+=("$(wall_ms "$cli" restore --what age -q "$clilist" "$dir")")
    bad_c+=("$(time_mismatches "$dir" "$copy")")
    touch_all "$dir"
    ta+=("$(wall_ms rsync -rt --existing --size-only -X "$copy/" "$dir/")")
    bad_r+=("$(time_mismatches "$dir" "$copy")")
  done
  row() {
    local what="$1" a b
    a=$(printf '%s\n' "${@:2:$runs}" | median)
    b=$(printf '%s\n' "${@:$((runs + 2))}" | median)
    printf '%-9s %-34s %10.1fms %10.1fms %7s\n' "$n" "$what" "$a" "$b" "$(ratio "$a" "$b")"
  }
  row "listing / ls -l" "${zl[@]}" "${tl[@]}"
  row "listing+saving / mtree -c" "${zs[@]}" "${ts[@]}"
  row "restore listing+open / metastore" "${zo[@]}" "${to[@]}"
  row "age only Process / rsync -rt" "${za[@]}" "${ta[@]}"
  row "cli restore --what age / rsync -rt" "${zc[@]}" "${ta[@]}"
  row "window age whole / rsync -rt" "${zw[@]}" "${ta[@]}"
  printf '%-9s %-34s window %s / cli %s / rsync %s (worst run)\n' "$n" "files with another time afterwards" \
    "$(printf '%s\n' "${bad_w[@]}" | sort -g | tail -1)" "$(printf '%s\n' "${bad_c[@]}" | sort -g | tail -1)" \
    "$(printf '%s\n' "${bad_r[@]}" | sort -g | tail -1)"
  printf '%-9s %-34s %10.1fms\n' "$n" "freeing the rows (next listing)" "$(printf '%s\n' "${zf[@]}" | median)"
  # The longest stretch without an event-loop turn, the worst run of each.
  worst() { printf '%s\n' "$@" | sort -g | tail -1; }
  printf '%-9s %-34s list %.0f / save %.0f / open %.0f / restore %.0f / free %.0f ms (target <= 300)\n' \
    "$n" "longest gap without a repaint" "$(worst "${gl[@]}")" "$(worst "${gs[@]}")" "$(worst "${go[@]}")" \
    "$(worst "${ga[@]}")" "$(worst "${gf[@]}")"

    # System calls per file: the command less the same command on an empty folder.
  base_list=$(syscalls "$prog" list "$empty")
  per() { awk -v a="$1" -v b="$2" -v n="$n" 'BEGIN {if (a == "nan") print "-"; else printf "%.2f", (a - b) / n}'; }
  s_list=$(syscalls "$prog" list "$dir")
  s_save=$(syscalls "$prog" save "$dir" "$work/out.fa")
  mkdir -p "$work/one" && : > "$work/one/file"
  "$prog" save "$work/one" "$work/empty.fa" >/dev/null  # a list for the empty folder to open
  base_save=$(syscalls "$prog" save "$empty" "$work/empty.fa")
  touch_all "$dir"
  s_age=$(syscalls "$prog" age "$dir" "$list")
  base_age=$(syscalls "$prog" age "$empty" "$work/empty.fa")
  touch_all "$dir"
  s_cli=$(syscalls "$cli" restore --what age -q "$clilist" "$dir")
  base_cli=$(syscalls "$cli" restore --what age -q "$work/empty.fa" "$empty")
  s_ls=$(LC_ALL=C syscalls ls -l "$dir")
  s_mtree=$(syscalls mtree -c -k type,mode,time -p "$dir")
  printf '%-9s %-34s %12s %12s\n' "$n" "calls/file listing / ls -l" "$(per "$s_list" "$base_list")" "$(per "$s_ls" 0)"
  printf '%-9s %-34s %12s %12s\n' "$n" "calls/file list+save / mtree -c" "$(per "$s_save" "$base_save")" "$(per "$s_mtree" 0)"
  printf '%-9s %-34s %12s\n' "$n" "calls/file restore (age only)" "$(per "$s_age" "$base_age")"
  printf '%-9s %-34s %12s\n' "$n" "calls/file cli restore --what age" "$(per "$s_cli" "$base_cli")"

  # Peak memory: the whole program (Qt included) and its growth over an empty listing.
  m_list=$(peak_kb "$prog" list "$dir")
  m_empty=$(peak_kb "$prog" list "$empty")
  m_ls=$(LC_ALL=C peak_kb ls -l "$dir")
  printf '%-9s %-34s %10sKB %10sKB %7s\n' "$n" "peak memory listing / ls -l" "$m_list" "$m_ls" "$(ratio "$m_list" "$m_ls")"
  printf '%-9s %-34s %10sKB %10sKB %7s\n' "$n" "  growth over an empty listing" "$((m_list - m_empty))" "$m_ls" \
    "$(ratio "$((m_list - m_empty))" "$m_ls")"
  touch_all "$dir"
  m_cli=$(peak_kb "$cli" restore --what age -q "$clilist" "$dir")
  touch_all "$dir"
  m_rsync=$(peak_kb rsync -rt --existing --size-only -X "$copy/" "$dir/")
  printf '%-9s %-34s %10sKB %10sKB %7s\n' "$n" "peak memory cli restore / rsync" "$m_cli" "$m_rsync" \
    "$(ratio "$m_cli" "$m_rsync")"

  chmod -R u+w "$dir" "$copy"
  rm -rf "$dir" "$copy" "$list" "$clilist" "$work/meta$n"
done

# --- Trees: zorvane-cli -r ---------------------------------------------------

# FILES empty files in FOLDERS folders, two levels deep (a tenth of the
# folders at the top, the rest below them), names, times and words as in
# make_folder, and every folder's time set apart from its files'.
make_tree() {
  python3 - "$1" "$2" "$3" <<'EOF'
import os, random, sys
top, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
words = ["report", "Photo", "invoice", "Notes", "draft", "Summary", "data", "IMG", "backup", "Letter", "co-op", "Plan"]
exts = [".txt", ".jpg", ".PDF", ".doc", "", ".tar.gz"]
rnd = random.Random(42)
tops = max(1, folders // 10)
paths = []
for t in range(tops):
    paths.append(os.path.join(top, "%s %d" % (rnd.choice(words), t)))
for f in range(folders - tops):
    paths.append(os.path.join(paths[f % tops], "%s %d" % (rnd.choice(words), f)))
for p in paths:
    os.makedirs(p, exist_ok=True)
for i in range(count):
    folder = paths[i % len(paths)]
    path = os.path.join(folder, "%s %d_%d%s" % (rnd.choice(words), rnd.randrange(100000), i, rnd.choice(exts)))
    os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
    t = (1_100_000_000 + rnd.randrange(400_000_000)) * 10**9 + rnd.randrange(10**9)
    os.utime(path, ns=(t, t))
    if i % 5 == 0:
        os.setxattr(path, "user.DOSATTRIB", b"0x24" if i % 10 == 0 else b"0x22")
for p in reversed(paths):
    t = 1_100_000_000 + rnd.randrange(400_000_000)
    os.utime(p, (t, t))
EOF
}

# Three files in ten (the same ones each time) moved in time, as a restore
# of ages then finds them.
touch_tree_part() { find "$1" -type f | awk 'NR % 10 < 3' | xargs -d '\n' touch -m -d '2025-01-02 03:04:05'; }

# Files of the tree whose last-write time (to the nanosecond) is not their
# copy's: 0 after a restore of ages that did its work.
tree_mismatches() {
  python3 - "$1" "$2" <<'EOF2'
import os, sys
top, ref = sys.argv[1], sys.argv[2]
bad = 0
for folder, _, files in os.walk(ref):
    rel = os.path.relpath(folder, ref)
    for n in files:
        if os.lstat(os.path.join(top, rel, n)).st_mtime_ns != os.lstat(os.path.join(folder, n)).st_mtime_ns:
            bad += 1
print(bad)
EOF2
}

tree_section() {
  local files="${1%%:*}" folders="${1##*:}"
  local top="$work/tree" ref="$work/tree-ref" list="$work/tree.fa" meta="$work/tree.metadata"
  make_tree "$top" "$files" "$folders"
  cp -a "$top" "$ref"
  "$cli" save -r "$top" -o "$list" --force >/dev/null 2>&1
  (cd "$top" && metastore -s -m -f "$meta" >/dev/null 2>&1)
  find "$top" >/dev/null  # caches warm for every side

  declare -a zs=() ms=() ss=() zc=() sc=() za=() sa=() ra=()
  local zbad=0 rbad=0
  for ((r = 0; r < runs; r++)); do
    zs+=("$(wall_ms "$cli" save -r "$top" -o "$work/out.fa" --force)")
    ms+=("$(wall_ms mtree -c -k type,mode,time -p "$top")")
    ss+=("$(cd "$top" && wall_ms metastore -s -m -f "$work/out.metadata")")
    zc+=("$(wall_ms "$cli" compare -r "$list" "$top")")
    sc+=("$(cd "$top" && wall_ms metastore -c -m -f "$meta")")
    touch_tree_part "$top"
    za+=("$(wall_ms "$cli" restore -r "$list" "$top" --what age)")
    [ "$r" = 0 ] && zbad=$(tree_mismatches "$top" "$ref")
    touch_tree_part "$top"
    sa+=("$(cd "$top" && wall_ms metastore -a -m -f "$meta")")
    touch_tree_part "$top"
    ra+=("$(wall_ms rsync -rt --existing --size-only -X "$ref/" "$top/")")
    [ "$r" = 0 ] && rbad=$(tree_mismatches "$top" "$ref")
  done
  echo "files whose time differs from the copy after the first run: zorvane-cli restore -r $zbad, rsync $rbad"
  if [ "$zbad" != 0 ] || [ "$rbad" != 0 ]; then echo "a restore left files unrestored: figures not valid" >&2; exit 1; fi
  local label="$files/$folders"
  med() { printf '%s\n' "$@" | median; }
  trow() { printf '%-13s %-34s %10.1fms %10.1fms %7s\n' "$label" "$1" "$2" "$3" "$(ratio "$2" "$3")"; }
  trow "save -r / mtree -c" "$(med "${zs[@]}")" "$(med "${ms[@]}")"
  trow "save -r / metastore -s" "$(med "${zs[@]}")" "$(med "${ss[@]}")"
  trow "compare -r / metastore -c" "$(med "${zc[@]}")" "$(med "${sc[@]}")"
  trow "restore -r age 30% / metastore -a" "$(med "${za[@]}")" "$(med "${sa[@]}")"
  trow "restore -r age 30% / rsync" "$(med "${za[@]}")" "$(med "${ra[@]}")"

  # System calls per file of whole commands (start-up included).
  local n=$files
  per_file() { awk -v a="$1" -v n="$files" 'BEGIN {if (a == "nan") print "-"; else printf "%.2f", a / n}'; }
  printf '%-13s %-34s %12s %12s\n' "$label" "calls/file save -r / mtree -c" \
    "$(per_file "$(syscalls "$cli" save -r "$top" -o "$work/out.fa" --force)")" \
    "$(per_file "$(syscalls mtree -c -k type,mode,time -p "$top")")"
  printf '%-13s %-34s %12s %12s\n' "$label" "calls/file compare -r / metastore" \
    "$(per_file "$(syscalls "$cli" compare -r "$list" "$top")")" \
    "$(per_file "$(cd "$top" && syscalls metastore -c -m -f "$meta")")"
  touch_tree_part "$top"
  local zr; zr=$(syscalls "$cli" restore -r "$list" "$top" --what age)
  touch_tree_part "$top"
  printf '%-13s %-34s %12s %12s\n' "$label" "calls/file restore -r 30% / rsync" "$(per_file "$zr")" \
    "$(per_file "$(syscalls rsync -rt --existing --size-only -X "$ref/" "$top/")")"
  printf '%-13s %-34s %10sKB %10sKB\n' "$label" "peak memory save -r / mtree -c" \
    "$(peak_kb "$cli" save -r "$top" -o "$work/out.fa" --force)" "$(peak_kb mtree -c -k type,mode,time -p "$top")"
  printf '%-13s %-34s %10sKB %10sKB\n' "$label" "peak memory compare -r / metastore" \
    "$(peak_kb "$cli" compare -r "$list" "$top")" "$(cd "$top" && peak_kb metastore -c -m -f "$meta")"
  touch_tree_part "$top"
  local zp; zp=$(peak_kb "$cli" restore -r "$list" "$top" --what age)
  touch_tree_part "$top"
  printf '%-13s %-34s %10sKB %10sKB\n' "$label" "peak memory restore -r 30% / rsync" "$zp" \
    "$(peak_kb rsync -rt --existing --size-only -X "$ref/" "$top/")"
  rm -rf "$top" "$ref" "$list" "$meta" "$work/out.fa" "$work/out.metadata"
}

# Peak memory alone, on a tree too large to time often.
tree_memory() {
  local files="${1%%:*}" folders="${1##*:}" top="$work/tree-big"
  make_tree "$top" "$files" "$folders"
  printf '%-13s %-34s %10sKB %10sKB\n' "$files/$folders" "peak memory save -r / mtree -c" \
    "$(peak_kb "$cli" save -r "$top" -o "$work/big.fa" --force)" "$(peak_kb mtree -c -k type,mode,time -p "$top")"
  rm -rf "$top" "$work/big.fa"
}

if [ -n "$tree" ] || [ -n "$tree_big" ]; then
  printf '\n%-13s %-34s %12s %12s %7s\n' files/folders work zorvane tool ratio
  [ -n "$tree" ] && tree_section "$tree"
  [ -n "$tree_big" ] && tree_memory "$tree_big"
fi
