/*
 * Turns float pixels into 8-bit PNG and JPEG files and wraps a finished PNG as an icon. Both
 * picture writers walk the image top to bottom and fetch one row at a time from row_bytes, which
 * rounds through to_byte, so only one converted row is in memory at once. The icon writer never
 * sees the image: it copies the bytes of a PNG already on disk, so that file has to be written and
 * closed first.
 */
#include "image.h"

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace picgen {
namespace {

// Clamping first keeps the cast within 0 to 255, and adding 0.5 makes it round instead of
// truncate: 0.5 gives 127.5 + 0.5 = 128, and 1.7 gives 255.
unsigned char to_byte(float v) { return static_cast<unsigned char>(clamp01(v) * 255.f + 0.5f); }

std::vector<unsigned char> row_bytes(const Image& image, int y, bool with_alpha) {
  std::vector<unsigned char> row;
  row.reserve(size_t(image.width) * 4);
  for (int x = 0; x < image.width; ++x) {
    const Pixel& p = image.at(x, y);
    row.push_back(to_byte(p.color.x));
    row.push_back(to_byte(p.color.y));
    row.push_back(to_byte(p.color.z));
    if (with_alpha) row.push_back(to_byte(p.alpha));
  }
  return row;
}

}  // namespace

bool write_png(const Image& image, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) { std::perror(path.c_str()); return false; }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, so it must be set before the calls
  // below; the branch then frees both structs and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    std::fprintf(stderr, "writing %s failed\n", path.c_str());
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    std::vector<unsigned char> row = row_bytes(image, y, true);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

bool write_jpeg(const Image& image, const std::string& path, int quality) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) { std::perror(path.c_str()); return false; }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Fills in defaults from in_color_space, so that is set before it, while quality, coding and
  // progression come after it or they would be overwritten.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < image.height; ++y) {
    std::vector<unsigned char> row = row_bytes(image, y, false);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Buffered data may reach the disk only on close, so a full disk can first show here.
  return std::fclose(file) == 0;
}

bool write_ico_from_png(const std::string& png_path, const std::string& ico_path) {
  std::ifstream in(png_path, std::ios::binary);
  std::vector<char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (png.empty()) { std::fprintf(stderr, "reading %s failed\n", png_path.c_str()); return false; }
  // Low byte first whatever the machine's own order: 300 is 0x012C and is written as 2C 01.
  auto le16 = [](std::string& out, unsigned v) { out += char(v & 255); out += char(v >> 8 & 255); };
  auto le32 = [&](std::string& out, unsigned v) { le16(out, v & 0xFFFF); le16(out, v >> 16); };
  std::string head;
  le16(head, 0); le16(head, 1); le16(head, 1);           // reserved, type icon, one image
  head += char(0); head += char(0);                       // 0 means 256 wide and high
  head += char(0); head += char(0);                       // no palette, reserved
  le16(head, 1); le16(head, 32);                          // planes, bits per pixel
  // The PNG starts right after the 6-byte header and the single 16-byte entry, at offset 22.
  le32(head, unsigned(png.size())); le32(head, 6 + 16);   // size and offset of the PNG
  std::ofstream out(ico_path, std::ios::binary);
  out.write(head.data(), std::streamsize(head.size()));
  out.write(png.data(), std::streamsize(png.size()));
  return bool(out);
}

}  // namespace picgen
