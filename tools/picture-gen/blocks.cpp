/*
 * Paints block faces texel by texel and keeps a table of each kind's height and render mode.
 * texel() picks a painter by kind; the painters build on r(), whose hash depends only on its
 * arguments, so nothing is stored between calls and the same arguments give the same texel. Each
 * kind gets its own salt, and small offsets to it separate the independent choices within one
 * pattern. Some kinds borrow another's face by calling texel() again, so a change to dirt, sand or
 * snow also shows on grass, sandstone and snowy grass.
 */
#include "blocks.h"

#include <array>

namespace picgen {
namespace {

// Kinds not set below, Air among them, keep the default: full height and Opaque. A kind whose
// texels can be see-through needs its entry here as well as its pattern in texel().
std::array<BlockInfo, size_t(Block::Count)> make_infos() {
  std::array<BlockInfo, size_t(Block::Count)> t{};
  auto set = [&](Block b, Render r, float y0 = 0, float y1 = 1) { t[size_t(b)] = {y0, y1, r}; };
  for (Block b : {Block::OakLeaves, Block::CherryLeaves, Block::SpruceLeaves, Block::SnowySpruceLeaves,
                  Block::MangroveLeaves, Block::MangroveRoots, Block::Glass, Block::CoralPlant, Block::Seagrass,
                  Block::Kelp})
    set(b, Render::Cutout);
  set(Block::PinkPetals, Render::Cutout, 0, 1 / 16.f);
  set(Block::LilyPad, Render::Cutout, 0, 1 / 16.f);
  set(Block::SnowLayer, Render::Opaque, 0, 2 / 16.f);
  set(Block::RedCarpet, Render::Opaque, 0, 1 / 16.f);
  set(Block::WhiteCarpet, Render::Opaque, 0, 1 / 16.f);
  set(Block::Water, Render::Water);
  set(Block::Fire, Render::Glowing);
  return t;
}

float r(int u, int v, int salt, int variant = 0) { return rand01(u, v, salt, variant); }

// base brightened or darkened by up to amp, texel by texel
Vec3 speckle(Vec3 base, float amp, int u, int v, int salt, int variant) {
  // The hash is stretched from 0..1 to -1..1: with amp 0.08, a hash of 0.75 gives a factor of
  // 1.04.
  return base * (1 + amp * (2 * r(u, v, salt, variant) - 1));
}

// a few flat shades, picked per texel: the look of hand-placed pixels rather than smooth noise
Vec3 shades(Vec3 base, int u, int v, int salt, int variant) {
  float x = r(u, v, salt, variant);
  // The thresholds set how common each shade is: about 20% at 0.78, 35% at 0.92, 30% at 1.04 and
  // 15% at 1.16.
  float k = x < 0.2f ? 0.78f : x < 0.55f ? 0.92f : x < 0.85f ? 1.04f : 1.16f;
  return base * k;
}

Texel leaves(Vec3 base, int u, int v, int salt, int variant, float holes) {
  float x = r(u, v, salt, variant);
  if (x < holes) return {{}, false};
  return {shades(base, u, v, salt + 1, variant), true};
}

Texel bark(Vec3 base, int face, int u, int v, int salt) {
  if (face != 1) {  // rings on the cut ends
    // d is the square ring around the centre: 0 for the middle texels (u = 7 or 8) up to 7 at the
    // border (u = 0 or 15). The border ring stays bark, and inside it odd rings are darker.
    int d = std::max(std::abs(2 * u - 15), std::abs(2 * v - 15)) / 2;
    if (d >= 7) return {shades(base, u, v, salt, 0), true};
    Vec3 wood = base * 1.9f;
    return {speckle(wood * (d % 2 ? 0.85f : 1.0f), 0.06f, u, v, salt + 1, 0), true};
  }
  // Hashing v / 3 holds a stripe for three texels before it may shift. At u = 1 the product is 7,
  // so the texel is dark where the hash term is 1, making 8.
  float stripe = (u * 7 + int(r(u, v / 3, salt) * 3)) % 4 == 0 ? 0.72f : 1.0f;
  return {speckle(base * stripe, 0.12f, u, v, salt + 2, 0), true};
}

Texel planks(Vec3 base, int u, int v, int salt) {
  int board = v / 4;
  // Each board is four texels high with its last row as the seam. The upright joint moves from
  // board to board: u = 3, 8, 13, then 18 % 16 = 2.
  bool seam = v % 4 == 3 || (u == (board * 5 + 3) % 16);
  Vec3 c = base * (1 + 0.06f * (rand01(board, salt) - 0.5f));
  if (seam) c = c * 0.68f;
  return {speckle(c, 0.05f, u, v, salt + 3, 0), true};
}

// rows is the height of one course and len the length of one brick, both counting the mortar line.
// Odd courses shift by half a brick: with rows 4 and len 8, upright joints fall at u = 7 and 15 in
// even courses and at u = 3 and 11 in odd ones.
Texel bricks(Vec3 brick, Vec3 mortar, int u, int v, int rows, int len, int salt) {
  int row = v / rows;
  bool line = v % rows == rows - 1 || (u + (row % 2) * (len / 2)) % len == len - 1;
  if (line) return {speckle(mortar, 0.05f, u, v, salt, 0), true};
  // The brick index uses the same shift as the joints, so the change of brightness falls at a
  // joint and not inside a brick.
  return {speckle(brick * (1 + 0.08f * (rand01(row, (u + (row % 2) * (len / 2)) / len, salt) - 0.5f)), 0.07f, u, v,
                  salt + 1, 0),
          true};
}

// Smooth noise cut at two levels gives three flat tones in patches; about a tenth of the texels
// are then lightened toward white.
Texel coral(Vec3 base, int u, int v, int salt, int variant) {
  float n = value_noise(u * 0.45f + variant * 3, v * 0.45f, salt);
  Vec3 c = base * (n > 0.55f ? 1.2f : n > 0.4f ? 1.0f : 0.75f);
  if (r(u, v, salt + 9, variant) > 0.9f) c = mix(c, rgb(0xffffff), 0.35f);
  return {c, true};
}

// thin upright strands on the sides of a plant's cell, none on its top and bottom
Texel strands(Vec3 base, int face, int u, int v, int salt, int variant, int spacing) {
  // The last column of each spacing is the gap, so spacing 3 gives strands two texels wide. One
  // hash per strand sets how far below the cell's top it starts, up to nine texels.
  if (face != 1) return {{}, false};
  int strand = u / spacing;
  float top = r(strand, 0, salt, variant) * 9;
  if (u % spacing == spacing - 1 || v < top) return {{}, false};
  return {shades(base, u, v, salt + 2, variant), true};
}

}  // namespace

// The table is built on the first call and shared afterwards. b must be a real kind: Block::Count
// would index one past the end.
const BlockInfo& info(Block b) {
  static const auto infos = make_infos();
  return infos[size_t(b)];
}

// Texels that are not opaque are holes, and their colour is left at its default.
Texel texel(Block b, int face, int u, int v, int variant, const Tints& tints) {
  const int salt = int(b) * 131;
  switch (b) {
    case Block::Air: return {{}, false};
    case Block::Grass:
      if (face == 0) return {shades(tints.grass, u, v, salt, variant), true};
      // The grass fringe hangs 3 to 5 texels down, chosen per column: a hash of 0.9 gives 3 +
      // int(2.16) = 5. The variant is left out of this hash, so the fringe has the same edge on
      // every grass block.
      if (face == 1 && v < 3 + int(r(u, 0, salt + 5) * 2.4f)) return {shades(tints.grass * 0.92f, u, v, salt, 0), true};
      return texel(Block::Dirt, 1, u, v, variant, tints);
    case Block::Dirt: {
      float x = r(u, v, salt, variant);
      Vec3 c = rgb(0x8a5f3c) * (x < 0.15f ? 0.7f : x > 0.88f ? 1.22f : 1.0f);
      return {speckle(c, 0.05f, u, v, salt + 1, variant), true};
    }
    case Block::Sand: return {speckle(rgb(0xdccf9c), 0.07f, u, v, salt, variant), true};
    case Block::Sandstone:
      if (face == 1) return {speckle(rgb(0xd6c58c) * (v % 5 == 4 ? 0.86f : 1.0f), 0.05f, u, v, salt, 0), true};
      return texel(Block::Sand, 0, u, v, 0, tints);
    case Block::Stone: {
      // The noise spans only 7.5 units across a face, so a step of 16 per variant gives each one
      // its own stretch of it.
      float n = value_noise(u * 0.5f + variant * 16, v * 0.5f, salt);
      return {speckle(rgb(0x7f7f7f) * (n > 0.62f ? 0.82f : 1.0f), 0.07f, u, v, salt, variant), true};
    }
    // Halving u and v makes each pebble a 2 x 2 patch of one shade.
    case Block::Gravel: return {shades(rgb(0x847e7a), u / 2, v / 2, salt, variant), true};
    case Block::Clay: return {speckle(rgb(0xa2a6b4), 0.05f, u, v, salt, variant), true};
    case Block::Water: return {speckle(tints.water, 0.08f, u, v / 2, salt, variant), true};
    case Block::OakLog: return bark(rgb(0x6b5232), face, u, v, salt);
    case Block::OakLeaves: return leaves(tints.leaves, u, v, salt, variant, 0.18f);
    case Block::OakPlanks: return planks(rgb(0xa8864f), u, v, salt);
    case Block::DarkPlanks: return planks(rgb(0x4a301a), u, v, salt);
    case Block::Bookshelf: {
      // Planks show at the top and bottom edges and in the middle (v = 7 and 8), leaving two rows
      // of books at v = 1 to 6 and 9 to 14.
      if (face != 1 || v < 1 || v > 14 || v == 7 || v == 8) return planks(rgb(0xa8864f), u, v, salt);
      // Books are two texels wide. Adding 9 gives the lower row the numbers 9 to 16, clear of the
      // upper row's 0 to 7, so the rows get different books.
      int book = u / 2 + (v > 8 ? 9 : 0);
      static const int colours[] = {0x8a2e2a, 0x2f4f86, 0x3f6b30, 0x7a5a2a, 0x5a3478, 0x9a7a2a};
      Vec3 c = rgb(colours[hash(book, salt) % 6]);
      // Despite its name, height is the gap above the book: 0 to 2 dark texels before the cover
      // begins.
      int height = int(r(book, 1, salt) * 3);
      if ((v < 7 && v < 1 + height) || (v > 8 && v < 9 + height)) return {rgb(0x3b2a17), true};
      return {c * (u % 2 ? 0.8f : 1.0f), true};
    }
    case Block::CherryLog: return bark(rgb(0x3f2630), face, u, v, salt);
    case Block::CherryLeaves: {
      Texel t = leaves(rgb(0xf8a6cf), u, v, salt, variant, 0.07f);
      if (t.opaque && r(u, v, salt + 7, variant) > 0.86f) t.color = rgb(0xfbd4e6);
      return t;
    }
    case Block::PinkPetals: {
      if (face == 2) return {{}, false};
      float n = value_noise(u * 0.55f + variant * 7, v * 0.55f, salt);
      // On a side only the bottom row, v = 15, may show, in keeping with the 1/16 height in the
      // table.
      if (n < 0.42f || (face == 1 && v < 15)) return {{}, false};
      return {shades(rgb(0xf3a7cb), u, v, salt + 1, variant), true};
    }
    case Block::Snow: case Block::SnowLayer: return {speckle(rgb(0xf1f6fb), 0.035f, u, v, salt, variant), true};
    case Block::SnowyGrass:
      if (face == 0) return texel(Block::Snow, 0, u, v, variant, tints);
      if (face == 1 && v < 4 + int(r(u, 0, salt + 5) * 2.4f)) return texel(Block::Snow, 0, u, v, variant, tints);
      return texel(Block::Dirt, 1, u, v, variant, tints);
    case Block::SpruceLog: return bark(rgb(0x3d2a17), face, u, v, salt);
    case Block::SpruceLeaves: return leaves(rgb(0x38593a), u, v, salt, variant, 0.15f);
    case Block::SnowySpruceLeaves: {
      if (face == 0) return {speckle(rgb(0xeef4fa), 0.04f, u, v, salt, variant), true};
      Texel t = leaves(rgb(0x38593a), u, v, salt, variant, 0.12f);
      // Snow settles only on opaque texels, so the holes between needles stay open.
      if (t.opaque && (v < 3 || r(u, v, salt + 3, variant) > 0.8f)) t.color = rgb(0xe3ecf4);
      return t;
    }
    case Block::Ice: {
      Vec3 c = speckle(rgb(0x9cc0f0), 0.05f, u, v, salt, variant);
      // Two families of slanted lines cross as pale cracks; the variant moves only the first.
      if ((u + v * 2 + variant) % 13 == 0 || (u * 3 - v + 40) % 17 == 0) c = rgb(0xdbe9fb);
      return {c, true};
    }
    case Block::Mud: return {speckle(rgb(0x3d3a3e), 0.10f, u, v, salt, variant), true};
    case Block::MangroveLog: return bark(rgb(0x6a3a2c), face, u, v, salt);
    case Block::MangroveRoots: {
      bool root = (u + v / 3) % 5 == 0 || (v + u / 4) % 6 == 0;
      if (!root) return {{}, false};
      return {speckle(rgb(0x4b3a2b), 0.12f, u, v, salt, variant), true};
    }
    case Block::MangroveLeaves: return leaves(tints.leaves, u, v, salt, variant, 0.22f);
    case Block::Moss: return {shades(rgb(0x5b7a2a), u, v, salt, variant), true};
    case Block::LilyPad: {
      float dx = u - 7.5f, dz = v - 7.5f;
      // The notch is a wedge opening from the centre toward larger u; 56 in the next test is a
      // radius of about 7.5 texels.
      bool notch = dx > 0 && std::abs(dz) < dx * 0.35f;
      if (face != 0 || dx * dx + dz * dz > 56 || notch) return {{}, false};
      return {shades(rgb(0x2f7a22), u, v, salt, variant), true};
    }
    case Block::StoneBricks: return bricks(rgb(0x7a7a7a), rgb(0x555555), u, v, 8, 16, salt);
    case Block::Cobblestone: {
      float n = value_noise(u * 0.6f + variant * 5, v * 0.6f, salt);
      // Mortar follows the line where the noise passes 0.5, which outlines rounded stones; away
      // from it, higher noise gives a lighter stone.
      Vec3 c = std::abs(n - 0.5f) < 0.05f ? rgb(0x4a4a4a) : rgb(0x8a8a8a) * (0.8f + 0.4f * n);
      return {speckle(c, 0.05f, u, v, salt + 1, 0), true};
    }
    case Block::Bricks: return bricks(rgb(0x965444), rgb(0x9c9186), u, v, 4, 8, salt);
    case Block::Netherrack: return {shades(rgb(0x6e2a28), u, v, salt, variant), true};
    case Block::Fire: {
      // tongues of flame, hotter toward their base
      if (face == 2) return {{}, false};
      float height = 4 + 11 * value_noise(u * 0.7f + variant, face * 3.f, salt);
      int from_bottom = 15 - v;
      if (face == 0 || from_bottom > height) return {{}, false};
      // Heat is 1 at the base and falls to 0 at the tip. Squaring it keeps the yellow low: halfway
      // up, heat 0.5 mixes in only a quarter of it.
      float heat = 1 - from_bottom / height;
      Vec3 c = mix(rgb(0xd2401a), rgb(0xffe27a), heat * heat);
      return {c, true};
    }
    case Block::RedCarpet: return {speckle(rgb(0x9c2b27), 0.06f, u, v, salt, variant), true};
    case Block::WhiteCarpet: return {speckle(rgb(0xe6e8e8), 0.05f, u, v, salt, variant), true};
    case Block::Glass: {
      bool frame = u == 0 || v == 0 || u == 15 || v == 15;
      bool glint = (u - v == 3 || u - v == 5) && u > 3 && u < 11;
      if (frame) return {rgb(0xc8dde6), true};
      if (glint) return {rgb(0xe8f4f8), true};
      return {{}, false};
    }
    case Block::BrainCoral: return coral(rgb(0xd25c9c), u, v, salt, variant);
    case Block::TubeCoral: return coral(rgb(0x3a58d0), u, v, salt, variant);
    case Block::BubbleCoral: return coral(rgb(0xa63ab0), u, v, salt, variant);
    case Block::FireCoral: return coral(rgb(0xc8302e), u, v, salt, variant);
    case Block::HornCoral: return coral(rgb(0xd8c236), u, v, salt, variant);
    case Block::CoralPlant: {
      static const int colours[] = {0xd25c9c, 0xd8c236, 0xc8302e, 0x3a58d0};
      // variant must not be negative here, as it indexes the colours.
      return strands(rgb(colours[variant % 4]), face, u, v, salt, variant, 3);
    }
    case Block::Seagrass: return strands(rgb(0x3f8f3a), face, u, v, salt, variant, 4);
    case Block::Kelp: {
      // The blade's half-width swings between 1 and 5 texels down the cell, and the variant shifts
      // the wave.
      if (face != 1 || std::abs(u - 7.5f) > 3 + 2 * std::sin(v * 0.8f + variant)) return {{}, false};
      return {shades(rgb(0x4f7f2a), u, v, salt, variant), true};
    }
    case Block::Count: break;
  }
  // Reached for Count, which has no picture of its own.
  return {{}, false};
}

}  // namespace picgen
