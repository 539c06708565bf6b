#!/usr/bin/env bash
# Overview benchmark: generates a machine (game worlds in one installation, vault worlds with
# backups, installed packs) under a scratch folder that the user-folder variables point into, then
# times `corvanel-tool work overview` and `work packs_overview` against `du -sb` of the same folders
# (worlds, library, backups, premium_cache) and prints each ratio. Best of --runs for each, after
# one warm-up call. Not run by CI.
#
#   bench/overview_bench.sh [--worlds N] [--files N] [--runs N] [--tool PATH] [--work DIR]
#
# --worlds  game worlds and vault worlds each (default 300)
# --files   files per world under db/ (default 40, 4-64 KiB each)
# --runs    timed runs of each command (default 3)
# --tool    the corvanel-tool binary (default build/tools/corvanel-tool)
# --work    scratch folder (default a new folder under /tmp), removed at the end
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
worlds=300
files=40
runs=3
tool="$root/build/tools/corvanel-tool"
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --worlds) worlds=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: $0 [--worlds N] [--files N] [--runs N] [--tool PATH] [--work DIR]" >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] || { echo "no corvanel-tool at $tool (build first)" >&2; exit 1; }
for cmd in du python3; do command -v "$cmd" >/dev/null || { echo "missing $cmd" >&2; exit 1; }; done
if [ -z "$work" ]; then work=$(mktemp -d /tmp/overview-bench.XXXXXX); fi
mkdir -p "$work"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

export APPDATA="$work/roaming" LOCALAPPDATA="$work/local" USERPROFILE="$work/home" HOME="$work/home"
export XDG_CONFIG_HOME="$work/roaming" XDG_DATA_HOME="$work/local"
game="$APPDATA/Minecraft Bedrock/Users/bench/games/com.mojang/minecraftWorlds"
cache="$APPDATA/Minecraft Bedrock/premium_cache"
vault="$USERPROFILE/Corvanel"

echo "generating $worlds game worlds, $worlds vault worlds with backups, and packs in $work"
python3 - "$game" "$vault" "$cache" "$worlds" "$files" <<'PY'
import json, os, random, struct, sys
game, vault, cache, count, files = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
rng = random.Random(7)

def tag(kind, name, payload):
    return bytes([kind]) + struct.pack("<H", len(name)) + name + payload

def level_dat(name, seed, played):
    name = name.encode()
    body = tag(10, b"", tag(8, b"LevelName", struct.pack("<H", len(name)) + name)
               + tag(4, b"RandomSeed", struct.pack("<q", seed)) + tag(3, b"GameType", struct.pack("<i", 0))
               + tag(4, b"LastPlayed", struct.pack("<q", played))
               + tag(9, b"lastOpenedWithVersion", bytes([3]) + struct.pack("<i", 3) + struct.pack("<iii", 1, 21, 50))
               + b"\x00")
    return struct.pack("<ii", 10, len(body)) + body

pack_ids = ["%08x-0000-4000-8000-%012x" % (i, i) for i in range(40)]

def world(folder, name, seed, played, icon):
    os.makedirs(os.path.join(folder, "db"), exist_ok=True)
    with open(os.path.join(folder, "level.dat"), "wb") as f:
        f.write(level_dat(name, seed, played))
    with open(os.path.join(folder, "levelname.txt"), "w") as f:
        f.write(name)
    for i in range(files):
        with open(os.path.join(folder, "db", "%06d.ldb" % i), "wb") as f:
            f.write(os.urandom(rng.randint(4 << 10, 64 << 10)))
    if icon:
        with open(os.path.join(folder, "world_icon.jpeg"), "wb") as f:
            f.write(b"\xff\xd8" + os.urandom(rng.randint(20 << 10, 60 << 10)))
    refs = [{"pack_id": rng.choice(pack_ids + ["ffff-missing"]), "version": [1, 0, 0]} for _ in range(3)]
    with open(os.path.join(folder, "world_resource_packs.json"), "w") as f:
        json.dump(refs[:2], f)
    with open(os.path.join(folder, "world_behavior_packs.json"), "w") as f:
        json.dump(refs[2:], f)

for i in range(count):
    world(os.path.join(game, "w%04d" % i), "World %d" % i, 1000 + i, 1700000000 + i, i % 2 == 0)
for i in range(count):
    wid = "v%04d" % i
    folder = os.path.join(vault, "library", wid, "world")
    # Half the vault worlds are copies of game worlds (same seed and origin folder).
    world(folder, "Vault world %d" % i, 1000 + i if i % 2 else 5000 + i, 1600000000 + i, i % 4 == 1)
    meta = {"origin": "minecraft", "origin_folder": "w%04d" % i if i % 2 else None,
            "source": "minecraft", "source_last_played": 1700000000 + i, "past_folders": []}
    with open(os.path.join(vault, "library", wid, "meta.json"), "w") as f:
        json.dump(meta, f)
    backups = os.path.join(vault, "backups", wid)
    os.makedirs(backups, exist_ok=True)
    with open(os.path.join(backups, "name.txt"), "w") as f:
        f.write("Vault world %d" % i)
    with open(os.path.join(backups, "seed.txt"), "w") as f:
        f.write(str(1000 + i))
    for b in range(3):
        with open(os.path.join(backups, "2024121%d-0%d1500.mcworld" % (b, b)), "wb") as f:
            f.write(os.urandom(rng.randint(8 << 10, 32 << 10)))
for i, pid in enumerate(pack_ids):
    kind = ["resource_packs", "behavior_packs", "skin_packs", "world_templates"][i % 4]
    folder = os.path.join(cache, kind, "pack%02d" % i)
    os.makedirs(os.path.join(folder, "textures"), exist_ok=True)
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump({"format_version": 2, "header": {"uuid": pid, "name": "Pack %d" % i, "version": [1, 0, i]}}, f)
    with open(os.path.join(folder, "pack_icon.png"), "wb") as f:
        f.write(b"\x89PNG" + os.urandom(8 << 10))
    for t in range(30):
        with open(os.path.join(folder, "textures", "t%02d.png" % t), "wb") as f:
            f.write(os.urandom(rng.randint(1 << 10, 16 << 10)))
PY

now() { date +%s.%N; }
# Best wall time of $runs runs of the command given.
best_of() {
  local best=""
  for _ in $(seq "$runs"); do
    local start end took
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    took=$(awk "BEGIN { print $end - $start }")
    if [ -z "$best" ] || awk "BEGIN { exit !($took < $best) }"; then best=$took; fi
  done
  echo "$best"
}

"$tool" work overview >/dev/null  # warm-up: also records the library worlds' sizes
"$tool" work packs_overview >/dev/null
du_time=$(best_of du -sb "$game" "$vault/library" "$vault/backups" "$cache")
overview_time=$(best_of "$tool" work overview)
packs_time=$(best_of "$tool" work packs_overview)
printf 'du -sb (worlds, library, backups, packs): %.3f s\n' "$du_time"
printf 'work overview:                           %.3f s  (%.2fx du)\n' "$overview_time" \
  "$(awk "BEGIN { print $overview_time / $du_time }")"
printf 'work packs_overview:                     %.3f s  (%.2fx du)\n' "$packs_time" \
  "$(awk "BEGIN { print $packs_time / $du_time }")"
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
