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
. "$root/bench/lib/common.sh"
worlds=300
files=40
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --worlds) worlds=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) shared_option "$@" || { echo "usage: $0 [--worlds N] [--files N] [--runs N] [--tool PATH] [--work DIR]" >&2; exit 2; }; shift 2 ;;
  esac
done
need_tool "$tool"
need_commands du python3
use_scratch_folder /tmp/overview-bench

point_user_folders_at "$work"
game=$(game_worlds_folder)
cache="$APPDATA/Minecraft Bedrock/premium_cache"
vault="$USERPROFILE/Corvanel"

echo "generating $worlds game worlds, $worlds vault worlds with backups, and packs in $work"
bench_python "$game" "$vault" "$cache" "$worlds" "$files" <<'PY'
import json, os, random, sys
from worlds import level_dat, write_world
game, vault, cache, count, files = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
rng = random.Random(7)

pack_ids = ["%08x-0000-4000-8000-%012x" % (i, i) for i in range(40)]

def world(folder, name, seed, played, icon):
    level = level_dat(name, seed, game_type=0, last_played=played, version=(1, 21, 50))
    write_world(folder, name, level, files, (4 << 10, 64 << 10), rng)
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

"$tool" work overview >/dev/null  # warm-up: also records the library worlds' sizes
"$tool" work packs_overview >/dev/null
du_time=$(best_of "$runs" du -sb "$game" "$vault/library" "$vault/backups" "$cache")
overview_time=$(best_of "$runs" "$tool" work overview)
packs_time=$(best_of "$runs" "$tool" work packs_overview)
printf 'du -sb (worlds, library, backups, packs): %.3f s\n' "$du_time"
printf 'work overview:                           %.3f s  (%.2fx du)\n' "$overview_time" \
  "$(ratio "$overview_time" "$du_time")"
printf 'work packs_overview:                     %.3f s  (%.2fx du)\n' "$packs_time" \
  "$(ratio "$packs_time" "$du_time")"
echo "cores: $(nproc), load: $(load_average)"
