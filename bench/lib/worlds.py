"""Game worlds for the benchmarks: a level.dat the tool reads (little-endian NBT behind the game's
eight-byte header) and world folders of random database files, sized by the caller's seeded rng so
that a run generates the same shape of machine every time."""
import os
import struct

END, INT, LONG, STRING, LIST, COMPOUND = 0, 3, 4, 8, 9, 10
STORAGE_VERSION = 10


def tag(kind, name, payload):
    return bytes([kind]) + struct.pack("<H", len(name)) + name + payload


def string(text):
    data = text.encode()
    return struct.pack("<H", len(data)) + data


def level_dat(name, seed, game_type=None, last_played=None, version=None):
    """level.dat of a world called name with seed; GameType, LastPlayed and lastOpenedWithVersion
    (a tuple such as (1, 21, 50)) are written only when given."""
    fields = tag(STRING, b"LevelName", string(name)) + tag(LONG, b"RandomSeed", struct.pack("<q", seed))
    if game_type is not None:
        fields += tag(INT, b"GameType", struct.pack("<i", game_type))
    if last_played is not None:
        fields += tag(LONG, b"LastPlayed", struct.pack("<q", last_played))
    if version is not None:
        numbers = struct.pack("<%di" % len(version), *version)
        fields += tag(LIST, b"lastOpenedWithVersion", bytes([INT]) + struct.pack("<i", len(version)) + numbers)
    body = tag(COMPOUND, b"", fields + bytes([END]))
    return struct.pack("<ii", STORAGE_VERSION, len(body)) + body


def write_world(folder, name, level, db_files, db_sizes, rng):
    """A world folder: the level.dat bytes given, levelname.txt, and db_files database files of
    random bytes, each of a size rng picks in the range db_sizes (low, high)."""
    os.makedirs(os.path.join(folder, "db"), exist_ok=True)
    with open(os.path.join(folder, "level.dat"), "wb") as f:
        f.write(level)
    with open(os.path.join(folder, "levelname.txt"), "w") as f:
        f.write(name)
    for i in range(db_files):
        with open(os.path.join(folder, "db", "%06d.ldb" % i), "wb") as f:
            f.write(os.urandom(rng.randint(*db_sizes)))


def write_sized_world(folder, size_mb, rng, level, players=400):
    """A world folder of about size_mb MiB the way a played world is made: database files of 1-3 MiB
    under db/, each half noise (already compressed chunks) and half long runs and repeated words,
    players small player files, and the level.dat bytes given."""
    os.makedirs(os.path.join(folder, "db"), exist_ok=True)
    left, n = size_mb << 20, 0
    while left > 0:
        size = min(left, rng.randint(1 << 20, 3 << 20))
        noise = os.urandom(size // 2)
        runs = b"".join(bytes([rng.randint(0, 9)]) * rng.randint(50, 4000) + b"block_%d;" % rng.randint(0, 60)
                        for _ in range(size // 1500 + 1))
        with open(os.path.join(folder, "db", "%06d.ldb" % n), "wb") as f:
            f.write((noise + runs)[:size])
        left -= size
        n += 1
    for i in range(players):
        sub = os.path.join(folder, "players", "%02d" % (i % 20))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "p%03d.dat" % i), "wb") as f:
            f.write(os.urandom(rng.randint(100, 8000)))
    with open(os.path.join(folder, "level.dat"), "wb") as f:
        f.write(level)
