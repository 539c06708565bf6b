/*
 * Writes terrain columns and trees straight into a World. Ground comes first, since flooding fills
 * only cells that are still air and trees are placed at a given height on it. Trees mix two kinds
 * of write: leaf() fills only free cells, while World::set replaces what is there, so the order of
 * trunk and leaves matters less than which of the two is used. Sizes and gaps come from rand01 on
 * positions with a different last number for each choice; reusing one would tie two choices
 * together.
 */
#include "features.h"

namespace picgen {
namespace {

// Leaves give way to anything solid, so a crown never cuts into a trunk or a neighbouring tree.
void leaf(World& w, int x, int y, int z, Block b) {
  if (w.at(x, y, z) == Block::Air || w.at(x, y, z) == Block::PinkPetals || w.at(x, y, z) == Block::SnowLayer)
    w.set(x, y, z, b);
}

// A rounded blob of leaves, its corners thinned at random.
void canopy(World& w, int cx, int cy, int cz, int rx, int ry, Block b, int salt) {
  for (int dy = -ry; dy <= ry; ++dy)
    for (int dz = -rx; dz <= rx; ++dz)
      for (int dx = -rx; dx <= rx; ++dx) {
        // The + 1 in each divisor rounds the blob out a little. With rx = 4 at the middle layer,
        // (4, 1) gives 17/17 = 1.0 and may stay, while (3, 3) gives 18/17 = 1.06 and is dropped.
        float d = float(dx * dx + dz * dz) / float(rx * rx + 1) + float(dy * dy) / float(ry * ry + 1);
        if (d > 1.05f) continue;
        // Only the outer shell is thinned, so the inside has no gaps.
        if (d > 0.7f && rand01(cx + dx, cy + dy, cz + dz, salt) < 0.45f) continue;
        leaf(w, cx + dx, cy + dy, cz + dz, b);
      }
}

}  // namespace

void ground_column(World& w, int x, int z, int top, Block surface, Block under, int under_depth) {
  for (int y = 0; y <= top; ++y) {
    // With top = 10 and under_depth = 3, y = 10 is surface, 7 to 9 are under and 0 to 6 are stone.
    Block b = y == top ? surface : y >= top - under_depth ? under : Block::Stone;
    w.set(x, y, z, b);
  }
}

void flood_column(World& w, int x, int z, int level) {
  for (int y = 1; y <= level; ++y)
    if (w.at(x, y, z) == Block::Air) w.set(x, y, z, Block::Water);
}

// spacing must be above zero or the loops never end. Spots move only toward larger x and z, so the
// margin has to leave room for the jitter on the far sides as well as for the tree's own width.
void scatter(const World& w, int margin, int spacing, int jitter, float chance,
             const std::function<void(int x, int z)>& place) {
  for (int z = margin; z < w.nz - margin; z += spacing)
    for (int x = margin; x < w.nx - margin; x += spacing) {
      int jx = x + int(rand01(x, z, 1) * jitter), jz = z + int(rand01(x, z, 2) * jitter);
      // The test includes equality, so a chance of 1 keeps every spot.
      if (rand01(jx, jz, 3) <= chance) place(jx, jz);
    }
}

void oak_tree(World& w, int x, int y, int z) {
  int height = 4 + int(rand01(x, z, 11) * 3);
  // Four layers of leaves, written one cell above dy: for height 5 they lie at y + 3 to y + 6,
  // while the logs end at y + 4.
  for (int dy = height - 3; dy <= height; ++dy) {
    int r = dy >= height - 1 ? 1 : 2;
    for (int dz = -r; dz <= r; ++dz)
      for (int dx = -r; dx <= r; ++dx) {
        bool corner = std::abs(dx) == r && std::abs(dz) == r;
        // The two narrow upper layers lose all their corners and become crosses; the wide ones
        // lose about half.
        if (corner && (r == 1 || rand01(x + dx, y + dy, z + dz, 12) < 0.5f)) continue;
        leaf(w, x + dx, y + dy + 1, z + dz, Block::OakLeaves);
      }
  }
  // Set last, so the logs replace the leaves in the middle of the crown.
  for (int dy = 0; dy < height; ++dy) w.set(x, y + dy, z, Block::OakLog);
}

void cherry_tree(World& w, int x, int y, int z) {
  int trunk = 4 + int(rand01(x, z, 21) * 2);
  for (int dy = 0; dy < trunk; ++dy) w.set(x, y + dy, z, Block::CherryLog);
  int branches = 2 + int(rand01(x, z, 22) * 2);
  for (int i = 0; i < branches; ++i) {
    // Each branch gets its own equal slice of the circle and a random angle within it, so two
    // branches never share a slice.
    float angle = rand01(x, z, 23 + i) * 6.283f / branches + i * 6.283f / branches;
    int len = 2 + int(rand01(x, z, 30 + i) * 3);
    int bx = x, by = y + trunk - 1, bz = z;
    for (int s = 1; s <= len; ++s) {
      bx = x + int(std::round(std::cos(angle) * s));
      bz = z + int(std::round(std::sin(angle) * s));
      by = y + trunk - 1 + s;
      // Each step goes one out and one up. The second log, at the height of the step before, keeps
      // the diagonal from breaking into loose blocks.
      w.set(bx, by, bz, Block::CherryLog);
      w.set(bx, by - 1, bz, Block::CherryLog);
    }
    canopy(w, bx, by + 1, bz, 4, 2, Block::CherryLeaves, 24 + i);
    // a few strands of blossom hanging from the canopy's rim
    for (int k = 0; k < 10; ++k) {
      int hx = bx + int(rand01(bx, k, 25) * 8) - 4, hz = bz + int(rand01(bz, k, 26) * 8) - 4;
      int hang = 1 + int(rand01(hx, hz, 27) * 2);
      // A strand starts only beneath an existing leaf, so none hangs in empty air.
      if (w.at(hx, by, hz) != Block::CherryLeaves) continue;
      for (int d = 1; d <= hang; ++d) leaf(w, hx, by - d, hz, Block::CherryLeaves);
    }
  }
}

void spruce_tree(World& w, int x, int y, int z, bool snowy) {
  int height = 8 + int(rand01(x, z, 41) * 6);
  Block needles = snowy ? Block::SnowySpruceLeaves : Block::SpruceLeaves;
  for (int dy = 3; dy <= height + 1; ++dy) {
    int from_top = height + 1 - dy;
    // From the top down the radii run 0, 1, 1, 1, 2, 1, 3, 1, 3: narrow layers between widening
    // ones give the tiered outline.
    int r = from_top == 0 ? 0 : from_top % 2 == 1 ? 1 : std::min(3, 1 + from_top / 3);
    for (int dz = -r; dz <= r; ++dz)
      for (int dx = -r; dx <= r; ++dx) {
        // Wide layers lose only their outer corners, while radius 1 becomes a cross.
        if (std::abs(dx) + std::abs(dz) > r + (r > 1 ? 1 : 0)) continue;
        leaf(w, x + dx, y + dy, z + dz, needles);
      }
  }
  leaf(w, x, y + height + 2, z, needles);
  for (int dy = 0; dy < height; ++dy) w.set(x, y + dy, z, Block::SpruceLog);
}

void mangrove_tree(World& w, int x, int y, int z) {
  int lift = 3 + int(rand01(x, z, 51) * 2);
  int height = 5 + int(rand01(x, z, 52) * 3);
  for (int dy = lift; dy < lift + height; ++dy) w.set(x, y + dy, z, Block::MangroveLog);
  // roots arching from under the trunk down to the water in four directions
  const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (int i = 0; i < 4; ++i) {
    int reach = 2 + int(rand01(x, z, 53 + i) * 2);
    for (int s = 0; s <= reach; ++s) {
      int rx = x + dirs[i][0] * s, rz = z + dirs[i][1] * s;
      // The root drops from just under the trunk at s = 0 to y - 1 at s = reach. With lift 3 and
      // reach 2 it passes y + 2, y + 1 and y - 1.
      int ry = y + lift - 1 - (s * lift) / reach;
      // Each step is up to two cells tall so that neighbouring steps meet, and it stops at y - 1.
      for (int yy = std::min(ry, y + lift - 1); yy >= ry - 1 && yy >= y - 1; --yy)
        if (w.at(rx, yy, rz) == Block::Air || w.at(rx, yy, rz) == Block::Water) w.set(rx, yy, rz, Block::MangroveRoots);
    }
    // The feet are set without looking at what is there, so they also take root in mud.
    for (int yy = y - 1; yy < y + 1; ++yy) w.set(x + dirs[i][0] * reach, yy, z + dirs[i][1] * reach, Block::MangroveRoots);
  }
  w.set(x, y + lift - 1, z, Block::MangroveRoots);
  int top = y + lift + height;
  canopy(w, x, top, z, 3, 2, Block::MangroveLeaves, 54);
  // A wider, flatter crown two cells lower, moved by up to one cell each way, breaks the symmetry
  // of the first.
  canopy(w, x + int(rand01(x, z, 55) * 3) - 1, top - 2, z + int(rand01(x, z, 56) * 3) - 1, 4, 1, Block::MangroveLeaves, 57);
  for (int k = 0; k < 8; ++k) {  // leaves hanging low
    int hx = x + int(rand01(x, k, 58) * 8) - 4, hz = z + int(rand01(z, k, 59) * 8) - 4;
    if (w.at(hx, top - 2, hz) != Block::MangroveLeaves) continue;
    for (int d = 1; d <= 1 + int(rand01(hx, hz, 60) * 3); ++d) leaf(w, hx, top - 2 - d, hz, Block::MangroveLeaves);
  }
}

}  // namespace picgen
