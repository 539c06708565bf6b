// Draws a scene by casting rays through its block grid: flat game-like face shading, corner darkening
// where blocks meet, sun shadows, lamps, water with depth and reflection, fog, and a sky with square
// clouds. Rows are shared among threads; the result depends only on the scene.
#pragma once

#include "image.h"
#include "scene.h"

namespace picgen {

// samples: rays per pixel along each axis (2 gives four); threads: worker threads to use
Image render(const Scene& scene, int width, int height, int samples, int threads);

}  // namespace picgen
