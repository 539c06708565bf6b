// A sunny shore: sand running down into clear shallow sea, grass and oaks inland, clouds overhead.
#include "features.h"
#include "scenes.h"

namespace picgen {

Scene beach_scene() {
  Scene s{World(320, 90, 320)};
  World& w = s.world;
  const int sea = 40;
  auto height = [&](int x, int z) {
    // the land rises toward low x; the shore bends
    float shore = 150 + 30 * std::sin(z * 0.018f) + 14 * fbm(z * 0.02f, 3, 2, 1);
    float slope = (shore - x) * 0.16f;
    // a small island offshore
    float ix = x - 235.f, iz = z - 190.f;
    // Taking the larger of the two slopes lets the island rise from the sea without cutting into
    // the mainland. It peaks at 9 and falls to zero about 16 blocks away along x.
    slope = std::max(slope, 9 - std::sqrt(ix * ix + iz * iz * 1.6f) * 0.55f);
    float hills = 10 * fbm(x * 0.02f, z * 0.02f, 4, 5) - 5;
    // Hills fade in over the first 4 units of slope, so they cannot break up the shoreline; the
    // seabed falls more gently and stops 14 below the sea.
    float h = sea + slope + (slope > 0 ? hills * std::min(1.f, slope / 4) : std::max(slope * 0.6f, -14.f));
    return int(std::round(std::max(h, sea - 14.f)));
  };
  for (int z = 0; z < w.nz; ++z)
    for (int x = 0; x < w.nx; ++x) {
      int h = height(x, z);
      bool beach = h <= sea + 1 + int(fbm(x * 0.1f, z * 0.1f, 2, 4) * 2.5f);
      Block surface = beach ? Block::Sand : Block::Grass;
      // Changes only the top block, as beach still chooses sand beneath it.
      if (h < sea - 6 && fbm(x * 0.06f, z * 0.06f, 2, 9) > 0.62f) surface = Block::Gravel;
      ground_column(w, x, z, h, surface, beach ? Block::Sand : Block::Dirt, beach ? 4 : 3);
      if (beach) w.set(x, h - 4, z, Block::Sandstone);
      flood_column(w, x, z, sea);
    }
  // Needs the finished terrain, since it reads the top block. The grass test rejects sand, water
  // and spots already under leaves.
  scatter(w, 4, 3, 3, 0.16f, [&](int jx, int jz) {
    int h = w.top(jx, jz);
    if (w.at(jx, h, jz) == Block::Grass) oak_tree(w, jx, h + 1, jz);
  });
  s.tints.grass = rgb(0x79c05a);
  s.tints.leaves = rgb(0x4fa02e);
  s.tints.water = rgb(0x3f9fd8);
  s.water_deep = rgb(0x1f6f9a);
  s.water_absorb = {0.30f, 0.07f, 0.05f};
  s.water_scatter = 0.06f;
  // Must match the level given to flood_column, because lighting measures depth from this number
  // and not from the blocks.
  s.water_level = sea;
  s.caustics = true;
  s.sky.zenith = rgb(0x4f86db);
  s.sky.horizon = rgb(0xbfdcf5);
  s.sky.sun_dir = normalize({0.7f, 0.42f, 0.9f});
  s.sky.cloud_y = 120;
  s.sky.cloud_cover = 0.58f;
  s.sun_light = rgb(0xfff0d0) * 1.05f;
  s.ambient = rgb(0xa6c0e6) * 0.8f;
  s.fog_color = rgb(0xc4def4);
  s.fog_density = 0.0045f;
  // stand on the sand just above the waterline
  int cx = 0;
  while (height(cx + 1, 30) > sea + 1) ++cx;
  s.camera.pos = {cx + 0.5f, float(height(cx, 30)) + 6.5f, 30.5f};
  s.camera.yaw = 44;
  s.camera.pitch = -11;
  s.camera.fov = 62;
  return s;
}

}  // namespace picgen
