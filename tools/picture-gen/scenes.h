// The pictures the generator draws: wallpaper scenes of a block world and the application icon.
#pragma once

#include "image.h"
#include "scene.h"

namespace picgen {

// A grass block seen from above a corner, with a padlock in front: a world kept locked away.
Image application_icon(int samples);

}  // namespace picgen
