// The pictures the generator draws: six wallpaper scenes of a block world and the application icon.
#pragma once

#include "image.h"
#include "scene.h"

namespace picgen {

Scene beach_scene();
Scene cherry_scene();
Scene fireplace_scene();
Scene mangrove_swamp_scene();
Scene snow_scene();
Scene warm_ocean_scene();

// A grass block seen from above a corner, with a padlock in front: a world kept locked away.
Image application_icon(int samples);

}  // namespace picgen
