#!/usr/bin/env bash
# Backup benchmark: on one generated library world, times `corvanel-tool back-up` (fingerprint,
# export, reading the archive back to check it, recording) against `zip -r -6 -q` of the same
# folder, and the call on the unchanged world (fingerprint only, the backup is skipped) against
# `cp -r` of it; prints each ratio with the number of cores. Not run by CI.
#
#   bench/backup_bench.sh [--size MB] [--tool PATH] [--work DIR]
#
# --size   the world's size in MiB (default 1024), in files of 1-3 MiB under db/ and small files
# --tool   the corvanel-tool binary (default build/tools/corvanel-tool)
# --work   scratch folder (default a new folder under /tmp), removed at the end
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib/common.sh"
size_mb=1024
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size_mb=$2; shift 2 ;;
    *) shared_option "$@" || { echo "usage: $0 [--size MB] [--tool PATH] [--work DIR]" >&2; exit 2; }; shift 2 ;;
  esac
done
need_tool "$tool"
need_commands zip cp python3
use_scratch_folder /tmp/backup-bench
vault="$work/vault"
world="$vault/library/wbench/world"

echo "building a library world of about ${size_mb} MiB in $world"
bench_python "$world" "$size_mb" <<'PY'
import os, random, sys
from worlds import level_dat
world, size_mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(99)
os.makedirs(os.path.join(world, "db"), exist_ok=True)
left, n = size_mb << 20, 0
while left > 0:
    size = min(left, rng.randint(1 << 20, 3 << 20))
    # Half noise (already compressed chunks), half long runs and repeated words.
    noise = os.urandom(size // 2)
    runs = b"".join(bytes([rng.randint(0, 9)]) * rng.randint(50, 4000) + b"block_%d;" % rng.randint(0, 60)
                    for _ in range(size // 1500 + 1))
    with open(os.path.join(world, "db", "%06d.ldb" % n), "wb") as f:
        f.write((noise + runs)[:size])
    left -= size
    n += 1
for i in range(400):
    sub = os.path.join(world, "players", "%02d" % (i % 20))
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, "p%03d.dat" % i), "wb") as f:
        f.write(os.urandom(rng.randint(100, 8000)))
with open(os.path.join(world, "level.dat"), "wb") as f:
    f.write(level_dat("Bench world", 42))
PY
sync

backup=$(time_of "$tool" --vault "$vault" back-up wbench)
zip_s=$(time_of zip -r -6 -q "$work/world.zip" "$world")
skip=$(time_of "$tool" --vault "$vault" back-up wbench)
cp_s=$(time_of cp -r "$world" "$work/copy")

archive=$(ls "$vault"/backups/wbench/*.mcworld)
echo "cores: $(nproc)"
echo "world: $(du -sb "$world" | cut -f1) bytes; backup $(stat -c %s "$archive") bytes, zip $(stat -c %s "$work/world.zip") bytes"
printf 'back-up (new backup): %.3f s   zip -r -6: %.3f s   ratio %s\n' "$backup" "$zip_s" "$(ratio "$backup" "$zip_s")"
printf 'back-up (unchanged):  %.3f s   cp -r:     %.3f s   ratio %s\n' "$skip" "$cp_s" "$(ratio "$skip" "$cp_s")"
