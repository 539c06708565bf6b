#!/usr/bin/env bash
# Archive benchmark: on one generated test world, times our export against `zip -r -6 -q`, our
# import against `unzip -q` and `corvanel-tool copy` against `cp -r`, these two with and without a
# flush to disk after theirs (ours is on disk when it ends), and prints each ratio with the archive
# sizes and the number of cores. Not run by CI.
#
#   bench/archive_bench.sh [--size MB] [--tool PATH] [--work DIR] [--huge]
#
# --size   total size of the world's large files in MiB (default 1024); about 10% more comes as
#          small files
# --tool   the corvanel-tool binary (default build/tools/corvanel-tool)
# --work   scratch folder (default a new folder under /tmp), removed at the end
# --huge   also export a world holding one 4.5 GiB file (a ZIP64 entry), check the archive with
#          `unzip -t` and unpack it again byte for byte (needs about 14 GB of free space)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib/common.sh"
size_mb=1024
huge=0
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size_mb=$2; shift 2 ;;
    --huge) huge=1; shift ;;
    *) shared_option "$@" || { echo "usage: $0 [--size MB] [--tool PATH] [--work DIR] [--huge]" >&2; exit 2; }; shift 2 ;;
  esac
done
need_tool "$tool"
need_commands zip unzip cp python3
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }
use_scratch_folder /tmp/archive-bench
world="$work/world"

echo "building a test world of about ${size_mb} MiB in $world"
python3 - "$world" "$size_mb" <<'PY'
import os, random, sys
world, size_mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(1234)
os.makedirs(os.path.join(world, "db"), exist_ok=True)
def record(i):
    # LevelDB-like: keys with counters and coordinates, values of mixed entropy.
    key = b"chunk/%08x/%04d/%02x" % (rng.getrandbits(32), i % 1024, i % 7)
    kind = rng.random()
    if kind < 0.35:
        value = os.urandom(rng.randint(16, 512))                       # already compressed data
    elif kind < 0.8:
        value = bytes([rng.randint(0, 15)]) * rng.randint(64, 1024)    # runs (air, stone)
        value += b"minecraft:block_%d" % rng.randint(0, 40) * rng.randint(1, 8)
    else:
        value = b"".join(b"%d," % rng.randint(0, 300) for _ in range(rng.randint(8, 120)))
    return key + b"\x00" + len(value).to_bytes(4, "little") + value
target = size_mb * 1024 * 1024
written = 0
n = 0
while written < target:
    size = min(2 * 1024 * 1024 + rng.randint(-65536, 65536), target - written)
    parts, got, i = [], 0, 0
    while got < size:
        r = record(i)
        parts.append(r)
        got += len(r)
        i += 1
    data = b"".join(parts)[:size]
    with open(os.path.join(world, "db", "%06d.ldb" % (n * 2 + 5)), "wb") as f:
        f.write(data)
    written += len(data)
    n += 1
