// A mangrove swamp: trees on arching roots over still green water, mud banks, moss and lily pads, in hazy light.
#include "features.h"
#include "scenes.h"

namespace picgen {

Scene mangrove_swamp_scene() {
  Scene s{World(256, 90, 256)};
  World& w = s.world;
  const int level = 40;
  for (int z = 0; z < w.nz; ++z)
    for (int x = 0; x < w.nx; ++x) {
      float n = fbm(x * 0.03f, z * 0.03f, 4, 71);
      // A noise of 0.5 gives 35 + 4 = 39, mud one below the water level; 0.6 gives 35 + 5 = 40, a
      // bank of grass or moss.
      int h = level - 5 + int(n * 8.5f);
      Block surface = h >= level ? (rand01(x, z, 72) < 0.35f ? Block::Moss : Block::Grass) : Block::Mud;
      // Capping at level + 1 keeps banks flat: a height of 43 is cut to 41.
      ground_column(w, x, z, std::min(h, level + 1), surface, Block::Mud, 4);
      flood_column(w, x, z, level);
      // This reads the water just poured, so it must follow the flooding. Asking for water in two
      // cells keeps pads off the shallowest edges.
      if (w.at(x, level, z) == Block::Water && w.at(x, level - 1, z) == Block::Water && rand01(x, z, 73) < 0.05f)
        w.set(x, level + 1, z, Block::LilyPad);
    }
  const int cx = 128, cz = 20;
  scatter(w, 4, 7, 4, 0.55f, [&](int jx, int jz) {
    // No tree starts in the 11 columns around the camera's x, from z 17 to 33, which leaves the
    // view ahead open.
    if (std::abs(jx - cx) < 6 && jz - cz < 14 && jz > cz - 4) return;
    mangrove_tree(w, jx, level + 1, jz);
  });
  s.tints.grass = rgb(0x6a8a3a);
  s.tints.leaves = rgb(0x5d8f2a);
  s.tints.water = rgb(0x4a6a3a);
  s.water_deep = rgb(0x33482a);
  s.water_absorb = {0.5f, 0.35f, 0.45f};
  s.water_scatter = 0.35f;
  s.water_level = level;
  s.sky.zenith = rgb(0x8aa4b8);
  s.sky.horizon = rgb(0xc8d2c0);
  s.sky.sun_dir = normalize({-0.4f, 0.5f, 0.7f});
  s.sky.sun_disc = rgb(0xfff4d8);
  s.sky.cloud_cover = 0.45f;
  s.sky.cloud_color = rgb(0xe6ebe4);
  s.sun_light = rgb(0xf6efd0) * 0.75f;
  s.ambient = rgb(0xb0bca8) * 0.75f;
  s.fog_color = rgb(0xb6c2b0);
  s.fog_density = 0.014f;
  s.camera.pos = {cx + 0.5f, level + 3.8f, cz + 0.5f};
  s.camera.yaw = 4;
  s.camera.pitch = -4;
  s.camera.fov = 66;
  return s;
}

}  // namespace picgen
