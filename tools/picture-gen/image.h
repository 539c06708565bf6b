// An RGBA picture held as floats in [0, 1], and its writers: PNG (libpng), JPEG (libjpeg) and an ICO
// that holds one PNG. Writers return false after printing why when the file cannot be written.
#pragma once

#include <string>
#include <vector>

#include "math.h"

namespace picgen {

struct Pixel {
  Vec3 color;
  float alpha = 1;
};

struct Image {
  int width = 0, height = 0;
  std::vector<Pixel> pixels;
  Image(int w, int h) : width(w), height(h), pixels(size_t(w) * h) {}
  Pixel& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  const Pixel& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

bool write_png(const Image& image, const std::string& path);
bool write_jpeg(const Image& image, const std::string& path, int quality);
// An icon file whose one 256 x 256 entry is the PNG at png_path.
bool write_ico_from_png(const std::string& png_path, const std::string& ico_path);

}  // namespace picgen
