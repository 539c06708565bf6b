#!/usr/bin/env bash
# Archive benchmark: on one generated test world, times our export against `zip -r -6 -q`, our
# import against `unzip -q`, and `corvanel-tool copy` against `cp -r` (with and without a flush to
# disk), and prints each ratio with
# the archive sizes and the number of cores. Not run by CI.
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
size_mb=1024
tool="$root/build/tools/corvanel-tool"
work=""
huge=0
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size_mb=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --huge) huge=1; shift ;;
    *) echo "usage: $0 [--size MB] [--tool PATH] [--work DIR] [--huge]" >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] || { echo "no corvanel-tool at $tool (build first)" >&2; exit 1; }
for cmd in zip unzip cp python3; do command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }; done
if [ -z "$work" ]; then work=$(mktemp -d /tmp/archive-bench.XXXXXX); fi
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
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

now() { date +%s.%N; }
elapsed() { python3 -c "print('%.3f' % ($2 - $1))"; }
ratio() { python3 -c "print('%.2f' % ($1 / $2 if $2 > 0 else 0))"; }
warm() { find "$1" -type f -exec cat {} + >/dev/null; }
# timed VAR CMD...: runs CMD, sets VAR_s to its wall time and VAR_cpu to its user+system time.
timed() {
  local var=$1; shift
  local t0 t1
  t0=$(now)
  /usr/bin/time -f "%U %S" -o "$work/cpu" "$@" >/dev/null
  t1=$(now)
  printf -v "${var}_s" '%s' "$(elapsed "$t0" "$t1")"
  printf -v "${var}_cpu" '%s' "$(python3 -c "u, s = open('$work/cpu').read().split()[-2:]; print('%.3f' % (float(u) + float(s)))")"
}
line() {  # label, their name, their var, our var
  local their_s="${3}_s" their_cpu="${3}_cpu" our_s="${4}_s" our_cpu="${4}_cpu"
  printf '%-7s %-13s %8ss   ours %8ss   speed-up %5sx   (cpu: %ss vs %ss, %sx less)\n' \
    "$1" "$2" "${!their_s}" "${!our_s}" "$(ratio "${!their_s}" "${!our_s}")" \
    "${!their_cpu}" "${!our_cpu}" "$(ratio "${!their_cpu}" "${!our_cpu}")"
}
cores=$(nproc)
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }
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
echo "cores: $cores   load average: $(cut -d' ' -f1-3 /proc/loadavg)   world: $world_bytes bytes"
line export "zip -r -6 -q" zip ours_export
printf '        archive: zip %s bytes, ours %s bytes (ours/zip %s)\n' "$zip_bytes" "$ours_bytes" \
  "$(python3 -c "print('%.4f' % ($ours_bytes / $zip_bytes))")"
line import "unzip -q" unzip ours_import
if [ "$has_copy" = 1 ]; then
  line copy "cp -r" cp ours_copy
  line "" "cp -r; sync -f" cp_sync ours_copy
else
  echo "copy    cp -r took ${cp_s}s (corvanel-tool has no copy subcommand)"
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
  echo "huge    export of one 4.5 GiB file: ${huge_export_s}s (cpu ${huge_export_cpu}s)," \
    "archive $(stat -c %s "$work/huge.mcworld") bytes"
  unzip -tq "$work/huge.mcworld"
  timed huge_import "$tool" unpack "$work/huge.mcworld" "$work/huge-back"
  echo "huge    import: ${huge_import_s}s (cpu ${huge_import_cpu}s)"
  cmp "$big/db/huge.ldb" "$work/huge-back/db/huge.ldb" && echo "huge    round trip is byte for byte"
fi
