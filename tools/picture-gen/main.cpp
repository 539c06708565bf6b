// Draws the page's wallpapers and the application icon into a checkout of the repository.
// Usage: picture-gen REPOSITORY_ROOT [--preview] [--only NAME]
// --preview draws small, quick pictures under /tmp/picture-gen instead, to look at while tuning.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "render.h"
#include "scenes.h"

using namespace picgen;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s REPOSITORY_ROOT [--preview] [--only NAME]\n", argv[0]);
    return 2;
  }
  std::string root = argv[1], only;
  bool preview = false;
  // A last --only with no name after it is ignored, as is any unknown argument.
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--preview")) preview = true;
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
  }
  std::string wallpapers = preview ? "/tmp/picture-gen" : root + "/ui/backgrounds";
  std::string icons = preview ? "/tmp/picture-gen" : root + "/icons";
  std::filesystem::create_directories(wallpapers);
  std::filesystem::create_directories(icons);

  bool ok = true;
  // The name icon belongs to this branch and the others to the table below; a name found in
  // neither draws nothing and still exits with 0.
  if (only.empty() || only == "icon") {
    Image icon = application_icon(preview ? 2 : 4);
    ok &= write_png(icon, icons + "/icon.png");
    // Reads back the PNG just written, so the two calls must stay in this order. With &= both run
    // even if the first returns false, and one failure is enough to make the exit code 1.
    ok &= write_ico_from_png(icons + "/icon.png", icons + "/icon.ico");
  }
  const std::pair<const char*, std::function<Scene()>> scenes[] = {
      {"beach", beach_scene}, {"cherry", cherry_scene}, {"fireplace", fireplace_scene},
      {"mangrove_swamp", mangrove_swamp_scene}, {"snow", snow_scene}, {"warm_ocean", warm_ocean_scene}};
  // The table holds functions, so a scene is built only when its turn comes and is freed before
  // the next one.
  for (const auto& [name, make] : scenes) {
    if (!only.empty() && only != name) continue;
    Scene scene = make();
    Image image = preview ? render(scene, 640, 360, 1, 3) : render(scene, 2560, 1440, 2, 3);
    ok &= write_jpeg(image, wallpapers + "/" + name + ".jpg", preview ? 85 : 72);
    std::printf("%s\n", name);
  }
  return ok ? 0 : 1;
}
