// PNG files of 8-bit RGBA images, read and written by our own small codec so
// that both builds (Linux and the Windows DLL's tools under Wine) share one
// code path and need no image library.
#ifndef TESSEL_TOOLS_PNG_FILE_H
#define TESSEL_TOOLS_PNG_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Pixels as 0xAARRGGBB words, row by row from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Writes an 8-bit RGB file, or RGBA when `withAlpha` is set. False with a
// reason in `error` when the file cannot be written.
bool WritePng(const std::string& path, const Image& image, bool withAlpha, std::string* error);

// Encodes into memory; the file writer is this plus one fwrite.
std::vector<uint8_t> EncodePng(const Image& image, bool withAlpha);

// Reads any non-interlaced PNG of bit depth 8 (grey, grey with alpha, RGB,
// RGBA, palette with or without transparency) or 16 (the high byte counts).
// False with a reason in `error` for anything else or a damaged file.
bool ReadPng(const std::string& path, Image* image, std::string* error);
bool DecodePng(const std::vector<uint8_t>& file, Image* image, std::string* error);

// The deflate halves, reachable for tests: zlib streams (RFC 1950/1951).
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data);
bool ZlibDecompress(const std::vector<uint8_t>& stream, std::vector<uint8_t>* data, size_t expectedSize);

}  // namespace tools

#endif
