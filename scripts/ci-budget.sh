#!/usr/bin/env bash
# Measures what CI costs: runs .ci/run on a clean clone of a commit, pinned to
# two cores, with TALVEX_JOBS=2, and prints each stage's wall time and CPU
# seconds, and the CPU seconds of the whole run (user + system of every
# process it started, daemons included).
#
#   scripts/ci-budget.sh [--cores LIST] [--rev REV] [--work DIR] [--keep] [--warm]
#
#   --cores LIST  CPUs to pin the run to (taskset list, default: the last two)
#   --rev REV     commit to measure (default HEAD)
#   --work DIR    where the clones, their caches and the logs go (default: a
#                 new folder under /tmp); the log is DIR/ci.log (DIR/warm.log
#                 with --warm)
#   --keep        keep the clones afterwards
#   --warm        the run after an earlier one, as on a developer's machine
#                 where CI starts in a fresh clone right after work stops: a
#                 first run of .ci/run in one clone (DIR/first, log
#                 DIR/first.log; untimed, same cores) fills the compiler
#                 cache and the cache folder (Mesa's shader cache, the Windows
#                 prefix), then a second clone of the same commit at another
#                 path (DIR/second/clone) is timed with those caches. When
#                 DIR holds the caches of an earlier run of the same commit
#                 that passed (a cold run of this script with the same
#                 --work), they stand for the first run.
#
# Without --warm the run starts with an empty compiler cache and an empty
# cache folder (no shaders compiled by an earlier run, no Windows prefix), as
# on a new machine with the packages installed.
#
# The CPU figure comes from a cpuacct control group made for the run when the
# machine allows it (root, cgroup v1 cpuacct), else from the shell's own
# account of the processes it waited for (daemons such as the X server and
# wineserver are then missing). Per-stage CPU is read off a sample of the
# group's counter taken every two seconds at the stage boundaries that the
# test script prints. Nothing else should run on the chosen cores.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

ncpu=$(nproc)
cores="$((ncpu >= 2 ? ncpu - 2 : 0))-$((ncpu - 1))"
rev=HEAD
work=""
keep=0
warm=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --rev) rev="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --warm) warm=1; shift ;;
    -h|--help) sed -n '2,34p' "$0"; exit 0 ;;
    *) echo "ci-budget: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

commit=$(git -C "$root" rev-parse --verify "$rev^{commit}")
[ -n "$work" ] || work=$(mktemp -d /tmp/ci-budget.XXXXXX)
mkdir -p "$work"
ccache_dir="$work/ccache"
cache_dir="$work/cache"
filled="$work/filled"
clone="$work/clone"
log="$work/ci.log"
samples="$work/cpu-samples"

# make_clone <clone>: a new clone of the commit at <clone>.
make_clone() {
  rm -rf "$1"
  mkdir -p "$(dirname "$1")"
  git clone -q --no-hardlinks "$root" "$1"
  git -C "$1" checkout -q "$commit"
}
# run_ci <clone> <log>: .ci/run in the clone, pinned, with the run's caches.
run_ci() {
  (
    [ -z "$group" ] || echo $BASHPID > "$group/cgroup.procs"
    cd "$1"
    # lavapipe keeps the pipelines it compiled (and the validation layer
    # its results) under the user's cache folder, where the Windows prefix
    # is kept too.
    export TALVEX_JOBS=2 CCACHE_DIR="$ccache_dir" XDG_CACHE_HOME="$cache_dir" MESA_SHADER_CACHE_DIR="$cache_dir/mesa_shader_cache"
    exec taskset -c "$cores" ./.ci/run
  ) > "$2" 2>&1
}

# The run's own control group, so that every process it starts is counted.
group=""
cg_base=/sys/fs/cgroup/cpuacct
if [ -w "$cg_base" ] && [ -f "$cg_base/cpuacct.usage" ]; then
  group="$cg_base/ci-budget.$$"
  mkdir "$group" 2>/dev/null || group=""
fi
cleanup() {
  [ -n "${sampler:-}" ] && kill "$sampler" 2>/dev/null || true
  if [ -n "$group" ] && [ -d "$group" ]; then
    # Anything left in the group (a lingering daemon) goes back to the root.
    while read -r p; do echo "$p" > "$cg_base/cgroup.procs" 2>/dev/null || true; done < "$group/cgroup.procs"
    rmdir "$group" 2>/dev/null || true
  fi
  [ "$keep" -eq 1 ] || rm -rf "$clone" "$work/first"
}
trap cleanup EXIT

