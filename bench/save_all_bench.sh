#!/usr/bin/env bash
# Save-all benchmark: for each number of game worlds (default 100, 200 and 400 small worlds in one
# installation) it times, on an empty vault, the first `corvanel-tool work save_all` (every world
# copied in and backed up) against `cp -r` of the same worlds, then, with everything saved,
# `work save_all` with nothing to save against `work overview` of the same vault. It prints each
# time with its ratio, and the first save's time per world, so growth with the number of worlds
# shows. Best of --runs for the repeated commands, after one warm-up call. Not run by CI.
#
#   bench/save_all_bench.sh [--sizes "100 200 400"] [--files N] [--runs N] [--tool PATH] [--work DIR]
#
# --sizes   the numbers of game worlds to measure (default "100 200 400")
# --files   files per world under db/ (default 8, 4-16 KiB each)
# --runs    timed runs of each repeated command (default 3)
# --tool    the corvanel-tool binary (default build/tools/corvanel-tool)
# --work    scratch folder (default a new folder under /tmp), removed at the end
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib/common.sh"
sizes="100 200 400"
files=8
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) shared_option "$@" || { echo "usage: $0 [--sizes \"N ...\"] [--files N] [--runs N] [--tool PATH] [--work DIR]" >&2; exit 2; }; shift 2 ;;
  esac
done
need_tool "$tool"
need_commands cp du python3
use_scratch_folder /tmp/save-all-bench

printf '%7s %9s %10s %9s %8s %12s %9s %9s %8s\n' worlds MiB first-save cp-r ratio "ms/world" overview no-op ratio
for count in $sizes; do
  machine="$work/$count"
  point_user_folders_at "$machine"
  game=$(game_worlds_folder)
  bench_python "$game" "$count" "$files" <<'PY'
import os, random, sys
from worlds import level_dat, write_world
game, count, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(11)
for i in range(count):
    name = "World %d" % i
    level = level_dat(name, 1000 + i, game_type=0, last_played=1700000000 + i)
    write_world(os.path.join(game, "w%04d" % i), name, level, files, (4 << 10, 16 << 10), rng)
PY
  mib=$(du -sb "$game" | awk '{ printf "%.1f", $1 / 1048576 }')
  cp_time=$(time_of cp -r "$game" "$machine/cp-copy")
  rm -rf "$machine/cp-copy"
  first=$(time_of "$tool" work save_all)
  "$tool" work overview >/dev/null  # warm-up
  overview=$(best_of "$runs" "$tool" work overview)
  noop=$(best_of "$runs" "$tool" work save_all)
  printf '%7d %9s %9.3fs %8.3fs %7sx %12.2f %8.3fs %8.3fs %7sx\n' "$count" "$mib" "$first" "$cp_time" \
    "$(ratio "$first" "$cp_time")" "$(awk "BEGIN { print 1000 * $first / $count }")" "$overview" "$noop" \
    "$(ratio "$noop" "$overview")"
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$machine"
done
echo "first-save ratio: to cp -r of the same worlds; no-op ratio: save_all with nothing to save to the overview"
echo "cores: $(nproc), load: $(load_average)"
