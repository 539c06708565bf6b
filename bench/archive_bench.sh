#!/usr/bin/env bash
# Archive benchmark: on one generated test world, times our export against `zip -r -6 -q`, our
# import against `unzip -q`, and `corvanel-tool copy` against `cp -r`, and prints each ratio with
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
cores=$(nproc)
warm "$world"

t0=$(now); (cd "$world" && zip -r -6 -q "$work/zip.zip" .); t1=$(now)
zip_s=$(elapsed "$t0" "$t1")
t0=$(now); "$tool" export "$world" "$work/ours.mcworld" >/dev/null; t1=$(now)
ours_export_s=$(elapsed "$t0" "$t1")
zip_bytes=$(stat -c %s "$work/zip.zip")
ours_bytes=$(stat -c %s "$work/ours.mcworld")

warm "$work/zip.zip"
t0=$(now); unzip -q "$work/zip.zip" -d "$work/unzipped"; t1=$(now)
unzip_s=$(elapsed "$t0" "$t1")
rm -rf "$work/unzipped"
t0=$(now); "$tool" unpack "$work/zip.zip" "$work/unpacked" >/dev/null; t1=$(now)
ours_import_s=$(elapsed "$t0" "$t1")
rm -rf "$work/unpacked"

t0=$(now); cp -r "$world" "$work/cp-copy"; t1=$(now)
cp_s=$(elapsed "$t0" "$t1")
rm -rf "$work/cp-copy"
if "$tool" --help 2>&1 | grep -q '^ *copy'; then
  t0=$(now); "$tool" copy "$world" "$work/our-copy" >/dev/null; t1=$(now)
  ours_copy_s=$(elapsed "$t0" "$t1")
  rm -rf "$work/our-copy"
else
  ours_copy_s=""
fi

world_bytes=$(du -sb "$world" | cut -f1)
echo
echo "cores: $cores   world: $world_bytes bytes"
printf 'export  zip -r -6 -q %8ss   ours %8ss   speed-up %sx\n' "$zip_s" "$ours_export_s" "$(ratio "$zip_s" "$ours_export_s")"
printf '        archive: zip %s bytes, ours %s bytes (ours/zip %s)\n' "$zip_bytes" "$ours_bytes" "$(python3 -c "print('%.4f' % ($ours_bytes / $zip_bytes))")"
printf 'import  unzip -q     %8ss   ours %8ss   speed-up %sx\n' "$unzip_s" "$ours_import_s" "$(ratio "$unzip_s" "$ours_import_s")"
if [ -n "$ours_copy_s" ]; then
  printf 'copy    cp -r        %8ss   ours %8ss   speed-up %sx\n' "$cp_s" "$ours_copy_s" "$(ratio "$cp_s" "$ours_copy_s")"
else
  printf 'copy    cp -r        %8ss   (corvanel-tool has no copy subcommand)\n' "$cp_s"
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
  t0=$(now); "$tool" export "$big" "$work/huge.mcworld" >/dev/null; t1=$(now)
  echo "huge    export of one 4.5 GiB file: $(elapsed "$t0" "$t1")s, archive $(stat -c %s "$work/huge.mcworld") bytes"
  unzip -tq "$work/huge.mcworld"
  t0=$(now); "$tool" unpack "$work/huge.mcworld" "$work/huge-back" >/dev/null; t1=$(now)
  echo "huge    import: $(elapsed "$t0" "$t1")s"
  cmp "$big/db/huge.ldb" "$work/huge-back/db/huge.ldb" && echo "huge    round trip is byte for byte"
fi
