"""The worlds of one window_bench case: COUNT game worlds ("World {i}") and COUNT vault worlds
("Vault world {i}", each with its meta.json and two backups), every one with its own ~20 KB picture;
then two game worlds and two vault worlds of PLAY_MB MB each, for the commands the benchmark times
in the window and with the tool. Every name holds a "w", so the search "w" keeps every row.
Prints the names, ids and folders of the timed worlds as JSON.

    python3 window_bench_worlds.py GAME_WORLDS_DIR VAULT COUNT PLAY_MB
"""
import json
import os
import random
import sys

from jpeg import labelled, picture
from worlds import level_dat, write_world

game, vault, count, play_mb = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(20)
base_picture = picture(256, 144, seed=11, quality=88)
now = 1765000000


def world(folder, name, played, files, sizes, with_picture):
    write_world(folder, name, level_dat(name, rng.randrange(1 << 40), game_type=0, last_played=played,
                                        version=(1, 21, 50)), files, sizes, rng)
    if with_picture:
        with open(os.path.join(folder, "world_icon.jpeg"), "wb") as f:
            f.write(labelled(base_picture, folder))


def vault_world(wid, name, played, files, sizes, with_picture):
    folder = os.path.join(vault, "library", wid, "world")
    world(folder, name, played, files, sizes, with_picture)
    meta = {"origin": "minecraft", "origin_folder": None, "source": "minecraft", "source_last_played": played,
            "past_folders": []}
    with open(os.path.join(vault, "library", wid, "meta.json"), "w") as f:
        json.dump(meta, f, indent=2)
    backups = os.path.join(vault, "backups", wid)
    os.makedirs(backups, exist_ok=True)
    with open(os.path.join(backups, "name.txt"), "w") as f:
        f.write(name)
    for b in range(2):
        with open(os.path.join(backups, "2025120%d-101500.mcworld" % (b + 1)), "wb") as f:
            f.write(os.urandom(4 << 10))


small = (4 << 10, 12 << 10)
for i in range(count):
    world(os.path.join(game, "w%04d" % i), "World %d" % i, now - 3600 * (i + 1), 3, small, True)
    vault_world("v%04d" % i, "Vault world %d" % i, now - 3600 * (i + 1), 3, small, True)

# The timed worlds: PLAY_MB MB in files of 256 KB, played most recently so they head their lists.
big_files = max(1, play_mb * 4)
big = (256 << 10, 256 << 10)
world(os.path.join(game, "save-window"), "Window save world", now, big_files, big, True)
world(os.path.join(game, "save-tool"), "Tool save world", now - 1, big_files, big, True)
vault_world("big-window", "Big window world", now, big_files, big, True)
vault_world("big-tool", "Big tool world", now - 1, big_files, big, True)
print(json.dumps({
    "window_play_name": "Big window world",
    "window_save_name": "Window save world",
    "tool_play_id": "big-tool",
    "tool_save_folder": "save-tool",
}))
