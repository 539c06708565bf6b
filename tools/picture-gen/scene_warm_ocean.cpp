// Under a warm sea: a reef of bright coral on pale sand, sea grass and kelp, sunlight rippling down
// through clear blue water, the surface shining overhead.
#include "features.h"
#include "scenes.h"

namespace picgen {

Scene warm_ocean_scene() {
  Scene s{World(200, 70, 200)};
  World& w = s.world;
  const int level = 58;
  const Block corals[] = {Block::BrainCoral, Block::TubeCoral, Block::BubbleCoral, Block::FireCoral, Block::HornCoral};
  for (int z = 0; z < w.nz; ++z)
    for (int x = 0; x < w.nx; ++x) {
      int h = 30 + int(8 * fbm(x * 0.03f, z * 0.03f, 4, 81));
      ground_column(w, x, z, h, Block::Sand, Block::Sand, 5);
      // reef mounds: stacks of coral where a second noise runs high
      float reef = fbm(x * 0.05f + 7, z * 0.05f, 3, 83);
      int stack = reef > 0.44f ? int((reef - 0.44f) * 30) : 0;
      for (int k = 1; k <= stack; ++k) {
        int kind = int(hash(x / 4 + (k > 3), z / 4, 84) % 5);
        w.set(x, h + k, z, corals[kind]);
      }
      int top = h + stack;
      float r = rand01(x, z, 85);
      if (stack > 0 && r < 0.35f) w.set(x, top + 1, z, Block::CoralPlant);
      else if (stack == 0 && r < 0.08f) w.set(x, top + 1, z, Block::Seagrass);
      else if (stack == 0 && r > 0.996f) {
        int len = 6 + int(rand01(x, z, 86) * 14);
        for (int k = 1; k <= len && top + k < level; ++k) w.set(x, top + k, z, Block::Kelp);
      }
      flood_column(w, x, z, level);
    }
  s.tints.water = rgb(0x3fb0d8);
  s.water_deep = rgb(0x1f8ab0);
  s.water_absorb = {0.028f, 0.014f, 0.012f};
  s.water_scatter = 0.03f;
  s.water_level = level;
  s.caustics = true;
  s.sky.sun_dir = normalize({0.3f, 0.9f, 0.4f});
  s.sun_light = rgb(0xfff8e8) * 1.1f;
  s.ambient = rgb(0xd8e6ee) * 0.7f;
  s.fog_density = 0;
  s.camera.pos = {100.5f, 43.0f, 30.5f};
  s.camera.yaw = 0;
  s.camera.pitch = -9;
  s.camera.fov = 68;
  return s;
}

}  // namespace picgen