small_total = target // 10
done = 0
k = 0
while done < small_total:
    sub = os.path.join(world, "small", "%02d" % (k % 50))
    os.makedirs(sub, exist_ok=True)
    size = rng.randint(200, 24000)
    data = b"".join(record(j) for j in range(size // 200 + 1))[:size]
    with open(os.path.join(sub, "f%05d.json" % k), "wb") as f:
        f.write(data)
    done += size
    k += 1
with open(os.path.join(world, "level.dat"), "wb") as f:
    f.write(os.urandom(2000))
with open(os.path.join(world, "levelname.txt"), "w") as f:
    f.write("Bench World")
print("%d large files, %d small files" % (n, k))
PY

warm() { find "$1" -type f -exec cat {} + >/dev/null; }
# timed VAR CMD...: runs CMD, sets VAR_s to its wall time and VAR_cpu to its user+system time.
timed() {
  local var=$1 took
  shift
  took=$(time_of /usr/bin/time -f "%U %S" -o "$work/cpu" "$@")
  printf -v "${var}_s" '%s' "$took"
  printf -v "${var}_cpu" '%s' "$(awk '{ u = $(NF - 1); s = $NF } END { printf "%.3f", u + s }' "$work/cpu")"
}
line() {  # label, their name, their var, our var
  local their_s="${3}_s" their_cpu="${3}_cpu" our_s="${4}_s" our_cpu="${4}_cpu"
  printf '%-7s %-13s %8.3fs   ours %8.3fs   speed-up %5sx   (cpu: %ss vs %ss, %sx less)\n' \
    "$1" "$2" "${!their_s}" "${!our_s}" "$(ratio "${!their_s}" "${!our_s}")" \
    "${!their_cpu}" "${!our_cpu}" "$(ratio "${!their_cpu}" "${!our_cpu}")"
}
cores=$(nproc)
warm "$world"

timed zip sh -c 'cd "$1" && zip -r -6 -q "$2" .' sh "$world" "$work/zip.zip"
timed ours_export "$tool" export "$world" "$work/ours.mcworld"
zip_bytes=$(stat -c %s "$work/zip.zip")
ours_bytes=$(stat -c %s "$work/ours.mcworld")

warm "$work/zip.zip"
timed unzip unzip -q "$work/zip.zip" -d "$work/unzipped"
rm -rf "$work/unzipped"
timed ours_import "$tool" unpack "$work/zip.zip" "$work/unpacked"
rm -rf "$work/unpacked"
sync
# Our unpacked world is on disk before it counts, so it is also set against unzip followed by the
# same flush.
timed unzip_sync sh -c 'unzip -q "$1" -d "$2" && sync -f "$2"' sh "$work/zip.zip" "$work/unzipped"
rm -rf "$work/unzipped"
sync

timed cp cp -r "$world" "$work/cp-copy"
rm -rf "$work/cp-copy"
sync
# Our copy is on disk before it counts (syncfs), so it is also set against cp -r followed by the
# same flush.
timed cp_sync sh -c 'cp -r "$1" "$2" && sync -f "$2"' sh "$world" "$work/cp-copy"
rm -rf "$work/cp-copy"
sync
has_copy=0
if "$tool" --help 2>&1 | grep -q '^ *copy'; then
  has_copy=1
  timed ours_copy "$tool" copy "$world" "$work/our-copy"
  rm -rf "$work/our-copy"
fi

world_bytes=$(du -sb "$world" | cut -f1)
echo
echo "cores: $cores   load average: $(load_average)   world: $world_bytes bytes"
line export "zip -r -6 -q" zip ours_export
printf '        archive: zip %s bytes, ours %s bytes (ours/zip %s)\n' "$zip_bytes" "$ours_bytes" \
  "$(awk -v a="$ours_bytes" -v b="$zip_bytes" 'BEGIN { printf "%.4f", a / b }')"
line import "unzip -q" unzip ours_import
line "" "unzip; sync -f" unzip_sync ours_import
if [ "$has_copy" = 1 ]; then
  line copy "cp -r" cp ours_copy
  line "" "cp -r; sync -f" cp_sync ours_copy
else
  printf 'copy    cp -r took %.3fs (corvanel-tool has no copy subcommand)\n' "$cp_s"
fi

if [ "$huge" = 1 ]; then
  big="$work/huge-world"
  mkdir -p "$big/db"
  head -c 2000 /dev/urandom >"$big/level.dat"
  python3 - "$big/db/huge.ldb" <<'PY'
import os, sys
block = os.urandom(1 << 19) + bytes(1 << 19)  # half random, half zeros: 1 MiB
with open(sys.argv[1], "wb") as f:
    for i in range(4608):                      # 4.5 GiB
        f.write(i.to_bytes(8, "little") + block[8:])
PY
  timed huge_export "$tool" export "$big" "$work/huge.mcworld"
  printf 'huge    export of one 4.5 GiB file: %.3fs (cpu %ss), archive %s bytes\n' "$huge_export_s" \
    "$huge_export_cpu" "$(stat -c %s "$work/huge.mcworld")"
  unzip -tq "$work/huge.mcworld"
  timed huge_import "$tool" unpack "$work/huge.mcworld" "$work/huge-back"
  printf 'huge    import: %.3fs (cpu %ss)\n' "$huge_import_s" "$huge_import_cpu"
  cmp "$big/db/huge.ldb" "$work/huge-back/db/huge.ldb" && echo "huge    round trip is byte for byte"
fi
