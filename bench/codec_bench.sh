#!/usr/bin/env bash
# Entry decoder benchmark: archives of one generated world made by 7-Zip with each method it
# writes, unpacked by `corvanel-tool unpack` and by `unzip -q` (Deflate, Deflate64, bzip2) or
# `7zz x` (LZMA, which unzip does not read), with each ratio and the number of cores. Not run by CI.
#
#   bench/codec_bench.sh [--size MB] [--tool PATH] [--work DIR]
#
# --size   total size of the world in MiB (default 256)
# --tool   the corvanel-tool binary (default build/tools/corvanel-tool)
# --work   scratch folder (default a new folder under /tmp), removed at the end
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib/common.sh"
size_mb=256
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size_mb=$2; shift 2 ;;
    *) shared_option "$@" || { echo "usage: $0 [--size MB] [--tool PATH] [--work DIR]" >&2; exit 2; }; shift 2 ;;
  esac
done
need_tool "$tool"
need_commands 7zz unzip python3
use_scratch_folder /tmp/codec-bench
world="$work/world"

echo "building a test world of about ${size_mb} MiB in $world"
python3 - "$world" "$size_mb" <<'PY'
import os, random, sys
world, size_mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(99)
os.makedirs(os.path.join(world, "db"), exist_ok=True)
def record(i):
    key = b"chunk/%08x/%04d" % (rng.getrandbits(32), i % 1024)
    kind = rng.random()
    if kind < 0.3:
        value = os.urandom(rng.randint(16, 512))
    elif kind < 0.8:
        value = bytes([rng.randint(0, 15)]) * rng.randint(64, 1024)
        value += b"minecraft:block_%d" % rng.randint(0, 40) * rng.randint(1, 8)
    else:
        value = b"".join(b"%d," % rng.randint(0, 300) for _ in range(rng.randint(8, 120)))
    return key + b"\x00" + value
target, written, n = size_mb << 20, 0, 0
while written < target:
    size = min(2 << 20, target - written)
    parts, got, i = [], 0, 0
    while got < size:
        r = record(i); parts.append(r); got += len(r); i += 1
    with open(os.path.join(world, "db", "%06d.ldb" % n), "wb") as f:
        f.write(b"".join(parts)[:size])
    written += size
    n += 1
with open(os.path.join(world, "level.dat"), "wb") as f:
    f.write(os.urandom(2000))
print("%d files" % n)
PY

cores=$(nproc)
echo
echo "cores: $cores"
for method in Deflate Deflate64 BZip2 LZMA; do
  archive="$work/$method.zip"
  (cd "$world" && 7zz a -bd -bso0 -bsp0 -tzip -mm="$method" "$archive" . )
  cat "$archive" >/dev/null
  if [ "$method" = LZMA ]; then
    other="7zz x"
    theirs_s=$(time_of 7zz x -bd -bso0 -bsp0 -o"$work/theirs" "$archive")
  else
    other="unzip -q"
    theirs_s=$(time_of unzip -q "$archive" -d "$work/theirs")
  fi
  rm -rf "$work/theirs"
  ours_s=$(time_of "$tool" unpack "$archive" "$work/ours")
  rm -rf "$work/ours"
  printf '%-10s %-9s %8.3fs   ours %8.3fs   speed-up %sx   (archive %s bytes)\n' "$method" "$other" \
    "$theirs_s" "$ours_s" "$(ratio "$theirs_s" "$ours_s")" "$(stat -c %s "$archive")"
  rm -f "$archive"
done
