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
import random, sys
from worlds import level_dat, write_sized_world
write_sized_world(sys.argv[1], int(sys.argv[2]), random.Random(99), level_dat("Bench world", 42))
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
