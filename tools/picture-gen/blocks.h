// The kinds of block the scenes are built of: each one's shape inside its cell, how light treats it and
// its 16 x 16 texel faces, drawn from hashed noise so that every block of a kind looks alike.
#pragma once

#include <cstdint>

#include "math.h"

namespace picgen {

enum class Block : uint8_t {
  Air, Grass, Dirt, Sand, Sandstone, Stone, Gravel, Clay, Water,
  OakLog, OakLeaves, OakPlanks, DarkPlanks, Bookshelf,
  CherryLog, CherryLeaves, PinkPetals,
  Snow, SnowyGrass, SnowLayer, SpruceLog, SpruceLeaves, SnowySpruceLeaves, Ice,
  Mud, MangroveLog, MangroveRoots, MangroveLeaves, Moss, LilyPad,
  StoneBricks, Cobblestone, Bricks, Netherrack, Fire, RedCarpet, WhiteCarpet, Glass,
  BrainCoral, TubeCoral, BubbleCoral, FireCoral, HornCoral, CoralPlant, Seagrass, Kelp,
  Count
};

enum class Render : uint8_t { Opaque, Cutout, Water, Glowing };

struct BlockInfo {
  float y0 = 0, y1 = 1;  // the part of the cell's height the block fills
  Render render = Render::Opaque;
};

const BlockInfo& info(Block b);

// Colours a scene gives to the plants of its climate.
struct Tints {
  Vec3 grass = rgb(0x7cbd4a);
  Vec3 leaves = rgb(0x4f9a2c);
  Vec3 water = rgb(0x2f6fc9);
};

struct Texel {
  Vec3 color;
  bool opaque = true;
};

// face: 0 top, 1 side, 2 bottom; (u, v) the texel, v counted down from the top; variant picks one of a
// few looks so that large surfaces do not repeat exactly.
Texel texel(Block b, int face, int u, int v, int variant, const Tints& tints);

}  // namespace picgen
