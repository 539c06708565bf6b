// A cosy room at night: a brick fireplace with a fire burning, a fox asleep on the rug before it,
// shelves of books, a lantern, and a window onto the starry sky.
#include "features.h"
#include "scenes.h"

namespace picgen {
namespace {

// A fox curled up asleep, lying along x with its head toward +x, seen from -z.
void sleeping_fox(std::vector<Box>& boxes, float x, float y, float z, float scale) {
  const Vec3 fur = rgb(0xd9772c), pale = rgb(0xf0e6d8), dark = rgb(0x2a1d17), ear = rgb(0x3a2418);
  auto add = [&](Vec3 lo, Vec3 hi, Vec3 c) { boxes.push_back({Vec3{x, y, z} + lo * scale, Vec3{x, y, z} + hi * scale, c}); };
  add({0.00f, 0.00f, 0.00f}, {0.80f, 0.34f, 0.46f}, fur);     // body
  add({0.10f, 0.00f, -0.02f}, {0.70f, 0.10f, 0.48f}, pale);   // belly
  add({0.74f, 0.00f, -0.04f}, {1.16f, 0.36f, 0.40f}, fur);    // head, resting low
  add({1.16f, 0.00f, 0.04f}, {1.38f, 0.16f, 0.30f}, pale);    // snout
  add({1.36f, 0.10f, 0.12f}, {1.40f, 0.16f, 0.22f}, dark);    // nose
  add({0.78f, 0.36f, -0.02f}, {0.92f, 0.50f, 0.10f}, fur);    // ears
  add({0.78f, 0.36f, 0.24f}, {0.92f, 0.50f, 0.36f}, fur);
  add({0.80f, 0.44f, -0.021f}, {0.90f, 0.50f, 0.09f}, ear);
  add({0.80f, 0.44f, 0.239f}, {0.90f, 0.50f, 0.35f}, ear);
  add({0.96f, 0.20f, -0.045f}, {1.10f, 0.225f, -0.039f}, dark);  // a closed eye
  add({0.74f, 0.00f, -0.045f}, {1.16f, 0.12f, -0.039f}, pale);   // cheek
  add({-0.30f, 0.00f, -0.26f}, {0.62f, 0.24f, 0.02f}, fur);   // the tail wrapped in front
  add({0.62f, 0.00f, -0.26f}, {0.86f, 0.22f, 0.00f}, pale);   // its white tip
}

}  // namespace

Scene fireplace_scene() {
  Scene s{World(26, 14, 26)};
  World& w = s.world;
  // floor, walls and ceiling of a room from x 2..22, z 2..22, floor at y 1, ceiling at y 9
  w.fill(0, 0, 0, 25, 0, 25, Block::Stone);
  w.fill(1, 1, 1, 23, 1, 23, Block::OakPlanks);
  w.fill(1, 9, 1, 23, 9, 23, Block::DarkPlanks);
  for (int z = 1; z <= 23; z += 4) w.fill(1, 8, z, 23, 8, z, Block::SpruceLog);  // beams
  w.fill(1, 2, 1, 1, 8, 23, Block::OakPlanks);
  w.fill(23, 2, 1, 23, 8, 23, Block::OakPlanks);
  w.fill(1, 2, 23, 23, 8, 23, Block::OakPlanks);
  w.fill(1, 2, 1, 23, 8, 1, Block::OakPlanks);
  for (int y = 2; y <= 8; ++y) {  // posts in the corners and along the walls
    for (int z : {2, 8, 14, 22}) { w.set(2, y, z, Block::SpruceLog); w.set(22, y, z, Block::SpruceLog); }
    for (int x : {2, 22}) w.set(x, y, 22, Block::SpruceLog);
  }
  // the fireplace in the middle of the far wall
  w.fill(8, 2, 19, 16, 8, 22, Block::Bricks);
  w.fill(7, 2, 19, 17, 2, 19, Block::Cobblestone);
  w.fill(7, 5, 18, 17, 5, 18, Block::StoneBricks);   // the mantel
  w.fill(10, 2, 19, 14, 4, 21, Block::Air);          // the hearth
  w.fill(10, 1, 19, 14, 1, 21, Block::Cobblestone);
  w.fill(11, 2, 20, 13, 2, 21, Block::Netherrack);
  w.fill(11, 3, 20, 13, 3, 20, Block::Fire);
  w.set(12, 3, 21, Block::Fire);
  // a rug before the fire, shelves and a window
  w.fill(8, 2, 10, 16, 2, 16, Block::RedCarpet);
  w.fill(9, 2, 11, 15, 2, 15, Block::WhiteCarpet);
  w.fill(10, 2, 12, 14, 2, 14, Block::RedCarpet);
  for (int y = 2; y <= 6; ++y) w.fill(18, y, 22, 21, y, 22, Block::Bookshelf);
  w.fill(3, 2, 22, 6, 5, 22, Block::Bookshelf);
  w.fill(22, 4, 10, 22, 6, 12, Block::Glass);
  w.fill(23, 4, 10, 23, 6, 12, Block::Air);
  w.fill(3, 2, 14, 4, 2, 16, Block::DarkPlanks);  // a low bench
  for (int i = 0; i < w.nx * w.nz; ++i) {         // the night outside the window: ground far below
    int x = i % w.nx, z = i / w.nx;
    if (x > 23) w.set(x, 0, z, Block::Air);
  }
  w.fill(24, 2, 8, 25, 2, 14, Block::SnowyGrass);

  sleeping_fox(s.boxes, 10.8f, 2.0625f, 12.4f, 1.3f);
  s.lights.push_back({{12.5f, 3.6f, 20.3f}, rgb(0xffa04a) * 3.2f, 22});
  // a lantern hanging on a chain from the beam
  const Vec3 lantern{9.5f, 5.6f, 10.5f};
  s.boxes.push_back({lantern + Vec3{-0.2f, 0, -0.2f}, lantern + Vec3{0.2f, 0.5f, 0.2f}, rgb(0xffd27f), 0.08f, true});
  s.boxes.push_back({lantern + Vec3{-0.25f, 0.5f, -0.25f}, lantern + Vec3{0.25f, 0.6f, 0.25f}, rgb(0x3a3a40)});
  s.boxes.push_back({lantern + Vec3{-0.04f, 0.6f, -0.04f}, lantern + Vec3{0.04f, 2.4f, 0.04f}, rgb(0x4a4a52)});
  s.lights.push_back({lantern + Vec3{0.3f, -0.1f, 0.3f}, rgb(0xffc878) * 1.2f, 11});
  s.sky.zenith = rgb(0x0b1430);
  s.sky.horizon = rgb(0x1d2a4f);
  s.sky.sun_dir = normalize({1.0f, 0.35f, 0.1f});
  s.sky.sun_disc = rgb(0xe8ecf6);
  s.sky.sun_size = 0.06f;
  s.sky.clouds = false;
  s.sky.stars = true;
  s.sun_light = rgb(0x9fb4e0) * 0.35f;  // moonlight through the window
  s.ambient = rgb(0x4a4060) * 0.75f;
  s.fog_density = 0;
  s.camera.pos = {13.4f, 3.7f, 8.4f};
  s.camera.yaw = -8;
  s.camera.pitch = -10;
  s.camera.fov = 62;
  return s;
}

}  // namespace picgen
