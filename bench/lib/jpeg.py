"""World pictures for the benchmarks: a real baseline JPEG (so a web view has to decode it), drawn
once from a seed, and copies of it that differ only in a comment segment, so that every world's
picture is its own data URL while each costs the same to decode. Plain Python, no imaging library:
one Huffman code length for every symbol keeps the tables trivial (the file is a little larger
than a tuned encoder's, which does not matter here)."""
import math
import random
import struct

_LUMA_Q = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
           14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
           49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
_CHROMA_Q = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
             47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32
# Block positions (row * 8 + column) in zig-zag order.
_ZIGZAG = [r * 8 + c for r, c in sorted(((r, c) for r in range(8) for c in range(8)),
                                        key=lambda p: (p[0] + p[1], p[0] if (p[0] + p[1]) % 2 else -p[0]))]
_DCT = [[(math.sqrt(0.5) if u == 0 else 1.0) / 2 * math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)]
        for u in range(8)]
# Every DC category (0-11) gets a 4-bit code, every AC symbol (run, size) an 8-bit one.
_DC_SYMBOLS = list(range(12))
_AC_SYMBOLS = [0x00, 0xF0] + [(run << 4) | size for run in range(16) for size in range(1, 11)]
_DC_CODE = {s: (i, 4) for i, s in enumerate(_DC_SYMBOLS)}
_AC_CODE = {s: (i, 8) for i, s in enumerate(_AC_SYMBOLS)}


def _scaled(table, quality):
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    return [min(255, max(1, (q * scale + 50) // 100)) for q in table]


class _Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def put(self, value, length):
        self.acc = (self.acc << length) | (value & ((1 << length) - 1))
        self.count += length
        while self.count >= 8:
            self.count -= 8
            byte = (self.acc >> self.count) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)

    def flush(self):
        if self.count:
            self.put(0x7F, 8 - self.count)
        return bytes(self.out)


def _category(value):
    return abs(value).bit_length()


def _encode_block(bits, block, quant, previous_dc):
    rows = [[sum(_DCT[u][x] * block[y * 8 + x] for x in range(8)) for u in range(8)] for y in range(8)]
    coeffs = [0] * 64
    for v in range(8):
        for u in range(8):
            value = sum(_DCT[v][y] * rows[y][u] for y in range(8))
            coeffs[v * 8 + u] = int(round(value / quant[v * 8 + u]))
    zz = [coeffs[i] for i in _ZIGZAG]
    diff = zz[0] - previous_dc
    size = _category(diff)
    bits.put(*_DC_CODE[size])
    if size:
        bits.put(diff if diff > 0 else diff + (1 << size) - 1, size)
    run = 0
    for value in zz[1:]:
        if value == 0:
            run += 1
            continue
        while run > 15:
            bits.put(*_AC_CODE[0xF0])
            run -= 16
        size = _category(value)
        bits.put(*_AC_CODE[(run << 4) | size])
        bits.put(value if value > 0 else value + (1 << size) - 1, size)
        run = 0
    if run:
        bits.put(*_AC_CODE[0x00])
    return zz[0]


def _segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def _huffman_table(table_class, symbols, length):
    counts = [0] * 16
    counts[length - 1] = len(symbols)
    return bytes([table_class << 4]) + bytes(counts) + bytes(symbols)


def picture(width, height, seed, quality=90):
    """A baseline JPEG of width x height (multiples of 8) showing a seeded landscape of soft
    bands, blocks and grain."""
    rng = random.Random(seed)
    sky, ground = [rng.randint(60, 200) for _ in range(3)], [rng.randint(30, 160) for _ in range(3)]
    horizon = height * rng.uniform(0.35, 0.6)
    boxes = [(rng.randrange(width), rng.randrange(height), rng.randint(4, 24), [rng.randrange(256) for _ in range(3)])
             for _ in range(40)]

    def pixel(x, y):
        base = sky if y < horizon else ground
        shade = 1.0 - 0.4 * abs(y - horizon) / height
        colour = [c * shade + rng.uniform(-7, 7) for c in base]
        for bx, by, size, box in boxes:
            if bx <= x < bx + size and by <= y < by + size:
                colour = [c + rng.uniform(-5, 5) for c in box]
        return colour

    pixels = [[pixel(x, y) for x in range(width)] for y in range(height)]
    planes = []
    for y in range(height):
        row = []
        for x in range(width):
            r, g, b = pixels[y][x]
            row.append((0.299 * r + 0.587 * g + 0.114 * b - 128,
                        -0.168736 * r - 0.331264 * g + 0.5 * b,
                        0.5 * r - 0.418688 * g - 0.081312 * b))
        planes.append(row)

    luma, chroma = _scaled(_LUMA_Q, quality), _scaled(_CHROMA_Q, quality)
    bits = _Bits()
    dc = [0, 0, 0]
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            for comp in range(3):
                block = [max(-128.0, min(127.0, planes[by + y][bx + x][comp])) for y in range(8) for x in range(8)]
                dc[comp] = _encode_block(bits, block, luma if comp == 0 else chroma, dc[comp])
    data = bits.flush()

    out = b"\xff\xd8"
    out += _segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += _segment(0xDB, bytes([0]) + bytes(luma[i] for i in _ZIGZAG) + bytes([1]) + bytes(chroma[i] for i in _ZIGZAG))
    out += _segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) + bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    out += _segment(0xC4, _huffman_table(0, _DC_SYMBOLS, 4) + _huffman_table(1, _AC_SYMBOLS, 8))
    out += _segment(0xDA, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0]))
    return out + data + b"\xff\xd9"


def labelled(jpeg, label):
    """The same picture with a comment segment naming `label` after its start marker."""
    return jpeg[:2] + _segment(0xFE, label.encode()) + jpeg[2:]
