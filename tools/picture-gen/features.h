// Pieces the scenes are built from: ground columns, water, and the trees of each climate.
// Each takes its shape from hashes of its position, so a scene rebuilt is the same scene.
#pragma once

#include <functional>

#include "scene.h"

namespace picgen {

// Ground from y = 0 up to top: surface on top, under for the few blocks below, stone beneath.
void ground_column(World& w, int x, int z, int top, Block surface, Block under, int under_depth = 3);
// Water in every air cell of the column from y = 1 up to level.
void flood_column(World& w, int x, int z, int level);
// Calls place(x, z) at spots about spacing apart over the grid, each moved by up to jitter and kept with
// the given chance: where trees stand in a wood.
void scatter(const World& w, int margin, int spacing, int jitter, float chance,
             const std::function<void(int x, int z)>& place);
void oak_tree(World& w, int x, int y, int z);
void cherry_tree(World& w, int x, int y, int z);
void spruce_tree(World& w, int x, int y, int z, bool snowy);
// A mangrove stands on arched roots above water or mud whose surface is at y.
void mangrove_tree(World& w, int x, int y, int z);

}  // namespace picgen
