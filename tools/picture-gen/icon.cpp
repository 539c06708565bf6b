/*
 * Renders a single grass block on a transparent background and stamps a pixel-art padlock over its
 * lower right corner. The padlock is painted into the finished image, so the scene's light and the
 * sampling do not touch it.
 */
#include <iterator>

#include "render.h"
#include "scenes.h"

namespace picgen {
namespace {

// The padlock, one character a pixel: outline, steel, steel light, gold, gold light, gold dark, keyhole.
const char* const kPadlock[] = {
    "....oooooo....",
    "...osssssso...",
    "..osSoooosso..",
    "..oSo....oso..",
    "..oso....oso..",
    "..oso....oso..",
    "oooooooooooooo",
    "oGGGGGGGGGGGGo",
    "oGggggkkggggdo",
    "oGgggkkkkgggdo",
    "oGgggkkkkggddo",
    "oGggggkkgggddo",
    "oGggggkkgggddo",
    "oGgggggggggddo",
    "oddddddddddddo",
    "oooooooooooooo",
};

Vec3 padlock_colour(char c) {
  switch (c) {
    case 'o': case 'k': return rgb(0x1c1a16);
    case 's': return rgb(0x9aa0a8);
    case 'S': return rgb(0xdfe4ea);
    case 'G': return rgb(0xffe27a);
    case 'g': return rgb(0xe0a92c);
    case 'd': return rgb(0xa8721a);
    // Dots never get here, as draw_padlock() skips them to leave the picture showing.
    default: return {};
  }
}

void draw_padlock(Image& image, int left, int top, int unit) {
  for (int row = 0; row < int(std::size(kPadlock)); ++row)
    for (int col = 0; col < 14; ++col) {
      char c = kPadlock[row][col];
      if (c == '.') continue;
      for (int y = 0; y < unit; ++y)
        for (int x = 0; x < unit; ++x) {
          int px = left + col * unit + x, py = top + row * unit + y;
          // Pixels beyond the image are dropped, so a padlock partly outside is cut off.
          if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
          image.at(px, py) = {padlock_colour(c), 1};
        }
    }
}

}  // namespace

Image application_icon(int samples) {
  Scene s{World(3, 3, 3)};
  s.world.set(1, 1, 1, Block::Grass);
  s.tints.grass = rgb(0x6fbf3f);
  s.sky.transparent = true;
  s.sky.sun_dir = normalize({0.35f, 1.0f, 0.6f});
  s.sun_light = rgb(0xfff4e0) * 0.55f;
  s.ambient = rgb(0xffffff) * 0.62f;
  s.fog_density = 0;
  Vec3 centre{1.5f, 1.5f, 1.5f};
  s.camera.orthographic = true;
  s.camera.yaw = 225;
  s.camera.pitch = -30;
  float yaw = s.camera.yaw * 3.14159265f / 180, pitch = s.camera.pitch * 3.14159265f / 180;
  // Built from the camera's own angles, so that stepping back along it keeps the block in view.
  // Here it is about (-0.61, -0.5, -0.61).
  Vec3 forward{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
  // Lowering the camera slightly makes the block sit a little higher in the picture.
  s.camera.pos = centre - forward * 6 + Vec3{0, -0.06f, 0};
  s.camera.ortho_height = 1.9f;
  Image image = render(s, 256, 256, samples, 3);
  // At 7 pixels a unit the padlock is 98 x 112, placed at (152, 140) with 6 pixels free on the
  // right and 4 below.
  draw_padlock(image, 256 - 14 * 7 - 6, 256 - 16 * 7 - 4, 7);
  return image;
}

}  // namespace picgen
