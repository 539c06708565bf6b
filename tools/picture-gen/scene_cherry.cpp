// A cherry grove on rolling hills: pink canopies, fallen petals in the grass, mountains behind.
#include "features.h"
#include "scenes.h"

namespace picgen {

Scene cherry_scene() {
  Scene s{World(288, 120, 288)};
  World& w = s.world;
  const int pond = 44;
  auto height = [&](int x, int z) {
    float hills = 40 + 16 * fbm(x * 0.012f, z * 0.012f, 4, 31);
    // Zero up to z = 150, then a rise of 0.27 to 0.63 per block, so the mountains lie far ahead of
    // a viewer who looks toward high z.
    float ridge = std::max(0.f, (z - 150) * 0.45f) * (0.6f + 0.8f * fbm(x * 0.02f, z * 0.02f, 3, 33));
    return int(hills + ridge);
  };
  for (int z = 0; z < w.nz; ++z)
    for (int x = 0; x < w.nx; ++x) {
      // The ridge can compute heights above the grid, so the cap of 118 keeps the surface block
      // inside it with one free cell above.
      int h = std::min(height(x, z), w.ny - 2);
      // Tested from the highest down: 89 is snow, 75 to 88 is stone, and 74 or less is grass.
      Block surface = h > 88 ? Block::Snow : h > 74 ? Block::Stone : Block::Grass;
      ground_column(w, x, z, h, surface, surface == Block::Grass ? Block::Dirt : Block::Stone);
      if (h <= pond) {
        // Replacing the grass also keeps trees and petals out of the pond, since both look for
        // grass on top.
        w.set(x, h, z, Block::Clay);
        flood_column(w, x, z, pond);
      }
    }
  const int cx = 150, cz = 12;  // where the viewer stands, in a clearing
  scatter(w, 3, 9, 5, 0.42f, [&](int jx, int jz) {
    int h = w.top(jx, jz);
    // Keeps trees out of x 137 to 163 wherever z is below 34, which leaves the view open ahead of
    // the camera and behind it.
    if (w.at(jx, h, jz) != Block::Grass || (std::abs(jx - cx) < 14 && jz - cz < 22)) return;
    cherry_tree(w, jx, h + 1, jz);
  });
  // petals lie thickest under the trees
  for (int z = 0; z < w.nz; ++z)
    for (int x = 0; x < w.nx; ++x) {
      int h = w.top(x, z);
      if (w.at(x, h, z) != Block::Grass) continue;
      float near_tree = 0;
      for (int dy = 3; dy < 9; ++dy)
        if (w.at(x, h + dy, z) == Block::CherryLeaves) near_tree = 1;
      if (rand01(x, z, 4) < 0.12f + 0.55f * near_tree) w.set(x, h + 1, z, Block::PinkPetals);
    }
  s.tints.grass = rgb(0x86bf5a);
  s.tints.water = rgb(0x4a8fd6);
  s.water_level = pond;
  s.sky.zenith = rgb(0x5c8fe0);
  s.sky.horizon = rgb(0xd2e2f6);
  s.sky.sun_dir = normalize({-0.5f, 0.55f, 0.6f});
  s.sky.cloud_cover = 0.6f;
  s.sky.cloud_y = 140;
  s.sun_light = rgb(0xfff2de) * 0.85f;
  s.ambient = rgb(0xd2d0e6) * 0.85f;
  s.fog_color = rgb(0xd6e4f6);
  s.fog_density = 0.005f;
  // Read from the finished grid, so petals or water on the viewer's column raise the camera too.
  s.camera.pos = {cx + 0.5f, float(w.top(cx, cz)) + 6.5f, cz + 0.5f};
  s.camera.yaw = 8;
  s.camera.pitch = -5;
  s.camera.fov = 64;
  return s;
}

}  // namespace picgen
