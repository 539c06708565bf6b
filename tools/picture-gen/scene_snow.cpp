// A snowy spruce forest by a frozen lake under a pale winter sky, with snowy peaks behind.
#include "features.h"
#include "scenes.h"

namespace picgen {

Scene snow_scene() {
  Scene s{World(288, 130, 288)};
  World& w = s.world;
  const int lake = 46;
  // The bowl takes the full 9 off at (150, 70) and fades outwards. The peaks add nothing up to z
  // 150; at z 200 a noise of 0.5 adds 30 * 0.9 = 27.
  auto height = [&](int x, int z) {
    float hills = 44 + 12 * fbm(x * 0.015f, z * 0.015f, 4, 61);
    float lx = (x - 150) * 0.06f, lz = (z - 70) * 0.09f;
    hills -= 9 * std::exp(-(lx * lx + lz * lz) * 0.5f);  // the lake's bowl
    float peaks = std::max(0.f, (z - 150) * 0.6f) * (0.4f + fbm(x * 0.025f, z * 0.02f, 4, 63));
    return int(hills + peaks);
  };
  const int cx = 150, cz = 26;
  for (int z = 0; z < w.nz; ++z)
    for (int x = 0; x < w.nx; ++x) {
      // Stopping at ny - 3 leaves room above the ground for the snow layer at h + 1.
      int h = std::min(height(x, z), w.ny - 3);
      // Each difference spans two blocks, so a change of 3 along x and 3 along z makes 6 and
      // counts as steep.
      bool steep = std::abs(height(x + 1, z) - height(x - 1, z)) + std::abs(height(x, z + 1) - height(x, z - 1)) > 5;
      Block surface = steep ? Block::Stone : Block::SnowyGrass;
      ground_column(w, x, z, h, surface, steep ? Block::Stone : Block::Dirt);
      if (h < lake) {
        // Water ends at 45 so that the ice can take the cell at 46.
        flood_column(w, x, z, lake - 1);
        w.set(x, lake, z, Block::Ice);
      } else if (!steep && rand01(x, z, 62) < 0.7f) {
        w.set(x, h + 1, z, Block::SnowLayer);
      } else if (steep && h > 70) {
        w.set(x, h, z, Block::Snow);
      }
    }
  scatter(w, 3, 5, 3, 0.45f, [&](int jx, int jz) {
    int h = w.top(jx, jz);
    // The top may be the thin snow layer, so step down to the block that bears it.
    if (w.at(jx, h, jz) == Block::SnowLayer) --h;
    if (w.at(jx, h, jz) != Block::SnowyGrass) return;
    // The clearing widens with distance: under 12 blocks to each side at the camera's z, under 22
    // thirty blocks further on.
    if (std::abs(jx - cx) < 12 + (jz - cz) / 3 && jz > cz - 6 && jz < cz + 34) return;
    w.set(jx, h + 1, jz, Block::Air);
    spruce_tree(w, jx, h + 1, jz, true);
  });
  s.sky.zenith = rgb(0x7fa6d8);
  s.sky.horizon = rgb(0xdfe8f2);
  s.sky.sun_dir = normalize({0.6f, 0.32f, 0.75f});
  s.sky.sun_disc = rgb(0xfffbe8);
  s.sky.cloud_cover = 0.5f;
  s.sky.cloud_color = rgb(0xf4f7fb);
  s.sun_light = rgb(0xfff6e8) * 0.7f;
  s.ambient = rgb(0xc6d4ea) * 0.82f;
  s.fog_color = rgb(0xdde6f0);
  s.fog_density = 0.0042f;
  s.camera.pos = {cx + 0.5f, float(w.top(cx, cz)) + 4.5f, cz + 0.5f};
  s.camera.yaw = 5;
  s.camera.pitch = -6;
  s.camera.fov = 64;
  return s;
}

}  // namespace picgen
