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
sizes="100 200 400"
files=8
runs=3
tool="$root/build/tools/corvanel-tool"
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--sizes \"N ...\"] [--files N] [--runs N] [--tool PATH] [--work DIR]" >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] || { echo "no corvanel-tool at $tool (build first)" >&2; exit 1; }
for cmd in cp du python3; do command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }; done
if [ -z "$work" ]; then work=$(mktemp -d /tmp/save-all-bench.XXXXXX); fi
mkdir -p "$work"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

now() { date +%s.%N; }
# Wall time of one run of the command given.
time_of() {
  local start end
  start=$(now)
  # The tool's progress lines go to a file; they are shown only when the command fails.
  if ! "$@" >/dev/null 2>"$work/stderr.txt"; then
    cat "$work/stderr.txt" >&2
    return 1
  fi
  end=$(now)
  awk "BEGIN { print $end - $start }"
}
# Best wall time of $runs runs of the command given.
best_of() {
  local best=""
  for _ in $(seq "$runs"); do
    local took
    took=$(time_of "$@")
    if [ -z "$best" ] || awk "BEGIN { exit !($took < $best) }"; then best=$took; fi
  done
  echo "$best"
}
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

printf '%7s %9s %10s %9s %8s %12s %9s %9s %8s\n' worlds MiB first-save cp-r ratio "ms/world" overview no-op ratio
for count in $sizes; do
  machine="$work/$count"
  export APPDATA="$machine/roaming" LOCALAPPDATA="$machine/local" USERPROFILE="$machine/home" HOME="$machine/home"
  export XDG_CONFIG_HOME="$machine/roaming" XDG_DATA_HOME="$machine/local"
  game="$APPDATA/Minecraft Bedrock/Users/bench/games/com.mojang/minecraftWorlds"
  python3 - "$game" "$count" "$files" <<'PY'
import os, random, struct, sys
game, count, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(11)

def tag(kind, name, payload):
    return bytes([kind]) + struct.pack("<H", len(name)) + name + payload

def level_dat(name, seed, played):
    name = name.encode()
    body = tag(10, b"", tag(8, b"LevelName", struct.pack("<H", len(name)) + name)
               + tag(4, b"RandomSeed", struct.pack("<q", seed)) + tag(3, b"GameType", struct.pack("<i", 0))
               + tag(4, b"LastPlayed", struct.pack("<q", played)) + b"\x00")
    return struct.pack("<ii", 10, len(body)) + body

for i in range(count):
    folder = os.path.join(game, "w%04d" % i)
    os.makedirs(os.path.join(folder, "db"), exist_ok=True)
    with open(os.path.join(folder, "level.dat"), "wb") as f:
        f.write(level_dat("World %d" % i, 1000 + i, 1700000000 + i))
    with open(os.path.join(folder, "levelname.txt"), "w") as f:
        f.write("World %d" % i)
    for n in range(files):
        with open(os.path.join(folder, "db", "%06d.ldb" % n), "wb") as f:
            f.write(os.urandom(rng.randint(4 << 10, 16 << 10)))
PY
  mib=$(du -sb "$game" | awk '{ printf "%.1f", $1 / 1048576 }')
  cp_time=$(time_of cp -r "$game" "$machine/cp-copy")
  rm -rf "$machine/cp-copy"
  first=$(time_of "$tool" work save_all)
  "$tool" work overview >/dev/null  # warm-up
  overview=$(best_of "$tool" work overview)
  noop=$(best_of "$tool" work save_all)
  printf '%7d %9s %9.3fs %8.3fs %7sx %12.2f %8.3fs %8.3fs %7sx\n' "$count" "$mib" "$first" "$cp_time" \
    "$(ratio "$first" "$cp_time")" "$(awk "BEGIN { print 1000 * $first / $count }")" "$overview" "$noop" \
    "$(ratio "$noop" "$overview")"
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$machine"
done
echo "first-save ratio: to cp -r of the same worlds; no-op ratio: save_all with nothing to save to the overview"
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
