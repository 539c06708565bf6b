#!/usr/bin/env bash
# World moves benchmark: on one generated game world, times `corvanel-tool save` (a new library world
# with its first backup), `put-away` of the same world once saved (its copy, then the game's folder
# removed), and `play` (the library world copied into the game), each against `cp -r` of the same
# world followed by a flush of the copied files (`sync FILE...`, what the tool waits for too), and
# prints each ratio with the number of cores. Not run by CI.
#
#   bench/world_moves_bench.sh [--size MB] [--runs N] [--tool PATH] [--work DIR]
#
# --size   the world's size in MiB (default 512), in files of 1-3 MiB under db/ and small files
#          (bench/lib/worlds.py)
# --runs   timed runs of each move (default 3, the best is shown)
# --tool   the corvanel-tool binary (default build/tools/corvanel-tool)
# --work   scratch folder (default a new folder under /tmp), removed at the end
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib/common.sh"
size_mb=512
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size_mb=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) shared_option "$@" || { echo "usage: $0 [--size MB] [--runs N] [--tool PATH] [--work DIR]" >&2; exit 2; }; shift 2 ;;
  esac
done
need_tool "$tool"
need_commands cp sync python3
use_scratch_folder /tmp/world-moves-bench
point_user_folders_at "$work/user"
worlds=$(game_worlds_folder)
source_world="$work/source"

echo "building a game world of about ${size_mb} MiB"
bench_python "$source_world" "$size_mb" <<'PY'
import random, sys
from worlds import level_dat, write_sized_world
write_sized_world(sys.argv[1], int(sys.argv[2]), random.Random(7), level_dat("Bench world", 42, last_played=1700000000))
PY
mkdir -p "$worlds"
sync

# fresh_game_world: the game world as the player left it, its copy on disk before a move is timed.
fresh_game_world() {
  rm -rf "$worlds/bench"
  cp -r "$source_world" "$worlds/bench"
  sync
}
# cp_flushed FROM TO: the standard tools' copy that is on disk when it ends.
cp_flushed() {
  rm -rf "$2"
  cp -r "$1" "$2"
  find "$2" -type f -print0 | xargs -0 sync
  sync "$2"
}

vault="$work/vault"
new_vault() { rm -rf "$vault"; fresh_game_world; }
saved_vault() { new_vault; "$tool" --vault "$vault" save "$worlds/bench" >/dev/null; sync; }
put_away_vault() { saved_vault; "$tool" --vault "$vault" put-away "$worlds/bench" >/dev/null; sync; }
no_copy() { rm -rf "$work/cp-copy"; sync; }

cp_s=$(best_of_after "$runs" no_copy cp_flushed "$source_world" "$work/cp-copy")
save_s=$(best_of_after "$runs" new_vault "$tool" --vault "$vault" save "$worlds/bench")
put_away_s=$(best_of_after "$runs" saved_vault "$tool" --vault "$vault" put-away "$worlds/bench")
id=""
play_ready() { put_away_vault; id=$("$tool" --vault "$vault" library | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["id"])'); rm -rf "$worlds"/CN*; sync; }
play_ready
play() { "$tool" --vault "$vault" play "$id"; }
again_play() { rm -rf "$worlds"/CN*; sync; }
play_s=$(best_of_after "$runs" again_play play)

world_bytes=$(du -sb "$source_world" | cut -f1)
echo
echo "cores: $(nproc)   load average: $(load_average)   world: $world_bytes bytes   best of $runs"
printf 'cp -r; sync FILE...  %8.3fs\n' "$cp_s"
printf 'save                 %8.3fs   %sx cp\n' "$save_s" "$(ratio "$save_s" "$cp_s")"
printf 'put away             %8.3fs   %sx cp\n' "$put_away_s" "$(ratio "$put_away_s" "$cp_s")"
printf 'play                 %8.3fs   %sx cp\n' "$play_s" "$(ratio "$play_s" "$cp_s")"