if [ "$warm" -eq 1 ]; then
  clone="$work/second/clone"
  log="$work/warm.log"
  if [ "$(cat "$filled" 2>/dev/null)" = "$commit" ]; then
    echo "ci-budget: the caches in $work are those of an earlier run of $commit that passed; no first run"
  else
    echo "ci-budget: first run (untimed, fills the caches): $work/first, log $work/first.log"
    rm -rf "$ccache_dir" "$cache_dir" "$filled"
    group_saved="$group"
    group=""
    make_clone "$work/first"
    if ! run_ci "$work/first" "$work/first.log"; then
      echo "ci-budget: the first run FAILED; log: $work/first.log" >&2
      exit 1
    fi
    group="$group_saved"
    echo "$commit" > "$filled"
  fi
else
  # A new machine: no compiled objects, no compiled shaders (a warm shader
  # cache makes the GPU tests several times cheaper than a first run), no
  # Windows prefix.
  rm -rf "$ccache_dir" "$cache_dir" "$filled"
fi

make_clone "$clone"
echo "ci-budget: commit $commit, cores $cores, clone $clone, log $log$( [ "$warm" -eq 0 ] || echo ", warm caches")"
: > "$samples"
if [ -n "$group" ]; then
  ( while :; do echo "$(date +%s.%N) $(cat "$group/cpuacct.usage")" >> "$samples"; sleep 2; done ) &
  sampler=$!
fi

start_usage=0
[ -z "$group" ] || start_usage=$(cat "$group/cpuacct.usage")
start=$(date +%s.%N)
status=0
run_ci "$clone" "$log" || status=$?
end=$(date +%s.%N)
[ "$status" -ne 0 ] || echo "$commit" > "$filled"

if [ -n "$group" ]; then
  total_cpu=$(awk -v s="$start_usage" '{ printf "%.0f", ($1 - s) / 1e9 }' "$group/cpuacct.usage")
  echo "$end $(cat "$group/cpuacct.usage")" >> "$samples"
else
  total_cpu=$(times | tail -n 1 | awk '{
    s = 0
    for (i = 1; i <= 2; ++i) { split($i, p, /[ms]/); s += p[1] * 60 + p[2] }
    printf "%.0f", s }')
fi

# Stage names and wall seconds as the test script printed them.
# The table's lines are "<name> <wall s> <CPU s>".
awk '/^---- stage times/ { on = 1; next }
     on && NF >= 3 && $(NF) ~ /^[0-9]+$/ && $(NF - 1) ~ /^[0-9]+$/ && $1 != "total" {
       name = $1; for (i = 2; i <= NF - 2; ++i) name = name " " $i; print name "\t" $(NF - 1) }' "$log" > "$work/stages"

echo
echo "---- ci-budget$( [ "$warm" -eq 0 ] || echo " --warm"): $(git -C "$root" log -1 --format='%h %s' "$commit") ----"
printf '%-26s %8s %8s\n' "stage" "wall s" "CPU s"
awk -F'\t' -v start="$start" -v samples="$samples" '
  function usage_at(t,   i) {  # counter at time t, linear between samples
    if (n == 0) return -1
    if (t <= ts[1]) return us[1]
    for (i = 2; i <= n; ++i) if (ts[i] >= t)
      return us[i-1] + (us[i] - us[i-1]) * (t - ts[i-1]) / (ts[i] - ts[i-1])
    return us[n]
  }
  BEGIN { while ((getline line < samples) > 0) { split(line, f, " "); ++n; ts[n] = f[1]; us[n] = f[2] } t = start }
  { a = usage_at(t); t += $2; b = usage_at(t)
    cpu = (a < 0) ? "-" : sprintf("%.0f", (b - a) / 1e9)
    printf "%-26s %8d %8s\n", $1, $2, cpu }' "$work/stages"
grep '^ccache: ' "$log" || true
printf '%-26s %8s %8s\n' "whole run" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')" "$total_cpu"
echo "ci-budget: CI $( [ "$status" -eq 0 ] && echo passed || echo "FAILED (status $status)" ); log: $log"
exit "$status"
