// A scene: a grid of blocks, a few free boxes (creatures, small things), the camera and the light.
// Cells outside the grid are air.
#pragma once

#include <vector>

#include "blocks.h"
#include "math.h"

namespace picgen {

struct World {
  int nx, ny, nz;
  std::vector<Block> cells;
  World(int x, int y, int z) : nx(x), ny(y), nz(z), cells(size_t(x) * y * z, Block::Air) {}
  bool inside(int x, int y, int z) const { return x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz; }
  Block at(int x, int y, int z) const { return inside(x, y, z) ? cells[(size_t(y) * nz + z) * nx + x] : Block::Air; }
  void set(int x, int y, int z, Block b) {
    if (inside(x, y, z)) cells[(size_t(y) * nz + z) * nx + x] = b;
  }
  void fill(int x0, int y0, int z0, int x1, int y1, int z1, Block b) {  // inclusive corners
    for (int y = y0; y <= y1; ++y)
      for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) set(x, y, z, b);
  }
  // the highest y whose block is not air, or -1
  int top(int x, int z) const {
    for (int y = ny - 1; y >= 0; --y)
      if (at(x, y, z) != Block::Air) return y;
    return -1;
  }
};

// A free box of one colour, given texels of 1/16 of a block so that it looks like the blocks around it.
struct Box {
  Vec3 lo, hi;
  Vec3 color;
  float speckle = 0.06f;
  bool glowing = false;
};

struct PointLight {
  Vec3 pos;
  Vec3 color;
  float radius;
};

struct Camera {
  Vec3 pos;
  float yaw = 0, pitch = 0;     // degrees; yaw 0 looks toward +z, positive pitch looks up
  float fov = 70;               // vertical, degrees
  bool orthographic = false;
  float ortho_height = 2;       // world units shown top to bottom
};

struct Sky {
  Vec3 zenith = rgb(0x6f9fe8), horizon = rgb(0xbcd6f2);
  Vec3 sun_dir = normalize({0.4f, 0.6f, 0.5f});
  Vec3 sun_disc = rgb(0xfff6d0);
  float sun_size = 0.05f;
  bool clouds = true;
  float cloud_y = 110;
  Vec3 cloud_color = rgb(0xffffff);
  float cloud_cover = 0.55f;   // higher: fewer clouds
  bool stars = false;
  bool transparent = false;    // the icon: nothing behind the blocks
};

struct Scene {
  World world;
  Tints tints;
  std::vector<Box> boxes;
  std::vector<PointLight> lights;
  Camera camera;
  Sky sky;
  Vec3 sun_light = rgb(0xfff1d8);
  Vec3 ambient = rgb(0x8da3c4) * 0.55f;
  float fog_density = 0.004f;
  Vec3 fog_color = rgb(0xbcd6f2);
  // water: colour seen in depth, how fast each channel is lost, where its surface lies
  Vec3 water_deep = rgb(0x1d4f8a);
  Vec3 water_absorb = {0.35f, 0.12f, 0.08f};
  float water_scatter = 0.09f;
  int water_level = -1;
  bool caustics = false;
  explicit Scene(World w) : world(std::move(w)) {}
};

}  // namespace picgen
